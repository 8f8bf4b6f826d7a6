// The page's settings when the browser's storage lets it down: a quota that is
// full, and a second tab of the page saving as well. Each case in a browser
// context of its own (its own storage), against web_reference's pictures and
// VRLGUI.CFG.
import {test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import {mkdirSync, mkdtempSync, readFileSync, rmSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {serve, launch, until, capture, equalBytes, showsPicture, click} from './browser.mjs';

const webDir = process.env.VRL_WEB_DIR;
const referenceTool = process.env.VRL_WEB_REFERENCE;
const kWait = 30000;
const kStoreKey = 'vrlgui:VRLGUI.CFG';

// Picture positions of what the user clicks (the configurator's layout).
const kBounceUp1 = [183, 148], kExit = [270, 178];
const kLines = 65, kBounceLine = 64;   // VRLGUI.CFG's lines; the key bounce's, counted from 0

let folder, reference, server, browser;

before(async () => {
  assert.ok(webDir && referenceTool, 'VRL_WEB_DIR and VRL_WEB_REFERENCE are set by CTest');
  folder = mkdtempSync(join(tmpdir(), 'vrl_web_storage_'));
  execFileSync(referenceTool, [folder], {timeout: 60000});
  const read = name => readFileSync(join(folder, name));
  reference = {first: read('first.png'), bounce11: read('bounce11.png'), settings: join(folder, 'VRLGUI.CFG')};
  server = await serve(webDir);
  browser = await launch();
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.stop();
  if (folder) rmSync(folder, {recursive: true, force: true});
});

const lines = bytes => Buffer.from(bytes).toString('latin1').split('\r\n');

// A browser context of its own whose downloads land in a folder of its own,
// and the errors its pages report.
async function newContext(name) {
  const downloads = join(folder, name);
  mkdirSync(downloads);
  const context = await browser.createBrowserContext({downloadBehavior: {policy: 'allow', downloadPath: downloads}});
  return {context, downloads, errors: []};
}
async function open(c) {
  const page = await c.context.newPage();
  page.on('pageerror', e => c.errors.push(e.message));
  page.on('console', m => { if (m.type() === 'error') c.errors.push(m.text()); });
  await page.goto(server.url + 'index.html');
  return page;
}

const statusOf = page => page.$eval('#status', e => e.textContent);
const shown = (page, id) => page.$eval('#' + id, e => e.offsetParent !== null);

// A click on a position that changes the picture; the picture after it.
async function change(page, place) {
  const before = await capture(page);
  await click(page, place);
  const after = await until(async () => {
    const c = await capture(page);
    return equalBytes(c, before) ? null : c;
  }, kWait);
  assert.ok(after, 'the click changed the picture');
  return after;
}
async function exit(page) {
  await click(page, kExit);
  assert.ok(await until(() => page.evaluate(() => window.vrlgui.state().ended), kWait), 'the program ended');
}

// The VRLGUI.CFG a button of the page downloads, once whole (its 65 lines),
// taken out of the folder.
async function downloadFrom(page, c, button) {
  await page.bringToFront();
  await page.click(button);
  const file = join(c.downloads, 'VRLGUI.CFG');
  const got = await until(() => {
    try {
      const bytes = readFileSync(file);
      return lines(bytes).length === kLines + 1 ? bytes : null;
    } catch (e) {
      return null;
    }
  }, kWait);
  assert.ok(got, `${button} downloaded VRLGUI.CFG`);
  rmSync(file);
  return got;
}

// The site's localStorage filled up to its quota, down to the last character.
function fillStorage(page) {
  return page.evaluate(() => {
    let size = 1 << 20, n = 0;
    while (size >= 1) {
      try {
        localStorage.setItem(`fill${n}`, 'x'.repeat(size));
        n++;
      } catch (e) {
        size >>= 1;
      }
    }
    try {
      localStorage.setItem('fill', 'x');
      return 'room left';
    } catch (e) {
      return e.name;
    }
  });
}

test('with the storage full, a change is said unkept at once, stays in the page, downloads, and leaving asks first',
     async () => {
  const c = await newContext('full');
  try {
    const page = await open(c);
    const dialogs = [];
    page.on('dialog', d => {
      dialogs.push(d.type());
      d.dismiss();
    });
    await showsPicture(page, reference.first, 'the main screen with the defaults', kWait);
    assert.equal(await fillStorage(page), 'QuotaExceededError');
    // The defaults download as they are, with nothing to store.
    const defaults = await downloadFrom(page, c, '#download');
    assert.equal(await statusOf(page), '');

    const changed = await change(page, kBounceUp1);
    await exit(page);
    assert.match(await page.$eval('#saved', e => e.textContent),
                 /^Settings kept only in this page, not in the browser: VRLGUI\.CFG, \d+ bytes: key bounce 11 ms,/);
    assert.equal(await statusOf(page),
                 'The browser did not store VRLGUI.CFG: its storage for this site is full (QuotaExceededError). ' +
                 'This page keeps it until it is closed or reloaded: download VRLGUI.CFG to keep the settings.');
    assert.ok(await shown(page, 'status-download'), 'the status line offers the download');

    // Start again: the configurator runs with the change the storage did not take.
    await page.click('#again');
    await showsPicture(page, changed, 'started again with the change', kWait);

    // A reload would lose it: the browser asks, and staying keeps it.
    await page.evaluate(() => location.reload());
    assert.ok(await until(() => dialogs.length > 0, kWait), 'the browser asked before the reload');
    assert.deepEqual(dialogs, ['beforeunload']);
    await showsPicture(page, changed, 'still the page with the change', kWait);

    const want = lines(defaults);
    want[kBounceLine] = '11';
    const got = await downloadFrom(page, c, '#status-download');
    assert.deepEqual(lines(got), want, 'the download is the defaults with the key bounce 11');

    // Downloaded, the change is kept: a reload goes without asking, and shows
    // the settings the storage has (none: the defaults).
    await page.reload();
    await showsPicture(page, reference.first, 'after the reload, the settings the storage has', kWait);
    assert.deepEqual(dialogs, ['beforeunload'], 'no question once the settings are downloaded');
    assert.equal(await statusOf(page), '');
    assert.deepEqual(c.errors, []);
  } finally {
    await c.context.close();
  }
});

test('a save in another tab is said in this one, which keeps its own settings until it takes those', async () => {
  const c = await newContext('tabs');
  try {
    const first = await open(c);
    await showsPicture(first, reference.first, 'the first tab with the defaults', kWait);
    await (await first.$('#upload')).uploadFile(reference.settings);
    await showsPicture(first, reference.bounce11, 'the first tab after the upload', kWait);
    const second = await open(c);
    await showsPicture(second, reference.bounce11, 'the second tab with the uploaded settings', kWait);
    assert.equal(await statusOf(second), '');

    await change(first, kBounceUp1);
    await exit(first);
    const stored = () => second.evaluate(key => localStorage.getItem(key), kStoreKey);
    assert.equal(lines(Buffer.from(await stored(), 'latin1'))[kBounceLine], '12');
    const said = await until(async () => /^Another tab saved/.test(await statusOf(second)), kWait);
    assert.ok(said, `the second tab says so: "${await statusOf(second)}"`);
    assert.equal(await statusOf(second),
                 'Another tab saved VRLGUI.CFG (key bounce 12 ms, 64 of 64 buttons with a key): ' +
                 'this tab goes on with its own settings, and its next save replaces those.');
    assert.ok(await shown(second, 'take-other'), 'and offers to take them');

    // Its own, unchanged: the download gives what it shows, and stores nothing over the other tab's save.
    const own = await downloadFrom(second, c, '#download');
    assert.ok(own.equals(readFileSync(reference.settings)), 'the second tab\'s download is its own settings');
    assert.equal(lines(Buffer.from(await stored(), 'latin1'))[kBounceLine], '12', 'the other tab\'s save stays');
    // Nor does its Exit, which has nothing to save.
    await exit(second);
    assert.equal(lines(Buffer.from(await stored(), 'latin1'))[kBounceLine], '12', 'the other tab\'s save stays');

    await second.click('#take-other');
    assert.ok(await until(() => second.evaluate(() => window.vrlgui.state().ready &&
                                                      !window.vrlgui.state().ended), kWait), 'started again');
    const taken = await downloadFrom(second, c, '#download');
    assert.equal(lines(taken)[kBounceLine], '12', 'the second tab took the other tab\'s settings');
    assert.equal(await statusOf(second), '');
    assert.equal(await shown(second, 'take-other'), false);

    // A change of its own then replaces them, and the first tab, ended, is told in turn.
    await change(second, kBounceUp1);
    await exit(second);
    assert.equal(lines(Buffer.from(await stored(), 'latin1'))[kBounceLine], '13');
    assert.ok(await until(async () => /^Another tab saved VRLGUI\.CFG \(key bounce 13 ms/.test(await statusOf(first)),
                          kWait), `the first tab says so: "${await statusOf(first)}"`);
    assert.deepEqual(c.errors, []);
  } finally {
    await c.context.close();
  }
});
