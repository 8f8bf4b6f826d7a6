// The processor time of an idle configurator tab: the page waiting on its
// main screen in Debian's headless chromium, against the same browser showing
// an empty page. Prints the CPU share of the browser's whole process tree
// (from /proc), the page's main-thread task time (DevTools' TaskDuration) and
// how often the program woke from its idle sleep and how many pictures the
// unit panel put up meanwhile.
//   node bench/web/idle_cpu.mjs      (VRL_WEB_DIR: build/web; VRL_BENCH_SECONDS: 10)
import {readFileSync, readdirSync} from 'node:fs';
import {dirname, join} from 'node:path';
import {fileURLToPath} from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const {serve, launch, until} = await import(join(here, '../../tests/web/browser.mjs'));
const webDir = process.env.VRL_WEB_DIR || join(here, '../../build/web');
const seconds = Number(process.env.VRL_BENCH_SECONDS || 10);
const kTicks = 100;   // USER_HZ: /proc's clock ticks a second

// utime + stime, in ticks, of root and every process below it.
function treeTicks(root) {
  const parent = new Map(), ticks = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'latin1');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      parent.set(Number(name), Number(fields[1]));
      ticks.set(Number(name), Number(fields[11]) + Number(fields[12]));
    } catch (e) { /* gone meanwhile */ }
  }
  let sum = 0;
  for (const [pid, t] of ticks) {
    for (let p = pid; p > 1; p = parent.get(p) || 0) {
      if (p === root) { sum += t; break; }
    }
  }
  return sum;
}

async function measure(browser, page, what) {
  const session = await page.createCDPSession();
  await session.send('Performance.enable');
  const metric = async name => (await session.send('Performance.getMetrics')).metrics.find(m => m.name === name).value;
  const pid = browser.process().pid;
  const sleeps = () => page.evaluate(() => (window.vrlgui ? window.vrlgui.sleeps() : 0));
  const panels = () => page.evaluate(() => (window.vrlgui ? window.vrlgui.panelPresents() : 0));
  const t0 = treeTicks(pid), task0 = await metric('TaskDuration'), s0 = await sleeps(), p0 = await panels();
  const w0 = Date.now();
  await new Promise(r => setTimeout(r, seconds * 1000));
  const t1 = treeTicks(pid), task1 = await metric('TaskDuration'), s1 = await sleeps(), p1 = await panels();
  const w1 = Date.now();
  const wall = (w1 - w0) / 1000;
  const cpu = (t1 - t0) / kTicks / wall * 100;
  const task = (task1 - task0) / wall * 100;
  const wakes = (s1 - s0) / wall;
  console.log(`${what.padEnd(28)} browser tree CPU ${cpu.toFixed(2).padStart(6)} %   page main thread ` +
              `${task.toFixed(2).padStart(6)} %   wakes ${wakes.toFixed(1).padStart(6)} /s   ` +
              `panel pictures ${String(p1 - p0).padStart(3)}   (${wall.toFixed(1)} s)`);
}

const server = await serve(webDir);
const browser = await launch();
try {
  const page = await browser.newPage();
  await page.goto('about:blank');
  await new Promise(r => setTimeout(r, 2000));   // past the browser's start-up
  await measure(browser, page, 'empty page');
  await page.goto(server.url + 'index.html');
  const shown = await until(() => page.evaluate(() => window.vrlgui && window.vrlgui.state().ready &&
                                                      window.vrlgui.capture() !== null), 30000);
  if (!shown) throw new Error('the configurator did not start');
  await new Promise(r => setTimeout(r, 1000));   // past the start-up
  await measure(browser, page, 'configurator, main screen');
} finally {
  await browser.close();
  server.stop();
}
