// The page around the configurator (vrlgui.js, vrlgui.wasm): the canvas at a
// whole scale, the page's keys and pointer handed to the program, the unit's
// panel on a second canvas with its pointer and keys (it can be hidden), the
// program's idle sleeps, VRLGUI.CFG and the simulated unit's memory kept in
// the browser's localStorage, the PNG and settings downloads, the upload, the
// status line, another tab's save, the end of a run, and a bridge board
// connected in the simulated unit's place (web/page_bridge.js).
'use strict';
(function () {
  const kWidth = 320, kHeight = 200, kAspectHeight = 240;
  const kPanelWidth = 640, kPanelHeight = 360, kGap = 12;
  const kPanelButtons = 64;
  const kStoreKey = 'vrlgui:VRLGUI.CFG';
  const kUnitKey = 'vrlgui:unit';
  const kAspectKey = 'vrlgui:aspect';
  const kPanelKey = 'vrlgui:panel';
  const kFolder = '/vrlgui';
  const kFile = kFolder + '/VRLGUI.CFG';
  // The simulated unit's EEPROM image (web/page.cpp keeps the unit in it):
  // what it was last programmed with, carried from run to run.
  const kUnitFolder = '/unit';
  const kUnitFile = kUnitFolder + '/eeprom';
  const kUploadMax = 65536;        // far above the 256 bytes a saved file has
  const kImmediateMs = 1;          // a timer's resolution
  const kImmediateRun = 3;

  const canvas = document.getElementById('screen');
  const context = canvas.getContext('2d');
  const panel = document.getElementById('panel');
  const panelContext = panel.getContext('2d');
  const desk = document.getElementById('desk');
  const aspect = document.getElementById('aspect');
  const showPanel = document.getElementById('show-panel');
  const status = document.getElementById('status');
  const statusDownload = document.getElementById('status-download');
  const takeOther = document.getElementById('take-other');
  const endedPanel = document.getElementById('ended');
  const intro = document.getElementById('intro');
  const bridgeButton = document.getElementById('bridge');
  const simulatedButton = document.getElementById('simulated');

  let run = null;       // the program now running (an abandoned one sleeps for good)
  let captures = 0;
  // The line's far end while a bridge is connected; the page wakes the
  // program when its port gives bytes.
  const bridge = window.VrlBridge(bridgeChanged, () => {
    if (!run || !live(run)) return;
    run.module._vrl_bridge_arrived();
    wake(run);
  });

  // ---- the status line ----
  // What the browser's storage did not do, said as long as it holds (see
  // storageNote); what another tab saved, until this tab takes it, saves over
  // it or starts again with it; and the latest message, which belongs to the
  // run it speaks of: it goes when that run ends or another starts, or when a
  // later message takes its place. A message about saving goes once a save
  // has worked. Beside them, the buttons they offer.
  let otherTab = '', message = '', messageRun = null, aboutSaving = false;
  function showStatus() {
    status.textContent = [storageNote(), bridge.note(), otherTab, message].filter(t => t).join(' ');
    statusDownload.hidden = !unkept.has(kStoreKey);
    takeOther.hidden = !otherTab;
    fit();
  }
  function say(text, saving = false) {
    message = text;
    messageRun = run;
    aboutSaving = saving;
    showStatus();
  }
  function unsay() {
    if (!message) return;
    message = '';
    showStatus();
  }
  function runOver(r) {
    if (messageRun === r) unsay();
  }

  // ---- storage: bytes, one character each ----
  // A browser may refuse the page its storage outright (a privacy setting),
  // or refuse a write (the site's quota is full). What it did not keep stays
  // in the page and is what the page goes on with while it is open: the next
  // run starts with it, a download gives it, every later write tries again,
  // the status line says so and offers the download, and leaving the page
  // asks first (see beforeunload).
  let refused = null;         // the error of a storage refused outright
  let writeError = null;      // the error of the last write refused
  const unkept = new Map();   // key: the bytes the browser did not keep
  function storageNote() {
    if (refused) {
      return 'This browser keeps no storage for the page (' + refused.name + '): ' +
             'the settings last only while it is open; download them to keep them.';
    }
    if (!unkept.size) return '';
    const settings = unkept.has(kStoreKey), unit = unkept.has(kUnitKey);
    const what = [settings && 'VRLGUI.CFG', unit && 'the simulated unit\'s memory'].filter(t => t).join(' and ');
    const why = writeError.name === 'QuotaExceededError' ? 'its storage for this site is full' : 'it refused the write';
    return `The browser did not store ${what}: ${why} (${writeError.name}). ` +
           `This page keeps ${settings && unit ? 'them' : 'it'} until it is closed or reloaded` +
           (settings ? ': download VRLGUI.CFG to keep the settings.' : '.');
  }
  function bytesOf(text) {
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i) & 0xFF;
    return bytes;
  }
  function storedBytes(key) {
    if (unkept.has(key)) return Uint8Array.from(unkept.get(key));
    let text = null;
    try {
      text = localStorage.getItem(key);
    } catch (e) {
      if (!refused) {
        refused = e;
        showStatus();
      }
      return null;
    }
    return text === null ? null : bytesOf(text);
  }
  // The bytes under key; false when the browser did not keep them.
  function storeBytes(key, bytes) {
    let text = '';
    for (const b of bytes) text += String.fromCharCode(b);
    try {
      localStorage.setItem(key, text);
    } catch (e) {
      unkept.set(key, Uint8Array.from(bytes));
      writeError = e;
      showStatus();
      return false;
    }
    if (unkept.delete(key)) showStatus();
    return true;
  }
  const storedSettings = () => storedBytes(kStoreKey);
  // A save of this tab's that was kept replaces whatever another tab saved.
  function storeSettings(bytes) {
    if (!storeBytes(kStoreKey, bytes)) return false;
    if (otherTab) {
      otherTab = '';
      showStatus();
    }
    return true;
  }
  function runFile(r) {
    try {
      return r.module.FS.readFile(kFile);
    } catch (e) {
      return null;
    }
  }
  // The program's file into storage when it holds a change of this run's
  // (other bytes than r.known, what the run started with or last stored), or
  // when the browser did not keep the settings before: a run that changed
  // nothing leaves alone what another tab saved meanwhile. The bytes, or null
  // when there is none.
  function keepFile(r) {
    const bytes = runFile(r);
    if (bytes && (!sameBytes(bytes, r.known) || unkept.has(kStoreKey))) {
      storeSettings(bytes);
      r.known = bytes;
    }
    return bytes;
  }
  const sameBytes = (a, b) => !!a && !!b && a.length === b.length && a.every((v, i) => v === b[i]);
  // The unit's memory into storage, when a programming run of r changed it.
  function keepUnit(r) {
    if (!r || !r.ready) return;
    let bytes = null;
    try {
      bytes = r.module.FS.readFile(kUnitFile);
    } catch (e) {
      return;   // never programmed: nothing saved
    }
    if (sameBytes(bytes, r.unitAtStart)) return;
    storeBytes(kUnitKey, bytes);
    r.unitAtStart = bytes;
  }

  // ---- the picture ----
  // The screen at the largest whole scale that fits the window beside the
  // panel or above it (the panel at a whole scale of at least 1), or alone
  // when the panel is hidden; then the larger panel; then side by side. The
  // header and the status line take their own height, measured. Where even
  // both at 1 do not fit, the page scrolls.
  function fit() {
    const lines = aspect.checked ? kAspectHeight : kHeight;
    const main = document.querySelector('main');
    const style = getComputedStyle(main);
    const padX = parseFloat(style.paddingLeft) + parseFloat(style.paddingRight);
    const padY = parseFloat(style.paddingTop) + parseFloat(style.paddingBottom);
    const gap = parseFloat(style.rowGap) || 0;
    let chrome = padY;
    for (const e of main.children) {
      if (e === desk || e.tagName === 'SCRIPT') continue;
      chrome += e.getBoundingClientRect().height + gap;
    }
    const roomWidth = document.documentElement.clientWidth - padX;
    const roomHeight = document.documentElement.clientHeight - chrome;
    let best = {screen: 1, panel: 1, stacked: roomWidth < kWidth + kGap + kPanelWidth};
    if (!showPanel.checked) {
      best.screen = Math.max(1, Math.floor(Math.min(roomWidth / kWidth, roomHeight / lines)));
    } else {
      let bestScore = null;
      for (let p = 1; kPanelWidth * p <= roomWidth || kPanelHeight * p <= roomHeight; p++) {
        for (const stacked of [false, true]) {
          if (stacked ? kPanelWidth * p > roomWidth : kPanelHeight * p > roomHeight) continue;
          const room = stacked ? Math.min(roomWidth / kWidth, (roomHeight - kPanelHeight * p - kGap) / lines)
                               : Math.min((roomWidth - kPanelWidth * p - kGap) / kWidth, roomHeight / lines);
          const s = Math.floor(room);
          if (s < 1) continue;
          const score = [s, p, stacked ? 0 : 1];
          const first = bestScore ? score.findIndex((v, i) => v !== bestScore[i]) : 0;
          if (first >= 0 && (!bestScore || score[first] > bestScore[first])) {
            best = {screen: s, panel: p, stacked};
            bestScore = score;
          }
        }
      }
    }
    canvas.style.width = kWidth * best.screen + 'px';
    canvas.style.height = lines * best.screen + 'px';
    panel.style.width = kPanelWidth * best.panel + 'px';
    panel.style.height = kPanelHeight * best.panel + 'px';
    panel.classList.toggle('hidden', !showPanel.checked);
    desk.classList.toggle('stacked', best.stacked);
  }
  try {
    aspect.checked = localStorage.getItem(kAspectKey) === '1';
    showPanel.checked = localStorage.getItem(kPanelKey) !== '0';
  } catch (e) { /* told at the settings */ }
  // The choices last as long as the page where the browser keeps no storage.
  function remember(key, on) {
    try {
      localStorage.setItem(key, on ? '1' : '0');
    } catch (e) { /* told at the settings */ }
  }
  aspect.addEventListener('change', () => {
    remember(kAspectKey, aspect.checked);
    fit();
  });
  showPanel.addEventListener('change', () => {
    remember(kPanelKey, showPanel.checked);
    fit();
  });
  window.addEventListener('resize', fit);
  fit();

  function download(bytes, name, type) {
    const url = URL.createObjectURL(new Blob([bytes], {type}));
    const a = document.createElement('a');
    a.href = url;
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 1000);
  }

  // ---- waking the program ----
  const channel = new MessageChannel();
  const immediate = [];
  channel.port1.onmessage = () => { const f = immediate.shift(); if (f) f(); };

  function wake(r) { if (r.waker) r.waker(); }
  function live(r) { return r === run && r.ready && !r.ended; }

  // ---- one run of the program ----
  function start() {
    keepUnit(run);   // what the unit of the run before was programmed with goes on to the next
    if (run) runOver(run);
    const r = {module: null, ready: false, ended: false, code: -1, waker: null, held: new Set(), output: [],
               sleeps: 0, immediateRun: 0, before: storedSettings(), unitAtStart: null};
    r.known = r.before;   // the run's file as last stored or read: what holds no change of its own
    run = r;
    // The new run reads what another tab saved, unless it starts with
    // settings the browser did not keep.
    if (!unkept.has(kStoreKey)) otherTab = '';
    showStatus();
    endedPanel.classList.remove('shown');
    panel.style.opacity = '';
    context.fillStyle = '#000';
    context.fillRect(0, 0, kWidth, kHeight);
    panelContext.clearRect(0, 0, kPanelWidth, kPanelHeight);
    const options = {
      print: line => r.output.push(line),
      printErr: line => console.warn(line),
      preRun: [m => {
        m.FS.mkdir(kFolder);
        m.FS.chdir(kFolder);
        if (r.before) m.FS.writeFile(kFile, r.before);
        m.FS.mkdir(kUnitFolder);
        r.unitAtStart = storedBytes(kUnitKey);
        if (r.unitAtStart) m.FS.writeFile(kUnitFile, r.unitAtStart);
      }],
      onRuntimeInitialized: () => { r.ready = true; },
      vrlPresent(rgba) {
        if (r !== run) return;
        context.putImageData(new ImageData(new Uint8ClampedArray(rgba), kWidth, kHeight), 0, 0);
      },
      vrlPanelPresent(rgba) {
        if (r !== run) return;
        panelContext.putImageData(new ImageData(new Uint8ClampedArray(rgba), kPanelWidth, kPanelHeight), 0, 0);
      },
      vrlSleep(ms, wakeUp) {
        if (r !== run || r.ended || ms < 0) return;   // wakeUp never called: asleep for good
        r.sleeps++;
        let done = false, timer = 0;
        const finish = input => {
          if (done) return;
          done = true;
          clearTimeout(timer);
          r.waker = null;
          wakeUp(input ? 1 : 0);
        };
        r.waker = () => finish(true);
        // A wait shorter than a timer's resolution ends at once, but only a
        // few times in a row: the page's clock (performance.now) moves in
        // steps of 0.1 ms, so an event a moment away would otherwise be
        // waited for in hundreds of turns.
        if (ms < kImmediateMs && r.immediateRun < kImmediateRun) {
          r.immediateRun++;
          immediate.push(() => finish(false));
          channel.port2.postMessage(0);
        } else {
          r.immediateRun = 0;
          timer = setTimeout(() => finish(false), Math.max(1, Math.ceil(ms)));
        }
      },
      vrlEnded(code) { ended(r, code); },
      // The line to the bridge (web/page_serial_line.cpp).
      vrlBridged: () => (r === run && bridge.fresh() ? 1 : 0),
      vrlSerialSend: byte => (r === run ? bridge.send(byte) : -1),
      vrlSerialTake: (at, max) => (r === run ? bridge.take(r.module.HEAPU8, at, max) : -1),
      vrlUnitReset(why) {
        if (r === run) say(`The simulated unit's memory could not be read (${why}): it starts as from the factory.`);
      },
    };
    r.module = options;   // the module object is the options object itself
    createVrlgui(options);
    canvas.focus();
  }

  function summary(bytes) {
    const lines = new TextDecoder('latin1').decode(bytes).split('\r\n');
    const keys = lines.slice(0, 64).filter(l => l !== '' && l !== '0').length;
    return `key bounce ${lines[64]} ms, ${keys} of 64 buttons with a key`;
  }
  const describe = bytes => `VRLGUI.CFG, ${bytes.length} bytes: ${summary(bytes)}.`;

  function ended(r, code) {
    if (r !== run) return;
    r.ended = true;
    r.code = code;
    for (const c of r.held) r.held.delete(c);
    runOver(r);
    keepUnit(r);
    const after = keepFile(r);
    const saved = document.getElementById('saved');
    const same = sameBytes(after, r.before), inPage = unkept.has(kStoreKey);
    if (!after) saved.textContent = 'No settings saved: the defaults stay in use.';
    else if (same && inPage) saved.textContent = 'Settings unchanged, kept only in this page: ' + describe(after);
    else if (same) saved.textContent = 'Settings unchanged in this browser: ' + describe(after);
    else if (inPage) saved.textContent = 'Settings kept only in this page, not in the browser: ' + describe(after);
    else saved.textContent = 'Settings saved in this browser: ' + describe(after);
    document.getElementById('output').textContent =
        r.output.join('\n') + (code !== 0 ? `\n(exit code ${code})` : '');
    panel.style.opacity = '0.5';
    endedPanel.classList.add('shown');
  }

  // ---- input ----
  function key(r, code, down, repeat) {
    r.module.ccall('vrl_key', null, ['string', 'number', 'number'], [code, down ? 1 : 0, repeat ? 1 : 0]);
    wake(r);
  }
  canvas.addEventListener('keydown', e => {
    e.preventDefault();
    if (!live(run)) return;
    run.held.add(e.code);
    key(run, e.code, true, e.repeat);
  });
  canvas.addEventListener('keyup', e => {
    e.preventDefault();
    if (!live(run)) return;
    run.held.delete(e.code);
    key(run, e.code, false, false);
  });
  // Keys held while the focus goes are let go, as on a keyboard unplugged.
  canvas.addEventListener('blur', () => {
    if (!live(run)) return;
    for (const code of run.held) key(run, code, false, false);
    run.held.clear();
  });

  function pointer(e) {
    if (!live(run)) return;
    const box = canvas.getBoundingClientRect();
    run.module._vrl_pointer(Math.floor(e.clientX - box.left), Math.floor(e.clientY - box.top),
                            Math.round(box.width), Math.round(box.height), e.buttons);
    wake(run);
  }
  canvas.addEventListener('pointerdown', e => {
    e.preventDefault();
    canvas.focus();
    canvas.setPointerCapture(e.pointerId);
    pointer(e);
  });
  canvas.addEventListener('pointermove', pointer);
  canvas.addEventListener('pointerup', pointer);
  canvas.addEventListener('contextmenu', e => e.preventDefault());

  // ---- the unit's panel ----
  // It works the simulated unit only while that is on the line.
  const panelInUse = () => live(run) && bridge.state() === 'off';
  // Its picture's pixel under a pointer event.
  function panelAt(e) {
    const box = panel.getBoundingClientRect();
    return [Math.floor((e.clientX - box.left) * kPanelWidth / box.width),
            Math.floor((e.clientY - box.top) * kPanelHeight / box.height)];
  }
  // The left and the right button, pressed or let go (a second button of a
  // pointer comes as a pointermove with its button set).
  function panelButton(e) {
    if (e.button !== 0 && e.button !== 2) return;
    e.preventDefault();
    if (!panelInUse()) return;
    const right = e.button === 2, down = (e.buttons & (right ? 2 : 1)) !== 0;
    if (down) {
      const [x, y] = panelAt(e);
      run.module._vrl_panel_press(x, y, right ? 1 : 0);
    } else {
      run.module._vrl_panel_release(right ? 1 : 0);
    }
    wake(run);
  }
  panel.addEventListener('pointerdown', e => {
    panel.focus();
    panel.setPointerCapture(e.pointerId);
    panelButton(e);
  });
  panel.addEventListener('pointermove', panelButton);
  panel.addEventListener('pointerup', panelButton);
  panel.addEventListener('contextmenu', e => e.preventDefault());
  function panelLetGo() {
    if (!live(run)) return;
    run.module._vrl_panel_let_go();
    wake(run);
  }
  panel.addEventListener('pointercancel', panelLetGo);
  panel.addEventListener('blur', panelLetGo);

  // The panel's keys, in the order web/page.cpp takes them.
  const kPanelKeys = {Tab: 0, ArrowLeft: 2, ArrowRight: 3, ArrowUp: 4, ArrowDown: 5, Space: 6};
  const kBackTab = 1, kSpace = 6;
  panel.addEventListener('keydown', e => {
    if (!panelInUse()) return;
    let k = kPanelKeys[e.code];
    if (k === undefined) return;
    if (k === 0 && e.shiftKey) k = kBackTab;
    // Tab past the last button, or Shift+Tab before the first, leaves the
    // panel as it leaves any other control.
    const focus = run.module._vrl_panel_focus();
    if ((k === 0 && focus === kPanelButtons) || (k === kBackTab && focus <= 1)) return;
    e.preventDefault();
    if (k === kSpace && e.repeat) return;
    run.module._vrl_panel_key(k, 1);
    wake(run);
  });
  panel.addEventListener('keyup', e => {
    if (e.code !== 'Space' || !panelInUse()) return;
    e.preventDefault();
    run.module._vrl_panel_key(kSpace, 0);
    wake(run);
  });

  // ---- buttons ----
  function capture() {
    if (!run || !run.ready) return null;
    const m = run.module;
    const at = m._vrl_capture();
    return m.HEAPU8.slice(at, at + m._vrl_capture_size());
  }
  document.getElementById('capture').addEventListener('click', () => {
    const png = capture();
    if (!png) return;
    download(png, `vrlgui_${String(captures++).padStart(3, '0')}.png`, 'image/png');
  });

  // This tab's settings, the ones its screen shows: a running program saves
  // them first, as Exit would, and a change of its own goes into storage.
  function currentSettings() {
    let bytes = null;
    if (run && run.ready) {
      if (live(run)) {
        const saved = run.module._vrl_keep_settings(1);
        if (saved < 0) {
          say('Unable to save VRLGUI.CFG.', true);
          return null;
        }
        if (saved === 2) run.known = runFile(run);   // settings unchanged, only written out: nothing to store
      }
      bytes = keepFile(run);
    } else if (run) {
      bytes = run.before;
    }
    if (!bytes) say('No VRLGUI.CFG saved yet.', true);
    else if (aboutSaving) unsay();
    return bytes;
  }
  let downloaded = null;   // the settings last downloaded
  function downloadSettings() {
    const bytes = currentSettings();
    if (!bytes) return;
    download(bytes, 'VRLGUI.CFG', 'application/octet-stream');
    downloaded = bytes;
  }
  document.getElementById('download').addEventListener('click', downloadSettings);
  statusDownload.addEventListener('click', downloadSettings);

  document.getElementById('upload').addEventListener('change', async e => {
    const file = e.target.files[0];
    e.target.value = '';
    if (!file) return;
    if (file.size > kUploadMax) {
      say(`${file.name} is too big for a VRLGUI.CFG (${file.size} bytes).`);
      return;
    }
    storeSettings(new Uint8Array(await file.arrayBuffer()));
    start();
    say(`${file.name} uploaded: the configurator starts again with it; ` +
        'the unit keeps what it was programmed with.');
  });

  document.getElementById('again').addEventListener('click', start);

  // ---- the bridge ----
  // Connecting one puts the line of the running configurator (and of every
  // run after it) on the bridge's port; the simulated unit is unplugged and
  // its panel shown as not in use. A port that goes away leaves the line
  // without a far end until the user connects again or takes the simulated
  // unit back: the page does not put it back by itself, which would let a
  // programming meant for the real unit land in the simulated one.
  const kIntro = intro.textContent;
  let lineOn = 0;   // the port the line was last plugged into (bridge.connection()), 0: the simulated unit
  function bridgeChanged() {
    const state = bridge.state();
    // A port that went keeps the line until another is opened or the user goes back.
    const to = state === 'off' ? 0 : bridge.connection();
    if (to !== lineOn) {
      if (run && live(run)) {
        run.module._vrl_bridge(to ? 1 : 0);
        wake(run);
      }
      lineOn = to;
    }
    const why = bridge.unavailable();
    bridgeButton.disabled = !!why;
    bridgeButton.title = why;
    document.getElementById('bridge-note').textContent = why;
    bridgeButton.textContent = state === 'off' ? 'Connect a bridge' : 'Connect another bridge';
    bridgeButton.hidden = state === 'on';
    simulatedButton.hidden = state === 'off';
    document.getElementById('panelbox').classList.toggle('unused', state !== 'off');
    intro.textContent = state === 'off' ? kIntro :
        'VRLGUI, the Vorrel unit\'s configurator, running in this page; its line goes to a bridge board on a serial port.';
    showStatus();
  }
  bridgeButton.addEventListener('click', () => {
    if (!run || !run.ready) return;
    bridge.connect(run.module._vrl_bridge_rate());
  });
  simulatedButton.addEventListener('click', () => bridge.disconnect());
  bridgeChanged();

  // Another tab of the page saved VRLGUI.CFG (the browser tells the others
  // with a storage event). This tab goes on with its own settings, as a
  // program that has read its file does: taking the other's means starting
  // the configurator again with them, and a change of this run's not yet
  // saved would go, so that is for the user to choose. The page says what the
  // other tab saved, and offers it; this tab's next save replaces it.
  window.addEventListener('storage', e => {
    if (e.key !== kStoreKey || e.newValue === null) return;
    const bytes = bytesOf(e.newValue);
    otherTab = run && sameBytes(bytes, run.known) ? '' :
        `Another tab saved VRLGUI.CFG (${summary(bytes)}): this tab goes on with its own settings, ` +
        'and its next save replaces those.';
    showStatus();
  });
  takeOther.addEventListener('click', () => {
    unkept.delete(kStoreKey);
    start();
  });

  // Leaving loses settings the browser did not keep: the page first stores
  // what the program changed (as pagehide does, so a write that works now
  // keeps them), then has the browser ask before leaving while the settings
  // are kept nowhere but here, not even as downloaded.
  window.addEventListener('beforeunload', e => {
    if (live(run) && run.module._vrl_keep_settings(0) > 0) keepFile(run);
    const bytes = unkept.get(kStoreKey);
    if (bytes && !sameBytes(bytes, downloaded)) e.preventDefault();
  });

  // A page going away keeps changed settings, as a closed window does, and
  // the unit what it was programmed with.
  window.addEventListener('pagehide', () => {
    if (live(run) && run.module._vrl_keep_settings(0) !== 0) keepFile(run);
    keepUnit(run);
  });

  // For tests and the curious: the state of the run and the exact picture.
  window.vrlgui = {
    state: () => ({ready: !!(run && run.ready), ended: !!(run && run.ended), code: run ? run.code : -1}),
    sleeps: () => (run ? run.sleeps : 0),
    // Where the line goes: 'off' (the simulated unit), 'on' (a bridge), 'lost' (a bridge gone).
    line: () => bridge.state(),
    panelPresents: () => (live(run) ? run.module._vrl_panel_presents() : 0),
    capture: () => { const png = capture(); return png ? Array.from(png) : null; },
    // The settings the next run starts with.
    settings: () => { const b = storedSettings(); return b ? Array.from(b) : null; },
    // What the simulated unit holds now: its key bounce and the key numbers of buttons 1..64.
    unit: () => {
      if (!run || !run.ready) return null;
      const m = run.module, keys = [];
      for (let b = 1; b <= kPanelButtons; b++) keys.push(m._vrl_unit_key(b));
      return {bounce: m._vrl_unit_bounce(), keys};
    },
  };

  start();
})();
