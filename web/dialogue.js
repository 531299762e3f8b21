// SPDX-License-Identifier: MIT
// The page: one terminal, in which the program picked from the list runs.
// What is typed there is edited as on a terminal in canonical mode and handed
// to the program a line at a time; at the key wait one key press ends it.
'use strict';

(function () {
  const programs = ['payslip', 'elemenu', 'monthyear', 'agestage', 'railtrip', 'degclass'];
  const encoder = new TextEncoder();
  const byId = (id) => document.getElementById(id);

  const terminal = new Terminal({ convertEol: true, cols: 80, rows: 16, scrollback: 1000 });
  terminal.open(byId('terminal'));

  const concat = (parts) => {
    const whole = new Uint8Array(parts.reduce((size, part) => size + part.length, 0));
    let at = 0;
    for (const part of parts) {
      whole.set(part, at);
      at += part.length;
    }
    return whole;
  };

  // How a terminal shows a typed character: a control as ^ and a letter
  // (Esc as ^[), anything else as it is.
  const shown = (character) => {
    const code = character.codePointAt(0);
    if (code < 0x20 && character !== '\t') return '^' + String.fromCharCode(code + 0x40);
    if (code === 0x7f) return '^?';
    return character;
  };

  // One run of one program.
  class Session {
    constructor(name) {
      this.name = name;
      this.line = [];   // the characters of the line being typed
      this.ready = [];  // what the program has still to read: lines, and an
                        // empty piece for each end of input (Ctrl+D)
      this.reader = null;
      this.keyWaiter = null;
      this.reads = 0;   // how many reads the program has begun
      this.output = []; // what it wrote, for the page's tests
      this.over = false;
    }

    // What the program's module calls (see the frame's web_platform.js).
    dialogue() {
      return {
        write: (bytes) => {
          if (this.over) return;
          const copy = bytes.slice();
          this.output.push(copy);
          terminal.write(copy);
        },
        read: (capacity) => this.read(capacity),
        key: () => this.key(),
        ended: (status) => this.end(`${this.name} ended with status ${status}.`),
      };
    }

    read(capacity) {
      this.reads += 1;
      // For the benchmark: the time from the page's start to the first
      // question.
      if (this.reads === 1) this.firstRead = performance.now();
      return new Promise((resolve) => {
        this.reader = { capacity, resolve };
        this.handOn();
      });
    }

    handOn() {
      if (!this.reader || this.ready.length === 0) return;
      const { capacity, resolve } = this.reader;
      this.reader = null;
      const first = this.ready[0];
      if (first.length <= capacity) {
        this.ready.shift();
        resolve(first);
      } else {
        this.ready[0] = first.subarray(capacity);
        resolve(first.subarray(0, capacity));
      }
    }

    // The key: what was typed and not yet read, as a terminal in raw mode
    // hands it on, or else the next key press.
    key() {
      const pending = concat([...this.ready, encoder.encode(this.line.join(''))]);
      this.ready = [];
      this.line = [];
      if (pending.length > 0) return Promise.resolve(pending);
      return new Promise((resolve) => { this.keyWaiter = resolve; });
    }

    typed(text) {
      if (this.over) return;
      if (this.keyWaiter) {
        const resolve = this.keyWaiter;
        this.keyWaiter = null;
        resolve(encoder.encode(text));
        return;
      }
      let echo = '';
      for (const character of text) {
        if (character === '\r' || character === '\n') {
          echo += '\n';
          this.ready.push(encoder.encode(this.line.join('') + '\n'));
          this.line = [];
        } else if (character === '\x7f' || character === '\b') {
          const erased = this.line.pop();
          if (erased !== undefined) echo += '\b \b'.repeat(shown(erased).length);
        } else if (character === '\x04') {
          // Ctrl+D hands on the line typed so far, or the end of input.
          this.ready.push(encoder.encode(this.line.join('')));
          this.line = [];
        } else if (character === '\x03') {
          terminal.write(echo + '^C');
          this.end(`${this.name} was stopped (Ctrl+C).`);
          return;
        } else {
          this.line.push(character);
          echo += shown(character);
        }
      }
      terminal.write(echo);
      this.handOn();
    }

    end(message) {
      if (this.over) return;
      this.over = true;
      this.message = message;
      byId('status').textContent = message;
      byId('after').hidden = false;
    }
  }

  let session = null;
  terminal.onData((text) => { if (session) session.typed(text); });

  const loaded = {};
  const load = (name) => {
    loaded[name] = loaded[name] || new Promise((resolve, reject) => {
      const script = document.createElement('script');
      script.src = `${name}.js`;
      script.onload = () => resolve(window[name]);
      script.onerror = () => reject(new Error(`${name}.js could not be loaded`));
      document.body.appendChild(script);
    });
    return loaded[name];
  };

  // Opened from the disk, the browser fetches no program: the page says how
  // to serve it instead.
  const fromDisk = location.protocol === 'file:';
  byId('served').hidden = !fromDisk;

  const start = (name) => {
    if (session) session.over = true;
    const current = new Session(name);
    session = current;
    terminal.reset();
    byId('title').textContent = name;
    byId('status').textContent = `${name} is running.`;
    byId('after').hidden = true;
    terminal.focus();
    if (fromDisk) {
      current.end(byId('served').textContent);
      return;
    }
    load(name)
      .then((factory) => factory({
        dialogue: current.dialogue(),
        onAbort: (what) => current.end(`${name} failed: ${what}`),
      }))
      .catch((error) => current.end(String(error)));
  };

  const route = () => {
    const name = location.hash.slice(1);
    const known = programs.includes(name);
    byId('programs').hidden = known;
    byId('session').hidden = !known;
    if (known) {
      start(name);
    } else if (session) {
      session.over = true;
      session = null;
    }
  };

  byId('again').addEventListener('click', () => start(session.name));
  window.addEventListener('hashchange', route);
  route();

  // For the page's tests: the terminal's text, a line each (a line that the
  // terminal wrapped as one), and what the program is doing.
  window.dialoguePage = {
    screen: () => {
      const buffer = terminal.buffer.active;
      const lines = [];
      for (let i = 0; i < buffer.length; ++i) {
        const line = buffer.getLine(i);
        const text = line.translateToString();
        if (line.isWrapped && lines.length > 0) {
          lines[lines.length - 1] += text;
        } else {
          lines.push(text);
        }
      }
      for (let i = 0; i < lines.length; ++i) lines[i] = lines[i].replace(/ +$/, '');
      while (lines.length > 0 && lines[lines.length - 1] === '') lines.pop();
      return lines.join('\n');
    },
    state: () => session && {
      program: session.name,
      reads: session.reads,
      waiting: session.reader ? 'read' : session.keyWaiter ? 'key' : null,
      over: session.over,
      message: session.message || null,
      firstRead: session.firstRead || null,
    },
    output: () => {
      const bytes = concat(session ? session.output : []);
      let text = '';
      for (let i = 0; i < bytes.length; i += 8192) {
        text += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
      }
      return btoa(text);
    },
    paste: (text) => terminal.paste(text),
  };
})();
