// Shared by the browser tests and the idle benchmark: the page served by
// python3 -m http.server on 127.0.0.1 (a free port, chosen by the server),
// Debian's chromium driven by puppeteer-core, reading the page's PNGs, and
// looking at and clicking the configurator's picture.
import assert from 'node:assert/strict';
import {spawn} from 'node:child_process';
import {inflateSync} from 'node:zlib';
import puppeteer from 'puppeteer-core';

// Serves dir; resolves to {url, stop} once the server names its port.
export function serve(dir, deadlineMs = 15000) {
  return new Promise((resolve, reject) => {
    const server = spawn('python3', ['-u', '-m', 'http.server', '0', '--bind', '127.0.0.1', '--directory', dir],
                         {stdio: ['ignore', 'pipe', 'pipe']});
    const timer = setTimeout(() => { server.kill(); reject(new Error('http.server named no port')); }, deadlineMs);
    let text = '';
    server.stdout.on('data', chunk => {
      text += chunk;
      const m = /port (\d+)/.exec(text);
      if (m) {
        clearTimeout(timer);
        resolve({url: `http://127.0.0.1:${m[1]}/`, stop: () => server.kill()});
      }
    });
    server.stderr.resume();
    server.on('exit', code => { clearTimeout(timer); reject(new Error(`http.server ended (${code})`)); });
  });
}

export function launch() {
  return puppeteer.launch({
    executablePath: process.env.VRL_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    // Besides puppeteer's own (no background networking, no component updates, no first run):
    // no sandbox for root, and a small /dev/shm is no limit.
    args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage', '--window-size=1100,800'],
    defaultViewport: {width: 1100, height: 800},
  });
}

// A PNG's header (IHDR) and its inflated image data: {header, raw}.
function pngParts(bytes) {
  const b = Buffer.from(bytes);
  let at = 8, header = null;
  const idat = [];
  while (at < b.length) {
    const length = b.readUInt32BE(at);
    const type = b.toString('latin1', at + 4, at + 8);
    const data = b.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') header = data;
    if (type === 'IDAT') idat.push(data);
    at += 12 + length;
  }
  if (!header) throw new Error('a PNG without its header');
  return {header, raw: inflateSync(Buffer.concat(idat))};
}

// RGB pixels of a PNG as the project's writer makes it (8-bit RGB, one IDAT
// of stored blocks, filter 0 on every line): {width, height, rgb}.
export function decodePng(bytes) {
  const {header, raw} = pngParts(bytes);
  const width = header.readUInt32BE(0), height = header.readUInt32BE(4);
  if (header[8] !== 8 || header[9] !== 2) throw new Error('not an 8-bit RGB PNG');
  const rgb = Buffer.alloc(width * height * 3);
  for (let y = 0; y < height; y++) {
    const line = raw.subarray(y * (width * 3 + 1), (y + 1) * (width * 3 + 1));
    if (line[0] !== 0) throw new Error(`line ${y} has filter ${line[0]}`);
    line.copy(rgb, y * width * 3, 1);
  }
  return {width, height, rgb};
}

// Polls fn until it returns a truthy value, for at most ms; the last value.
export async function until(fn, ms, everyMs = 50) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await fn();
    if (v || Date.now() > end) return v;
    await new Promise(r => setTimeout(r, everyMs));
  }
}

// RGB pixels of an 8-bit RGB or RGBA PNG with any line filters, such as the
// browser's screenshots: {width, height, rgb}.
export function decodeScreenshot(bytes) {
  const {header, raw} = pngParts(bytes);
  const width = header.readUInt32BE(0), height = header.readUInt32BE(4);
  const channels = {2: 3, 6: 4}[header[9]];
  if (header[8] !== 8 || !channels || header[12] !== 0) throw new Error('not an 8-bit RGB or RGBA PNG');
  const stride = width * channels;
  const rows = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const out = rows.subarray(y * stride, (y + 1) * stride);
    const up = y > 0 ? rows.subarray((y - 1) * stride, y * stride) : Buffer.alloc(stride);
    for (let i = 0; i < stride; i++) {
      const a = i >= channels ? out[i - channels] : 0, c = i >= channels ? up[i - channels] : 0, u = up[i];
      let predictor = 0;
      if (filter === 1) predictor = a;
      else if (filter === 2) predictor = u;
      else if (filter === 3) predictor = (a + u) >> 1;
      else if (filter === 4) {
        const p = a + u - c, pa = Math.abs(p - a), pb = Math.abs(p - u), pc = Math.abs(p - c);
        predictor = pa <= pb && pa <= pc ? a : pb <= pc ? u : c;
      } else if (filter !== 0) throw new Error(`line ${y} has filter ${filter}`);
      out[i] = (line[i] + predictor) & 0xFF;
    }
  }
  const rgb = Buffer.alloc(width * height * 3);
  for (let i = 0; i < width * height; i++) rows.copy(rgb, 3 * i, channels * i, channels * i + 3);
  return {width, height, rgb};
}

// The configurator's picture as the page drew it: PNG bytes.
export const capture = page => page.evaluate(() => window.vrlgui.capture());
// Whether two PNGs, either of which may be missing, are the same bytes.
export const equalBytes = (a, b) => !!a && !!b && Buffer.from(a).equals(Buffer.from(b));

// Waits at most ms until the page's capture is the reference PNG want; fails
// naming the first differing pixel of the last capture.
export async function showsPicture(page, want, what, ms) {
  const got = await until(async () => { const c = await capture(page); return equalBytes(c, want) ? c : null; }, ms);
  if (got) return;
  const last = await capture(page);
  assert.ok(last, `${what}: the page gave no capture`);
  const a = decodePng(last).rgb, b = decodePng(want).rgb;
  let i = 0;
  while (i < a.length && a[i] === b[i]) i++;
  const pixel = i / 3 | 0;
  assert.fail(`${what}: the page's picture differs first at x=${pixel % 320} y=${pixel / 320 | 0}`);
}

// A click at a picture position, at the canvas's present scale, on the page
// brought to the front (the browser's input goes to the tab in front).
export async function click(page, [x, y]) {
  await page.bringToFront();
  const box = await page.$eval('#screen', c => {
    const r = c.getBoundingClientRect();
    return [r.left, r.top, r.width / 320, r.height / 200];
  });
  await page.mouse.move(box[0] + (x + 0.5) * box[2], box[1] + (y + 0.5) * box[3]);
  await page.mouse.down();
  await new Promise(r => setTimeout(r, 60));
  await page.mouse.up();
}
