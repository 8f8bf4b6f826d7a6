// The page's layout in Debian's chromium at the window sizes people have:
// the configurator's screen at the largest whole scale that fits beside or
// above the unit's panel (or alone, the panel hidden), nothing covered,
// nothing off the page; read from the canvases' places and from a screenshot
// of what the browser shows, which must be the program's own pictures scaled.
// The screenshots stay in VRL_WEB_SHOTS to be looked at.
import {test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import {mkdirSync, writeFileSync} from 'node:fs';
import {join} from 'node:path';
import {serve, launch, decodePng, decodeScreenshot, until} from './browser.mjs';

const webDir = process.env.VRL_WEB_DIR;
const shots = process.env.VRL_WEB_SHOTS;
const kWait = 30000;
const kPanelWidth = 640, kPanelHeight = 360;

let server, browser;

before(async () => {
  assert.ok(webDir && shots, 'VRL_WEB_DIR and VRL_WEB_SHOTS are set by CTest');
  mkdirSync(shots, {recursive: true});
  server = await serve(webDir);
  browser = await launch();
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.stop();
});

// A page of its own (its own storage) at a viewport size, the main screen up
// and the panel's first picture on its canvas.
async function open(width, height) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  await page.setViewport({width, height});
  await page.goto(server.url + 'index.html');
  const ready = await until(() => page.evaluate(() => window.vrlgui.capture() !== null &&
                                                      window.vrlgui.panelPresents() > 0), kWait);
  assert.ok(ready, 'the configurator started and the panel showed its picture');
  return {page, context};
}

// Where the page shows its parts, in CSS pixels.
function layout(page) {
  return page.evaluate(() => {
    const box = id => {
      const e = document.getElementById(id);
      const r = e.getBoundingClientRect();
      return {left: r.left, top: r.top, width: r.width, height: r.height, shown: e.offsetParent !== null};
    };
    const root = document.documentElement;
    return {screen: box('screen'), panel: box('panel'), intro: box('intro'), status: box('status'),
            introText: document.getElementById('intro').textContent,
            scrolls: root.scrollWidth > root.clientWidth || root.scrollHeight > root.clientHeight};
  });
}

const overlaps = (a, b) => a.left < b.left + b.width && b.left < a.left + a.width &&
                           a.top < b.top + b.height && b.top < a.top + a.height;

// The first pixel of a picture (width x height RGB) that the screenshot does
// not show at box, scaled by whole pixels; skip(x, y) leaves pixels out.
function firstUnshown(shot, picture, width, height, box, skip = () => false) {
  const scale = box.width / width;
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      if (skip(x, y)) continue;
      // Every screen pixel of the picture pixel's square: the corners and the middle.
      for (const [dx, dy] of [[0, 0], [scale - 1, 0], [0, scale - 1], [scale - 1, scale - 1], [scale >> 1, scale >> 1]]) {
        const sx = Math.round(box.left) + x * scale + dx, sy = Math.round(box.top) + y * scale + dy;
        const s = 3 * (sy * shot.width + sx), p = 3 * (y * width + x);
        for (let c = 0; c < 3; c++) {
          if (shot.rgb[s + c] !== picture[p + c]) return {x, y};
        }
      }
    }
  }
  return null;
}

async function panelRgb(page) {
  const rgba = await page.$eval('#panel', c => Array.from(c.getContext('2d').getImageData(0, 0, 640, 360).data));
  const rgb = Buffer.alloc(kPanelWidth * kPanelHeight * 3);
  for (let i = 0; i < kPanelWidth * kPanelHeight; i++) for (let c = 0; c < 3; c++) rgb[3 * i + c] = rgba[4 * i + c];
  return rgb;
}

// The screenshot shows the program's picture (without the driver's pointer,
// which stands at the middle of the screen after the reset) and, when it is
// shown, the panel's, each at its scale. A canvas is brought up to date at
// the next frame, so a screenshot taken in between is taken again.
async function checkScreenshot(page, name, at, panelShown) {
  const file = join(shots, name + '.png');
  const pointer = (x, y) => x >= 158 && x < 174 && y >= 98 && y < 120;
  let wrong = null;
  await until(async () => {
    const picture = decodePng(await page.evaluate(() => window.vrlgui.capture())).rgb;
    const panel = panelShown ? await panelRgb(page) : null;
    const shot = decodeScreenshot(await page.screenshot({path: file}));
    const screen = firstUnshown(shot, picture, 320, 200, at.screen, pointer);
    if (screen) wrong = `the screen's picture differs at x=${screen.x} y=${screen.y}`;
    const unit = screen || !panelShown ? null : firstUnshown(shot, panel, kPanelWidth, kPanelHeight, at.panel);
    if (unit) wrong = `the panel's picture differs at x=${unit.x} y=${unit.y}`;
    if (screen || unit) return false;
    wrong = null;
    return true;
  }, kWait, 200);
  assert.equal(wrong, null, `${file}: ${wrong}`);
}

const cases = [
  {width: 1280, height: 900, screen: 2, panel: 1, beside: false},
  {width: 1366, height: 768, screen: 2, panel: 1, beside: true},
  {width: 1920, height: 1080, screen: 3, panel: 1, beside: true},
];

for (const c of cases) {
  test(`at ${c.width}x${c.height} the screen is at ${c.screen}, the panel at ${c.panel} ` +
       `${c.beside ? 'beside it' : 'below it'}, all on the page`, async () => {
    const {page, context} = await open(c.width, c.height);
    try {
      const at = await layout(page);
      assert.deepEqual([at.screen.width, at.screen.height], [320 * c.screen, 200 * c.screen]);
      assert.deepEqual([at.panel.width, at.panel.height], [kPanelWidth * c.panel, kPanelHeight * c.panel]);
      assert.ok(!overlaps(at.screen, at.panel), 'the panel covers nothing of the screen');
      if (c.beside) assert.ok(at.panel.left >= at.screen.left + at.screen.width, 'the panel right of the screen');
      else assert.ok(at.panel.top >= at.screen.top + at.screen.height, 'the panel below the screen');
      for (const part of ['screen', 'panel', 'intro', 'status']) {
        const b = at[part];
        assert.ok(b.left >= 0 && b.top >= 0 && b.left + b.width <= c.width && b.top + b.height <= c.height,
                  `${part} inside the window: ${JSON.stringify(b)}`);
      }
      assert.ok(!at.scrolls, 'the page fits the window');
      // One line says what the page is, and that the unit is simulated.
      assert.ok(at.intro.shown && at.intro.height < 30, `one line: ${JSON.stringify(at.intro)}`);
      assert.match(at.introText, /configurator/);
      assert.match(at.introText, /simulated unit/);
      await checkScreenshot(page, `page_${c.width}x${c.height}`, at, true);
    } finally {
      await context.close();
    }
  });
}

test('the panel can be hidden, the screen then takes the room, and the page remembers it', async () => {
  const {page, context} = await open(1280, 900);
  try {
    await page.click('#show-panel');
    let at = await layout(page);
    assert.equal(at.panel.shown, false, 'the panel is hidden');
    assert.deepEqual([at.screen.width, at.screen.height], [960, 600]);
    assert.ok(!at.scrolls, 'the page fits the window');
    await checkScreenshot(page, 'page_1280x900_no_panel', at, false);
    await page.reload();
    await until(() => page.evaluate(() => window.vrlgui.capture() !== null), kWait);
    at = await layout(page);
    assert.equal(await page.$eval('#show-panel', e => e.checked), false);
    assert.equal(at.panel.shown, false, 'still hidden after a reload');
    assert.equal(at.screen.width, 960);
    await page.click('#show-panel');
    at = await layout(page);
    assert.equal(at.panel.shown, true, 'shown again');
    assert.equal(at.screen.width, 640);
  } finally {
    await context.close();
  }
});

