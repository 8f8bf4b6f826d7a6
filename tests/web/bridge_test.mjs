// The page's "Connect a bridge" in Debian's chromium. A real serial port
// cannot be chosen in a headless browser, so each page gets a stand-in
// navigator.serial before it loads, whose port carries bytes to and from a
// vrlunit (the simulated unit on its own, as bridge_sim plays it behind the
// firmware) over its socket: the configurator in the page then programs that
// unit, and vrlunit's console shows what it holds. Also: a port that fails in
// the middle of a programming run, and a browser without Web Serial.
import {test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import {execFileSync, spawn} from 'node:child_process';
import {existsSync, mkdtempSync, readFileSync, rmSync} from 'node:fs';
import {createConnection} from 'node:net';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {serve, launch, until, capture, equalBytes, showsPicture, click} from './browser.mjs';

const webDir = process.env.VRL_WEB_DIR;
const referenceTool = process.env.VRL_WEB_REFERENCE;
const vrlunitPath = process.env.VRL_VRLUNIT;
const kWait = 30000;

// The bridge's serial rate, as the firmware and the hosted line have it.
const kRate = Number(/BridgeSerialRate = (\d+);/.exec(
    readFileSync(new URL('../../line/bridge_serial.h', import.meta.url), 'latin1'))[1]);

// Picture positions of what the user clicks (the configurator's layout).
const cell = n => [21 + 35 * ((n - 1) % 8) + 16, 30 + 13 * ((n - 1) / 8 | 0) + 5];
const kBounceUp1 = [183, 148], kProgram = [200, 178], kExit = [270, 178], kOk = [158, 95];

let folder, reference, server, browser;
const units = [];

before(async () => {
  assert.ok(webDir && referenceTool && vrlunitPath, 'VRL_WEB_DIR, VRL_WEB_REFERENCE and VRL_VRLUNIT are set by CTest');
  folder = mkdtempSync(join(tmpdir(), 'vrl_web_bridge_'));
  execFileSync(referenceTool, [folder], {timeout: 60000});
  reference = Object.fromEntries(['first', 'cell5', 'complete'].map(n => [n, readFileSync(join(folder, n + '.png'))]));
  server = await serve(webDir);
  browser = await launch();
});

after(async () => {
  for (const u of units) u.stop();
  if (browser) await browser.close();
  if (server) server.stop();
  if (folder) rmSync(folder, {recursive: true, force: true});
});

// ---- vrlunit on a socket of its own, its console on pipes ----
async function startUnit(name) {
  const socket = join(folder, name + '.sock');
  const child = spawn(vrlunitPath, [socket, '--eeprom', join(folder, name + '.eeprom')],
                      {stdio: ['pipe', 'pipe', 'pipe']});
  let out = '', err = '';
  child.stdout.on('data', d => { out += d; });
  child.stderr.on('data', d => { err += d; });
  const unit = {
    socket,
    stop: () => child.kill(),
    // The key bounce and the 64 keys, from the console's show.
    async show() {
      const from = out.length;
      child.stdin.write('show\n');
      const text = await until(() => {
        const t = out.slice(from);
        return /buttons 57\.\.64:.*\n/.test(t) ? t : null;
      }, kWait, 20);
      assert.ok(text, `vrlunit answered show (stderr: ${err})`);
      const keys = [];
      for (const m of text.matchAll(/buttons +\d+\.\. *\d+:((?: +\d+){8})/g)) keys.push(...m[1].trim().split(/ +/).map(Number));
      return {bounce: Number(/key bounce (\d+) ms/.exec(text)[1]), keys};
    },
  };
  units.push(unit);
  assert.ok(await until(() => /serving unix:/.test(err), kWait), `vrlunit serves its socket (stderr: ${err})`);
  return unit;
}

// ---- the stand-in navigator.serial ----
// One port, whose readable and writable are streams of the page's own. What
// the page writes goes to window.vrlTestWrite (a function the test exposes);
// window.vrlTestPort feeds it bytes, fails it as an unplugged board does, and
// tells what the page asked of it.
function standInSerial() {
  const asked = {requests: 0, opened: [], closed: 0, written: 0};
  let inlet = null, outlet = null;
  class StandInPort extends EventTarget {
    constructor() {
      super();
      this.readable = null;
      this.writable = null;
    }
    async open(options) {
      asked.opened.push(options);
      if (this.readable) throw new DOMException('The port is already open.', 'InvalidStateError');
      this.readable = new ReadableStream({start: c => { inlet = c; }});
      this.writable = new WritableStream({
        start: c => { outlet = c; },
        write: chunk => {
          asked.written += chunk.length;
          return window.vrlTestWrite(Array.from(chunk));
        },
      });
    }
    async close() {
      // As the browser's: a port whose streams are still locked does not close.
      if ((this.readable && this.readable.locked) || (this.writable && this.writable.locked)) {
        throw new TypeError('Cannot cancel a locked stream');
      }
      asked.closed++;
      this.readable = null;
      this.writable = null;
    }
  }
  const port = new StandInPort();
  window.vrlTestPort = {
    asked,
    feed(bytes) {
      try {
        inlet.enqueue(Uint8Array.from(bytes));
      } catch (e) { /* the port failed: the bytes are lost with it */ }
    },
    unplug() {
      const lost = new DOMException('The device has been lost.', 'NetworkError');
      inlet.error(lost);
      outlet.error(lost);
      port.readable = null;
      port.writable = null;
    },
  };
  Object.defineProperty(Navigator.prototype, 'serial', {
    configurable: true,
    get: () => ({requestPort: async () => { asked.requests++; return port; }, getPorts: async () => [port]}),
  });
}

// A page of its own (its own storage) whose stand-in port leads to unit.
async function bridgedPage(unit) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', e => errors.push(e.message));
  const line = createConnection(unit.socket);
  await new Promise((resolve, reject) => { line.once('connect', resolve); line.once('error', reject); });
  // Bytes from the unit go into the page in order, one evaluation after the other.
  let toPage = Promise.resolve();
  line.on('data', d => {
    const bytes = Array.from(d);
    toPage = toPage.then(() => page.evaluate(b => window.vrlTestPort.feed(b), bytes)).catch(() => {});
  });
  await page.exposeFunction('vrlTestWrite', bytes => { line.write(Buffer.from(bytes)); });
  await page.evaluateOnNewDocument(standInSerial);
  await page.goto(server.url + 'index.html');
  const close = async () => {
    line.destroy();
    await context.close();
  };
  return {page, errors, close};
}

// The picture once it has not changed for 300 ms (a dialog up, a run over).
async function settled(page) {
  let last = null, since = Date.now();
  return until(async () => {
    const c = await capture(page);
    if (!equalBytes(c, last)) {
      last = c;
      since = Date.now();
    }
    return Date.now() - since >= 300 ? c : null;
  }, kWait, 50);
}
async function assignF1(page, n) {
  await click(page, cell(n));
  await until(async () => !equalBytes(await capture(page), reference.first), kWait);
  await page.keyboard.down('F1');
  await new Promise(r => setTimeout(r, 100));
  await page.keyboard.up('F1');
  await showsPicture(page, reference.cell5, `cell ${n} with F1`, kWait);
}
const text = (page, id) => page.$eval('#' + id, e => e.textContent);
const shown = (page, selector) => page.$eval(selector, e => e.offsetParent !== null && getComputedStyle(e).display !== 'none');

async function connect(page) {
  await showsPicture(page, reference.first, 'the main screen', kWait);
  await page.click('#bridge');
  assert.ok(await until(() => page.evaluate(() => window.vrlgui.line() === 'on'), kWait), 'the bridge is connected');
}

test('through a connected bridge the configurator programs the unit at its far end, not the simulated one', async () => {
  const unit = await startUnit('real');
  const factory = await unit.show();
  const {page, errors, close} = await bridgedPage(unit);
  try {
    await connect(page);
    const asked = await page.evaluate(() => window.vrlTestPort.asked);
    assert.deepEqual(asked.opened, [{baudRate: kRate}], 'the port opened once, at the bridge\'s rate');
    assert.ok(await shown(page, '#panel-unused'), 'the panel says the simulated unit is not in use');
    assert.match(await text(page, 'status'), /A bridge is connected \(38400 bit\/s\)/);
    assert.match(await text(page, 'intro'), /bridge board/);
    assert.ok(await shown(page, '#simulated') && !(await shown(page, '#bridge')));

    await assignF1(page, 5);
    await click(page, kProgram);
    await showsPicture(page, reference.complete, 'PROGRAMMING COMPLETE, as the hosted build shows it', kWait);
    const programmed = await unit.show();
    assert.equal(programmed.keys[4], 112, 'F1 on button 5 of the unit behind the bridge');
    assert.notDeepEqual(programmed.keys, factory.keys);
    // The key bounce the factory's too: one more run with 11 shows it arrives.
    await click(page, kOk);
    await showsPicture(page, reference.cell5, 'after OK', kWait);
    await click(page, kBounceUp1);
    await until(async () => !equalBytes(await capture(page), reference.cell5), kWait);
    await click(page, kProgram);
    const eleven = await until(async () => { const u = await unit.show(); return u.bounce === 11 ? u : null; }, kWait, 200);
    assert.ok(eleven, 'the key bounce 11 reached the unit behind the bridge');
    const inPage = await page.evaluate(() => window.vrlgui.unit());
    assert.equal(inPage.bounce, factory.bounce, 'the simulated unit was not programmed meanwhile');
    assert.notEqual(inPage.keys[4], 112);
    assert.ok((await page.evaluate(() => window.vrlTestPort.asked.written)) > 0);

    // A new run of the configurator stays on the bridge: Exit, Start
    // again, the key bounce 12 programmed.
    const done = await settled(page);
    await click(page, kOk);
    await until(async () => !equalBytes(await capture(page), done), kWait);
    await click(page, kExit);
    assert.ok(await until(() => page.evaluate(() => window.vrlgui.state().ended), kWait), 'Exit ended the run');
    await page.click('#again');
    assert.ok(await until(() => page.evaluate(() => window.vrlgui.state().ready && !window.vrlgui.state().ended), kWait));
    assert.equal(await page.evaluate(() => window.vrlgui.line()), 'on');
    const started = await until(() => capture(page), kWait);
    await click(page, kBounceUp1);
    await until(async () => !equalBytes(await capture(page), started), kWait);
    await click(page, kProgram);
    assert.ok(await until(async () => (await unit.show()).bounce === 12, kWait, 200),
              'the new run programmed the unit behind the bridge');
    await settled(page);
    await click(page, kOk);

    // Back to the simulated unit: the port is let go, the panel in use
    // again, and the same programming lands in the simulated unit.
    await page.click('#simulated');
    assert.ok(await until(() => page.evaluate(() => window.vrlgui.line() === 'off'), kWait));
    assert.ok(await until(() => page.evaluate(() => window.vrlTestPort.asked.closed === 1), kWait), 'the port was closed');
    assert.ok(!(await shown(page, '#panel-unused')));
    assert.match(await text(page, 'intro'), /simulated unit/);
    assert.doesNotMatch(await text(page, 'status'), /bridge/);
    // The bridge's unit, its run long over.
    const real = await unit.show();
    assert.equal(real.bounce, 12);
    await click(page, kProgram);
    // The unit takes the key bounce before the table: the run is over once all of it is there.
    let last = null;
    await until(async () => {
      last = await page.evaluate(() => window.vrlgui.unit());
      return JSON.stringify(last) === JSON.stringify(real);
    }, kWait, 100);
    assert.deepEqual(last, real, 'the simulated unit holds the table and key bounce the bridge\'s unit holds');
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

test('a board unplugged in the middle of a programming run: the page says so, nothing hangs, ' +
     'and a bridge connected again or the simulated unit takes the line', async () => {
  const unit = await startUnit('unplugged');
  const {page, errors, close} = await bridgedPage(unit);
  try {
    await connect(page);
    await assignF1(page, 5);
    await click(page, kProgram);
    const programming = await until(async () => {
      const c = await capture(page);
      return equalBytes(c, reference.cell5) ? null : c;
    }, kWait);
    assert.ok(await until(() => page.evaluate(() => window.vrlTestPort.asked.written >= 10), kWait, 5),
              'the run had begun on the port');
    await page.evaluate(() => window.vrlTestPort.unplug());
    assert.ok(await until(() => page.evaluate(() => window.vrlgui.line() === 'lost'), kWait));
    assert.match(await text(page, 'status'),
                 /The bridge's port closed \(NetworkError: The device has been lost\.\): the line has no far end/);
    assert.ok(await shown(page, '#simulated') && await shown(page, '#bridge'), 'both ways on are offered');
    // The configurator's own time-out ends the run; its OK brings the table back.
    const over = await until(async () => {
      const c = await capture(page);
      return !equalBytes(c, programming) && !equalBytes(c, reference.complete) ? c : null;
    }, kWait, 100);
    assert.ok(over, 'the run ended on the configurator\'s time-out');
    await click(page, kOk);
    await showsPicture(page, reference.cell5, 'the table after the time-out', kWait);
    assert.notEqual((await unit.show()).keys[4], 112, 'the unit behind the lost bridge took no table');

    // The board plugged in again: a port opened anew is the line's far end.
    await page.click('#bridge');
    assert.ok(await until(() => page.evaluate(() => window.vrlgui.line() === 'on'), kWait), 'connected again');
    assert.equal((await page.evaluate(() => window.vrlTestPort.asked)).opened.length, 2);
    await click(page, kProgram);
    await showsPicture(page, reference.complete, 'PROGRAMMING COMPLETE through the bridge connected again', kWait);
    assert.equal((await unit.show()).keys[4], 112, 'the unit behind the bridge took the table');
    await click(page, kOk);
    await showsPicture(page, reference.cell5, 'after OK', kWait);

    await page.click('#simulated');
    assert.ok(await until(() => page.evaluate(() => window.vrlgui.line() === 'off'), kWait));
    await click(page, kProgram);
    await showsPicture(page, reference.complete, 'the simulated unit programmed', kWait);
    assert.equal((await page.evaluate(() => window.vrlgui.unit())).keys[4], 112);
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

// A port the user does not choose, one that does not open, a browser
// without Web Serial: the line stays on the simulated unit each time.
const refusals = [
  {name: 'the chooser closed without a port', script: () => {
    Object.defineProperty(Navigator.prototype, 'serial', {configurable: true, get: () => ({
      requestPort: () => Promise.reject(new DOMException('No port selected by the user.', 'NotFoundError'))})});
  }, status: /^$/, disabled: false},
  {name: 'a port that does not open', script: () => {
    Object.defineProperty(Navigator.prototype, 'serial', {configurable: true, get: () => ({
      requestPort: async () => ({open: () => Promise.reject(new DOMException('Failed to open serial port.', 'NetworkError'))})})});
  }, status: /^The serial port could not be opened \(NetworkError: Failed to open serial port\.\)\.$/, disabled: false},
  {name: 'no Web Serial', script: () => { delete Navigator.prototype.serial; },
   note: /needs a browser with Web Serial/, disabled: true},
];
// A board that floods the port while the line takes its bytes a few at a
// time: the queue never runs dry, and what the page holds stays within its
// bound however many bytes pass.
test('a port that floods while the line takes its bytes: the page holds a bounded number of them', async () => {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  try {
    await page.evaluateOnNewDocument(standInSerial);
    await page.goto(server.url + 'index.html');
    await showsPicture(page, reference.first, 'the main screen', kWait);
    const r = await page.evaluate(async rate => {
      const bridge = window.VrlBridge(() => {}, () => {});
      if (!(await bridge.connect(rate))) return {connected: false};
      const heap = new Uint8Array(8);
      const turn = () => new Promise(resolve => setTimeout(resolve, 0));
      let passed = 0, most = 0;
      for (let i = 0; i < 1000; i++) {
        window.vrlTestPort.feed(new Array(64).fill(0x1E));
        await turn();
        passed += bridge.take(heap, 0, heap.length);
        most = Math.max(most, bridge.held());
      }
      await bridge.disconnect(false);
      return {connected: true, passed, most};
    }, kRate);
    assert.ok(r.connected, 'the stand-in port opened');
    assert.equal(r.passed, 1000 * 8, 'the line took eight bytes every turn: the queue never ran dry');
    assert.ok(r.most <= 2 * 256 + 64, `the page held at most ${r.most} bytes`);
  } finally {
    await context.close();
  }
});

for (const c of refusals) {
  test(`${c.name}: the simulated unit stays on the line`, async () => {
    const context = await browser.createBrowserContext();
    const page = await context.newPage();
    try {
      await page.evaluateOnNewDocument(c.script);
      await page.goto(server.url + 'index.html');
      await showsPicture(page, reference.first, 'the main screen', kWait);
      const button = await page.$eval('#bridge', b => ({disabled: b.disabled, title: b.title}));
      assert.equal(button.disabled, c.disabled);
      if (c.disabled) {
        assert.match(await text(page, 'bridge-note'), c.note);
        assert.match(button.title, c.note);
        return;
      }
      assert.equal(await text(page, 'bridge-note'), '');
      await page.click('#bridge');
      await new Promise(r => setTimeout(r, 300));
      assert.equal(await page.evaluate(() => window.vrlgui.line()), 'off');
      assert.match(await text(page, 'status'), c.status);
      assert.ok(!(await shown(page, '#panel-unused')));
    } finally {
      await context.close();
    }
  });
}
