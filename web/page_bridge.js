// The page's bridge: a bridge board (firmware/bridge) on a serial port the
// user picks (Web Serial), as the far end of the configurator's keyboard line
// in place of the simulated unit. web/page_serial_line.h is that line: it
// hands every byte the PC sends to send() and takes what the port gave with
// take(); the page (vrlgui_page.js) switches the line and says what happens.
//
// Bytes from the port wait here, up to kInMax; beyond that the page stops
// reading, so the rest waits in the port and the board holds its clock.
// Bytes for the port go out in one write per turn of the page; those the
// port has not taken count against kOutMax, beyond which a byte is lost, as a
// byte a device does not clock in. A port that closes or fails (the board
// unplugged) leaves the line with no far end: nothing waits for it, and the
// user connects it again or goes back to the simulated unit.
'use strict';
window.VrlBridge = function (changed, arrived) {
  const kInMax = 256, kOutMax = 256;
  // Errors after which the port reads on (a new readable comes): bytes lost, the port still there.
  const kReadsOn = new Set(['BreakError', 'FramingError', 'ParityError', 'BufferOverrunError']);

  let bridge = null;    // {port, state: 'on' | 'lost', why, queue, head, out, unsent, writer, reader, reading, resume}
  let problem = '';     // a port that could not be opened, until the next try
  let connecting = false;
  let connections = 0;  // ports opened so far: each one a new far end

  // Why the page cannot reach a serial port here, '' when it can.
  function unavailable() {
    if (!window.isSecureContext) return 'Connecting a bridge needs the page served over https or from localhost.';
    if (!('serial' in navigator)) return 'Connecting a bridge needs a browser with Web Serial (Chromium-based).';
    return '';
  }
  const describe = e => (e ? `${e.name}: ${e.message}` : 'it closed');

  // The port's readable, read until it ends or fails, one after the other
  // while it reads on after an error.
  async function readAll(b) {
    while (b === bridge && b.state === 'on') {
      const readable = b.port.readable;
      if (!readable) return lose(b, null);
      const reader = readable.getReader();
      b.reader = reader;
      let ended = false;
      try {
        for (;;) {
          if (b.queue.length - b.head >= kInMax) await new Promise(resume => { b.resume = resume; });
          if (b !== bridge || b.state !== 'on') break;
          const {value, done} = await reader.read();
          if (done) {
            ended = true;
            break;
          }
          if (!value || !value.length) continue;
          for (const v of value) b.queue.push(v);
          arrived();
        }
      } catch (e) {
        if (!kReadsOn.has(e.name)) return lose(b, e);
      } finally {
        b.reader = null;
        try {
          reader.releaseLock();
        } catch (e) { /* a lock already gone */ }
      }
      if (ended) return lose(b, null);
    }
  }

  // The port is gone (or the user let it go): its streams and the port are
  // closed as far as they still can be. A port closes only once its streams
  // are unlocked: the reading ends first.
  async function release(b) {
    if (b.resume) b.resume();
    try {
      if (b.reader) await b.reader.cancel();
    } catch (e) { /* already failed */ }
    await b.reading;
    try {
      b.writer.releaseLock();
    } catch (e) { /* already released */ }
    try {
      await b.port.close();
    } catch (e) { /* a port that failed may refuse */ }
  }
  function lose(b, error) {
    if (b !== bridge || b.state !== 'on') return;
    b.state = 'lost';
    b.why = describe(error);
    release(b);
    changed();
  }

  function flush(b) {
    b.flushing = false;
    if (b !== bridge || b.state !== 'on' || !b.out.length) return;
    const bytes = Uint8Array.from(b.out);
    b.out.length = 0;
    b.unsent += bytes.length;
    b.writer.write(bytes).then(() => { b.unsent -= bytes.length; }, e => lose(b, e));
  }

  return {
    unavailable,
    // 'off' (the simulated unit is on the line), 'on', 'lost'; which port
    // was opened last (1, 2, ...; 0 for none).
    state: () => (bridge ? bridge.state : 'off'),
    connection: () => (bridge ? bridge.id : 0),
    note() {
      if (problem) return problem;
      if (!bridge) return '';
      if (bridge.state === 'on') {
        return `A bridge is connected (${bridge.rate} bit/s): the configurator programs the unit on it, ` +
               'not the simulated one.';
      }
      return `The bridge's port closed (${bridge.why}): the line has no far end and the configurator's ` +
             'exchanges time out. Connect a bridge again, or go back to the simulated unit.';
    },

    // Asks the user for a port and opens it at rate; false when none was
    // opened (the user chose none, or the port would not open: note() says).
    async connect(rate) {
      if (connecting || unavailable()) return false;
      connecting = true;
      try {
        let port;
        try {
          port = await navigator.serial.requestPort();
        } catch (e) {
          // NotFoundError: the user closed the chooser without a port.
          problem = e.name === 'NotFoundError' ? '' : `No serial port to choose (${describe(e)}).`;
          changed();
          return false;
        }
        try {
          await port.open({baudRate: rate});
        } catch (e) {
          problem = `The serial port could not be opened (${describe(e)}).`;
          changed();
          return false;
        }
        problem = '';
        if (bridge) await this.disconnect(false);
        const b = {port, rate, id: ++connections, state: 'on', why: '', queue: [], head: 0, out: [], unsent: 0, flushing: false,
                   writer: port.writable.getWriter(), reader: null, reading: null, resume: null};
        bridge = b;
        if (port.addEventListener) {
          port.addEventListener('disconnect', () => lose(b, new DOMException('The device has been lost.', 'NetworkError')));
        }
        b.reading = readAll(b);
        changed();
        return true;
      } finally {
        connecting = false;
      }
    },
    // Lets the port go; the simulated unit is back on the line.
    async disconnect(tell = true) {
      const b = bridge;
      problem = '';
      bridge = null;
      if (b && b.state === 'on') {
        b.state = 'lost';
        await release(b);
      }
      if (tell) changed();
    },

    // The line's side. A byte the PC sends: 1 on its way, 0 lost (the port
    // takes nothing now), -1 no port.
    send(byte) {
      const b = bridge;
      if (!b || b.state !== 'on') return -1;
      if (b.unsent + b.out.length >= kOutMax) return 0;
      b.out.push(byte);
      if (!b.flushing) {
        b.flushing = true;
        Promise.resolve().then(() => flush(b));
      }
      return 1;
    },
    // Up to max bytes from the port into heap at at: how many, -1 once the
    // port is gone and nothing it gave is left.
    take(heap, at, max) {
      const b = bridge;
      if (!b) return -1;
      const n = Math.min(max, b.queue.length - b.head);
      for (let i = 0; i < n; i++) heap[at + i] = b.queue[b.head + i];
      b.head += n;
      // What was taken goes at once when nothing is left, else once it is
      // as long as the bound: a port that never lets the queue run dry (a
      // flood) keeps it at most twice the bound and a read long.
      if (b.head === b.queue.length) {
        b.queue.length = 0;
        b.head = 0;
      } else if (b.head >= kInMax) {
        b.queue.splice(0, b.head);
        b.head = 0;
      }
      if (b.resume && b.queue.length - b.head < kInMax) {
        const resume = b.resume;
        b.resume = null;
        resume();
      }
      return n === 0 && b.state !== 'on' ? -1 : n;
    },
    // Bytes the page holds for the line, taken or not (what its memory
    // keeps of the port's).
    held: () => (bridge ? bridge.queue.length : 0),
    // A new run takes the line: what the port gave before is not for it.
    fresh() {
      if (!bridge) return false;
      bridge.queue.length = 0;
      bridge.head = 0;
      if (bridge.resume) bridge.resume();
      bridge.resume = null;
      return true;
    },
  };
};
