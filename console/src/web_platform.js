// SPDX-License-Identifier: MIT
// The page's side of the frame's web platform (web.cpp), placed inside each
// program's module. The page hands the module a `dialogue` object:
//   write(bytes)     shows what the program writes (a Uint8Array, UTF-8);
//   read(capacity)   a promise of what standard input has ready, at most
//                    `capacity` bytes: one line as a terminal in canonical
//                    mode gives it, or no bytes at the end of input;
//   key()            a promise of the bytes of the next key press and what
//                    came with it; no bytes when there is no terminal;
//   ended(status)    the program has ended with this exit status.
// Under Node, with no dialogue handed over, the program runs on the
// process's standard input and output, as a program with no terminal.

Module['noInitialRun'] = true;

if (!Module['dialogue'] && typeof process == 'object' && typeof require == 'function') {
  Module['dialogue'] = (function () {
    const fs = require('fs');
    // A descriptor handed over in non-blocking mode is tried again a little
    // later, as long as it is not ready: the read awaits a timer, the write
    // (which the program does not await) sleeps.
    const pause = 5; // ms
    const later = () => new Promise((resolve) => setTimeout(resolve, pause));
    const sleep = () => Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, pause);
    const notReady = (error) => error.code === 'EAGAIN' || error.code === 'EWOULDBLOCK';
    return {
      write(bytes) {
        // A failed write is ignored, as on the other platforms; so is a
        // reader that has gone away.
        let done = 0;
        while (done < bytes.length) {
          try {
            const count = fs.writeSync(1, bytes, done, bytes.length - done);
            if (count <= 0) return;
            done += count;
          } catch (error) {
            if (!notReady(error)) return;
            sleep();
          }
        }
      },
      async read(capacity) {
        const buffer = Buffer.alloc(capacity);
        for (;;) {
          try {
            return buffer.subarray(0, fs.readSync(0, buffer, 0, capacity, null));
          } catch (error) {
            if (!notReady(error)) return buffer.subarray(0, 0);
            await later();
          }
        }
      },
      async key() { return new Uint8Array(0); },
      ended(status) { process.exitCode = status; },
    };
  })();
  // Node's own fetch cannot load a file: the module is read from beside
  // this script.
  Module['wasmBinary'] = require('fs').readFileSync(__filename.replace(/\.js$/, '.wasm'));
}

Module['onRuntimeInitialized'] = function () {
  Module['ccall']('main', 'number', ['number', 'number'], [0, 0], { async: true })
    .then((status) => Module['dialogue'].ended(status));
};
