// The configurator's web page in Debian's chromium, against the hosted build:
// web_reference plays the same user on the hosted PC and writes its captures,
// the unit panel's pictures and VRLGUI.CFG; the page must show and save
// exactly the same.
import {test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import {mkdirSync, mkdtempSync, readFileSync, rmSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {serve, launch, decodePng, until, capture, equalBytes, showsPicture, click} from './browser.mjs';

const webDir = process.env.VRL_WEB_DIR;
const referenceTool = process.env.VRL_WEB_REFERENCE;
const kWait = 30000;

// Picture positions of what the user clicks (the configurator's layout).
const cell = n => [21 + 35 * ((n - 1) % 8) + 16, 30 + 13 * ((n - 1) / 8 | 0) + 5];
const kBounceUp1 = [183, 148], kProgram = [200, 178], kExit = [270, 178], kOk = [158, 95];
// The unit panel's picture: its size, a button's middle, where the traffic log begins.
const kPanelWidth = 640, kPanelHeight = 360, kPanelLogX = 372;
const panelButton = n => [8 + 44 * ((n - 1) % 8) + 22, 40 + 40 * ((n - 1) / 8 | 0) + 20];

const pageErrors = [];
let folder, downloads, reference, server, browser, page;
const downloadsDone = new Set();  // the files chromium says it has written whole

function readReference(name) { return readFileSync(join(folder, name)); }

before(async () => {
  assert.ok(webDir && referenceTool, 'VRL_WEB_DIR and VRL_WEB_REFERENCE are set by CTest');
  folder = mkdtempSync(join(tmpdir(), 'vrl_web_test_'));
  execFileSync(referenceTool, [folder], {timeout: 60000});
  reference = {
    first: readReference('first.png'), cell5: readReference('cell5.png'), complete: readReference('complete.png'),
    cell6: readReference('cell6.png'), bounce11: readReference('bounce11.png'), settings: readReference('VRLGUI.CFG'),
    panelFirst: decodePng(readReference('panel_first.png')).rgb,
    panelComplete: decodePng(readReference('panel_complete.png')).rgb,
  };
  downloads = join(folder, 'downloads');
  mkdirSync(downloads);
  server = await serve(webDir);
  browser = await launch();
  page = await browser.newPage();
  page.on('pageerror', e => pageErrors.push(e.message));
  page.on('console', m => { if (m.type() === 'error') pageErrors.push(m.text()); });
  const session = await page.createCDPSession();
  // The file is read once chromium says the download is complete: before
  // that its name may hold a part of it.
  const names = new Map();
  session.on('Browser.downloadWillBegin', e => names.set(e.guid, e.suggestedFilename));
  session.on('Browser.downloadProgress', e => { if (e.state === 'completed') downloadsDone.add(names.get(e.guid)); });
  await session.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: downloads, eventsEnabled: true});
  await page.goto(server.url + 'index.html');
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.stop();
  if (folder) rmSync(folder, {recursive: true, force: true});
});

test('the first frame is the hosted build\'s capture, and the canvas shows it at a whole scale', async () => {
  await showsPicture(page, reference.first, 'first frame', kWait);
  const shown = await page.$eval('#screen', c => {
    const d = c.getContext('2d').getImageData(0, 0, 320, 200).data;
    return {pixels: Array.from(d), width: c.getBoundingClientRect().width, height: c.getBoundingClientRect().height,
            rendering: getComputedStyle(c).imageRendering, cursor: getComputedStyle(c).cursor};
  });
  assert.equal(shown.width % 320, 0);
  assert.equal(shown.height * 320, shown.width * 200);
  assert.equal(shown.rendering, 'pixelated');
  assert.equal(shown.cursor, 'none');
  // The canvas is the capture but for the driver's pointer drawn over it.
  const want = decodePng(reference.first).rgb;
  let left = 320, top = 200, right = -1, bottom = -1;
  for (let i = 0; i < 320 * 200; i++) {
    if ([0, 1, 2].every(c => shown.pixels[4 * i + c] === want[3 * i + c])) continue;
    const x = i % 320, y = i / 320 | 0;
    left = Math.min(left, x); right = Math.max(right, x); top = Math.min(top, y); bottom = Math.max(bottom, y);
  }
  assert.ok(right < 0 || (right - left < 11 && bottom - top < 17),
            `differences beyond the pointer: ${left},${top}..${right},${bottom}`);
});

// The panel canvas's pixels as RGB, and the first pixel left of column
// xEnd where they differ from want ({x, y}), null when there is none.
async function panelPixels() {
  const rgba = await page.$eval('#panel', c => Array.from(c.getContext('2d').getImageData(0, 0, 640, 360).data));
  const rgb = Buffer.alloc(kPanelWidth * kPanelHeight * 3);
  for (let i = 0; i < kPanelWidth * kPanelHeight; i++) for (let c = 0; c < 3; c++) rgb[3 * i + c] = rgba[4 * i + c];
  return rgb;
}
function firstDifference(got, want, xEnd = kPanelWidth, yStart = 0) {
  for (let y = yStart; y < kPanelHeight; y++) {
    for (let x = 0; x < xEnd; x++) {
      const i = 3 * (y * kPanelWidth + x);
      if (got[i] !== want[i] || got[i + 1] !== want[i + 1] || got[i + 2] !== want[i + 2]) return {x, y};
    }
  }
  return null;
}
// Waits until the panel shows want left of xEnd (from line yStart down);
// fails naming the first differing pixel.
async function panelShows(want, what, xEnd = kPanelWidth, yStart = 0) {
  const same = await until(async () => !firstDifference(await panelPixels(), want, xEnd, yStart), kWait);
  if (same) return;
  const d = firstDifference(await panelPixels(), want, xEnd, yStart);
  assert.fail(`${what}: the panel differs first at x=${d.x} y=${d.y}`);
}

test('the unit panel\'s first picture is the hosted composition, at a whole scale beside the screen', async () => {
  await until(() => page.evaluate(() => window.vrlgui.panelPresents() > 0), kWait);
  const d = firstDifference(await panelPixels(), reference.panelFirst);
  assert.equal(d, null, d && `the panel differs first at x=${d.x} y=${d.y}`);
  // Nothing the panel shows changed since: it put up that one picture only.
  assert.equal(await page.evaluate(() => window.vrlgui.panelPresents()), 1);
  const box = await page.$eval('#panel', c => {
    const r = c.getBoundingClientRect();
    return {width: r.width, height: r.height, rendering: getComputedStyle(c).imageRendering};
  });
  assert.equal(box.width % kPanelWidth, 0);
  assert.equal(box.height * kPanelWidth, box.width * kPanelHeight);
  assert.equal(box.rendering, 'pixelated');
});

// A click on a cell, then F1 at the prompt (which the click brings up).
async function assignF1(n, before) {
  await click(page, cell(n));
  await until(async () => !equalBytes(await capture(page), before), kWait);
  await page.keyboard.down('F1');
  await new Promise(r => setTimeout(r, 100));
  await page.keyboard.up('F1');
}

test('a click on a cell and a key assign the key', async () => {
  await assignF1(5, reference.first);
  await showsPicture(page, reference.cell5, 'cell 5 with F1', kWait);
});

// In 4:3, whose canvas shows 200 lines as 240, so clicks land through the other scale.
test('Program shows PROGRAMMING COMPLETE', async () => {
  await page.click('#aspect');
  const [width, height] = await page.$eval('#screen', c => [c.getBoundingClientRect().width,
                                                            c.getBoundingClientRect().height]);
  assert.equal(width % 320, 0);
  assert.equal(height * 4, width * 3);
  await click(page, kProgram);
  await showsPicture(page, reference.complete, 'after Program', kWait);
  // The labels and the status as the hosted panel shows them after the same
  // run (the traffic log's times are the browser's, so the log is left out).
  assert.ok(firstDifference(reference.panelFirst, reference.panelComplete, kPanelLogX), 'programming changes labels');
  await panelShows(reference.panelComplete, 'the panel after Program', kPanelLogX);
  await click(page, kOk);
  await showsPicture(page, reference.cell5, 'after OK', kWait);
  await page.click('#aspect');
});

// Button 5 holds F1 since the programming: its make and break reach the
// configurator through the unit's own debounce, as a finger's would.
test('a click on the panel\'s button 5 at the assign prompt assigns its key', async () => {
  await click(page, cell(6));
  await until(async () => !equalBytes(await capture(page), reference.cell5), kWait);
  const box = await page.$eval('#panel', c => {
    const r = c.getBoundingClientRect();
    return [r.left, r.top, r.width / 640];
  });
  const [x, y] = panelButton(5);
  await page.mouse.move(box[0] + (x + 0.5) * box[2], box[1] + (y + 0.5) * box[2]);
  await page.mouse.down();
  await new Promise(r => setTimeout(r, 100));
  await page.mouse.up();
  await showsPicture(page, reference.cell6, 'cell 6 with F1', kWait);
});

// What the unit was programmed with: F1 (112) on button 5, the key bounce 10.
const programmedUnit = unit => unit && unit.keys[4] === 112 && unit.bounce === 10;

test('settings changed and not yet saved are kept when the page is reloaded', async () => {
  await page.reload();
  await showsPicture(page, reference.cell6, 'after the reload', kWait);
  assert.ok(programmedUnit(await page.evaluate(() => window.vrlgui.unit())), 'the unit keeps its programming too');
});

test('Exit saves; the downloaded VRLGUI.CFG is the hosted build\'s', async () => {
  await click(page, kBounceUp1);
  await showsPicture(page, reference.bounce11, 'key bounce 11', kWait);
  await click(page, kExit);
  await until(() => page.evaluate(() => window.vrlgui.state().ended), kWait);
  const state = await page.evaluate(() => window.vrlgui.state());
  assert.deepEqual(state, {ready: true, ended: true, code: 0});
  const saved = await page.$eval('#saved', e => e.textContent);
  assert.match(saved,
               /^Settings saved in this browser: VRLGUI\.CFG, \d+ bytes: key bounce 11 ms, 64 of 64 buttons with a key\.$/);
  assert.ok(await page.$eval('#again', e => e.offsetParent !== null), 'the start again button is shown');
  await page.click('#download');
  assert.ok(await until(() => downloadsDone.has('VRLGUI.CFG'), kWait), 'the download arrived');
  const got = readFileSync(join(downloads, 'VRLGUI.CFG'));
  assert.ok(got.equals(reference.settings), 'the downloaded VRLGUI.CFG equals the hosted build\'s');
});

test('start again and a reload keep the settings', async () => {
  await page.click('#again');
  await showsPicture(page, reference.bounce11, 'started again', kWait);
  await page.reload();
  await showsPicture(page, reference.bounce11, 'after a reload', kWait);
});

// The panel's buttons begin below its three status lines.
const kPanelGridY = 40;

test('after an upload the unit keeps what it was programmed with, the page says so until that run ends',
     async () => {
  const input = await page.$('#upload');
  await input.uploadFile(join(folder, 'VRLGUI.CFG'));
  await showsPicture(page, reference.bounce11, 'after the upload', kWait);
  const unit = await until(async () => {
    const u = await page.evaluate(() => window.vrlgui.unit());
    return programmedUnit(u) ? u : null;
  }, kWait);
  assert.ok(unit, 'button 5 keeps F1 and the key bounce 10');
  await panelShows(reference.panelComplete, 'the panel after the upload', kPanelLogX, kPanelGridY);
  assert.match(await page.$eval('#status', e => e.textContent),
               /^VRLGUI\.CFG uploaded: the configurator starts again with it; the unit keeps what it was programmed with\.$/);
  await click(page, kExit);
  await until(() => page.evaluate(() => window.vrlgui.state().ended), kWait);
  assert.equal(await page.$eval('#status', e => e.textContent), '', 'the line about that run goes with it');
});

test('an uploaded VRLGUI.CFG is the one the configurator starts with', async () => {
  await page.evaluate(() => localStorage.clear());
  await page.reload();
  await showsPicture(page, reference.first, 'with no settings stored', kWait);
  const input = await page.$('#upload');
  await input.uploadFile(join(folder, 'VRLGUI.CFG'));
  await showsPicture(page, reference.bounce11, 'after the upload', kWait);
});

// A fresh unit again (the upload started a new run), its labels the first picture's.
test('the panel latches on a right click until the next; Tab, arrows and Space press from the keys', async () => {
  const box = await page.$eval('#panel', c => {
    const r = c.getBoundingClientRect();
    return [r.left, r.top, r.width / 640];
  });
  const origin = n => [8 + 44 * ((n - 1) % 8) + 1, 40 + 40 * ((n - 1) / 8 | 0) + 1];
  const pixel = (rgb, [x, y]) => Array.from(rgb.subarray(3 * (y * kPanelWidth + x), 3 * (y * kPanelWidth + x) + 3));
  const [ox, oy] = origin(10);
  const face = [ox + 30, oy + 35], mark = [ox + 37, oy + 33];
  const unlit = pixel(reference.panelFirst, face);
  const lit = async () => {
    const rgb = await panelPixels();
    return {face: pixel(rgb, face), mark: pixel(rgb, mark)};
  };
  const [x, y] = panelButton(10);
  await page.mouse.move(box[0] + (x + 0.5) * box[2], box[1] + (y + 0.5) * box[2]);
  await page.mouse.click(box[0] + (x + 0.5) * box[2], box[1] + (y + 0.5) * box[2], {button: 'right'});
  const latched = await until(async () => {
    const l = await lit();
    return l.face.join() !== unlit.join() && l.mark.join() !== unlit.join() ? l : null;
  }, kWait);
  assert.ok(latched, 'button 10 lit with its latch mark after the right click was let go');
  await page.mouse.click(box[0] + (x + 0.5) * box[2], box[1] + (y + 0.5) * box[2], {button: 'right'});
  await panelShows(reference.panelFirst, 'after the second right click', kPanelLogX);

  await page.focus('#panel');
  await page.keyboard.press('Tab');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowDown');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'panel');
  await page.keyboard.down('Space');
  assert.ok(await until(async () => (await lit()).face.join() !== unlit.join(), kWait), 'Space lights button 10');
  await page.keyboard.up('Space');
  assert.ok(await until(async () => (await lit()).face.join() === unlit.join(), kWait), 'and lets it go');
  // Tab moves the ring up to button 64, and the next one leaves the panel.
  for (let n = 10; n < 64; n++) await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'panel');
  await page.keyboard.press('Tab');
  assert.notEqual(await page.evaluate(() => document.activeElement.id), 'panel');
});

test('the page reported no errors on the way', () => {
  assert.deepEqual(pageErrors, []);
});

test('a browser that refuses the page its storage still runs the configurator, and says so', async () => {
  const refused = await browser.newPage();
  try {
    await refused.evaluateOnNewDocument(() => {
      Object.defineProperty(window, 'localStorage', {get() { throw new DOMException('refused', 'SecurityError'); }});
    });
    await refused.goto(server.url + 'index.html');
    const shown = await until(async () => {
      const c = await refused.evaluate(() => window.vrlgui.capture());
      return equalBytes(c, reference.first);
    }, kWait);
    assert.ok(shown, 'the main screen with the defaults');
    assert.match(await refused.$eval('#status', e => e.textContent), /keeps no storage for the page \(SecurityError\)/);
  } finally {
    await refused.close();
  }
});

// A tab the browser holds up now and then (a loaded machine, a busy page
// beside it) holds up the PC and the unit in it alike: programming still
// completes, as the unit waits for the PC's next byte longer than that.
test('programming completes while the tab is held up for 300 ms at a time', async () => {
  const context = await browser.createBrowserContext();
  const held = await context.newPage();
  try {
    await held.goto(server.url + 'index.html');
    const shown = await until(async () => equalBytes(await held.evaluate(() => window.vrlgui.capture()), reference.first),
                              kWait);
    assert.ok(shown, 'the main screen with the defaults');
    const box = await held.$eval('#screen', c => {
      const r = c.getBoundingClientRect();
      return [r.left, r.top, r.width / 320];
    });
    await held.mouse.move(box[0] + (kProgram[0] + 0.5) * box[2], box[1] + (kProgram[1] + 0.5) * box[2]);
    await held.mouse.down();
    await new Promise(r => setTimeout(r, 60));
    await held.mouse.up();
    for (let i = 0; i < 5; i++) {
      await new Promise(r => setTimeout(r, 30));
      await held.evaluate(() => {
        const until = performance.now() + 300;
        while (performance.now() < until) { /* the tab held up */ }
      });
    }
    const done = await until(async () => equalBytes(await held.evaluate(() => window.vrlgui.capture()), reference.complete),
                             kWait);
    assert.ok(done, 'PROGRAMMING COMPLETE');
  } finally {
    await context.close();
  }
});
