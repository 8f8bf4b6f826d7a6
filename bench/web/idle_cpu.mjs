// The processor time of an idle configurator tab: the page waiting on its
// main screen in Debian's headless chromium, against the same browser showing
// an empty page. Each run starts a browser, loads the page, lets its start-up pass and
// measures for VRL_BENCH_SECONDS: the CPU share of the renderer processes
// (every thread's run time from /proc/PID/task/*/schedstat), of the
// browser's whole process tree (utime + stime from /proc), the page's
// main-thread task time (DevTools' TaskDuration), how often the program woke
// from its idle sleep and how many pictures the unit panel put up meanwhile.
// The last lines give min / median / max over the runs.
//   node bench/web/idle_cpu.mjs   (VRL_WEB_DIR: build/web; VRL_BENCH_SECONDS: 10; VRL_BENCH_RUNS: 5)
import {readFileSync, readdirSync} from 'node:fs';
import {dirname, join} from 'node:path';
import {fileURLToPath} from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const {serve, launch, until} = await import(join(here, '../../tests/web/browser.mjs'));
const webDir = process.env.VRL_WEB_DIR || join(here, '../../build/web');
const seconds = Number(process.env.VRL_BENCH_SECONDS || 10);
const runs = Number(process.env.VRL_BENCH_RUNS || 5);
const kTicks = 100;   // USER_HZ: /proc's clock ticks a second

// Every process below root (root too): pid -> {ticks: utime + stime, renderer}.
function tree(root) {
  const parent = new Map(), all = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'latin1');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const renderer = readFileSync(`/proc/${name}/cmdline`, 'latin1').includes('--type=renderer');
      parent.set(Number(name), Number(fields[1]));
      all.set(Number(name), {ticks: Number(fields[11]) + Number(fields[12]), renderer});
    } catch (e) { /* gone meanwhile */ }
  }
  const below = new Map();
  for (const [pid, p] of all) {
    for (let q = pid; q > 1; q = parent.get(q) || 0) {
      if (q === root) { below.set(pid, p); break; }
    }
  }
  return below;
}

// Run time in ns of every thread of pid, 0 when it is gone.
function runNs(pid) {
  let sum = 0;
  try {
    for (const task of readdirSync(`/proc/${pid}/task`)) {
      try {
        sum += Number(readFileSync(`/proc/${pid}/task/${task}/schedstat`, 'latin1').split(' ')[0]);
      } catch (e) { /* ended meanwhile */ }
    }
  } catch (e) { /* gone */ }
  return sum;
}

// The renderers' run time: pid -> ns.
function renderers(processes) {
  const ns = new Map();
  for (const [pid, p] of processes) if (p.renderer) ns.set(pid, runNs(pid));
  return ns;
}

async function measure(browser, page) {
  const session = await page.createCDPSession();
  await session.send('Performance.enable');
  const metric = async name => (await session.send('Performance.getMetrics')).metrics.find(m => m.name === name).value;
  const root = browser.process().pid;
  const sleeps = () => page.evaluate(() => (window.vrlgui ? window.vrlgui.sleeps() : 0));
  const panels = () => page.evaluate(() => (window.vrlgui ? window.vrlgui.panelPresents() : 0));
  const task0 = await metric('TaskDuration'), s0 = await sleeps(), p0 = await panels();
  const tree0 = tree(root), r0 = renderers(tree0), w0 = process.hrtime.bigint();
  await new Promise(r => setTimeout(r, seconds * 1000));
  const tree1 = tree(root), r1 = renderers(tree1), w1 = process.hrtime.bigint();
  const task1 = await metric('TaskDuration'), s1 = await sleeps(), p1 = await panels();
  await session.detach();
  const wall = Number(w1 - w0) / 1e9;
  let ticks = 0, rendererNs = 0;
  for (const [pid, p] of tree1) ticks += p.ticks - (tree0.has(pid) ? tree0.get(pid).ticks : 0);
  // A renderer that started meanwhile counts from 0; one that ended, not at all.
  for (const [pid, ns] of r1) rendererNs += ns - (r0.get(pid) || 0);
  return {
    renderer: rendererNs / 1e9 / wall * 100,
    tree: ticks / kTicks / wall * 100,
    task: (task1 - task0) / wall * 100,
    wakes: (s1 - s0) / wall,
    panels: p1 - p0,
    wall,
  };
}

function show(what, m) {
  console.log(`${what.padEnd(34)} renderer ${m.renderer.toFixed(2).padStart(5)} %   browser tree ` +
              `${m.tree.toFixed(2).padStart(5)} %   page main thread ${m.task.toFixed(2).padStart(5)} %   ` +
              `wakes ${m.wakes.toFixed(1).padStart(5)} /s   panel pictures ${String(m.panels).padStart(3)}   ` +
              `(${m.wall.toFixed(1)} s)`);
}

function spread(values, digits) {
  const v = [...values].sort((a, b) => a - b);
  const median = v.length % 2 ? v[(v.length - 1) / 2] : (v[v.length / 2 - 1] + v[v.length / 2]) / 2;
  return [v[0], median, v[v.length - 1]].map(x => x.toFixed(digits)).join(' / ');
}

// A browser of its own for each measurement: a renderer of an earlier page
// (kept for the back-forward cache, then torn down) would count as well.
async function withPage(url, settleMs, what) {
  const browser = await launch();
  try {
    const page = await browser.newPage();
    for (const other of await browser.pages()) if (other !== page) await other.close();
    await page.goto(url);
    if (url !== 'about:blank') {
      const shown = await until(() => page.evaluate(() => window.vrlgui && window.vrlgui.state().ready &&
                                                          window.vrlgui.capture() !== null), 30000);
      if (!shown) throw new Error('the configurator did not start');
    }
    await new Promise(r => setTimeout(r, settleMs));   // past the start-up
    const m = await measure(browser, page);
    show(what, m);
    return m;
  } finally {
    await browser.close();
  }
}

const server = await serve(webDir);
try {
  await withPage('about:blank', 2000, 'empty page');
  const results = [];
  for (let run = 1; run <= runs; run++) {
    results.push(await withPage(server.url + 'index.html', 1000, `configurator, main screen, run ${run}`));
  }
  console.log(`configurator, main screen, min / median / max of ${runs} runs of ${seconds} s:`);
  console.log(`  renderer CPU ${spread(results.map(m => m.renderer), 2)} %, browser tree CPU ` +
              `${spread(results.map(m => m.tree), 2)} %, page main thread ${spread(results.map(m => m.task), 2)} %, ` +
              `wakes ${spread(results.map(m => m.wakes), 1)} /s, panel pictures ` +
              `${spread(results.map(m => m.panels), 0)}`);
} finally {
  server.stop();
}
