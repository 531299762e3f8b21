// SPDX-License-Identifier: MIT
// The page: one terminal, in which the program picked from the list runs.
// What is typed there is edited as on a terminal in canonical mode (as
// Linux's line discipline does it for UTF-8: Backspace, Ctrl+U, Ctrl+W,
// Ctrl+V) and handed to the program a line at a time; at the key wait one key
// press ends it. The page speaks English or Spanish (index.html chooses);
// the programs speak their own Spanish in both.
'use strict';

(function () {
  const encoder = new TextEncoder();
  const byId = (id) => document.getElementById(id);
  // The programs are those that the page's list links to.
  const programs = Array.from(byId('programs').querySelectorAll('a[href^="#"]'),
                              (link) => link.hash.slice(1));

  // The page's texts that change as a program runs, in each language.
  const texts = {
    en: {
      loading: (name) => `Loading ${name}…`,
      running: (name) => `${name} is running.`,
      ended: (name, status) => (status === 0 ? `${name} has ended.`
        : `${name} has ended with status ${status}.`),
      stopped: (name) => `${name} was stopped (Ctrl+C).`,
      notLoaded: (name) => `${name} could not be loaded. Check the connection to the network,`
        + ' then press “Run it again”.',
      failed: (name) => `${name} stopped on an error. Press “Run it again” to start it anew;`
        + ' if it happens again, reload the page.',
      noWebAssembly: () => 'This browser cannot run the programs (it has no WebAssembly).'
        + ' Open the page in an up-to-date Firefox, Chrome, Edge or Safari.',
      input: 'Terminal input',
    },
    es: {
      loading: (name) => `Cargando ${name}…`,
      running: (name) => `${name} está en marcha.`,
      ended: (name, status) => (status === 0 ? `El programa ${name} terminó.`
        : `El programa ${name} terminó con el estado ${status}.`),
      stopped: (name) => `${name} se detuvo (Ctrl+C).`,
      notLoaded: (name) => `No se pudo cargar ${name}. Revisa la conexión a la red`
        + ' y pulsa «Ejecutar otra vez».',
      failed: (name) => `${name} se detuvo por un error. Pulsa «Ejecutar otra vez» para empezar`
        + ' de nuevo; si vuelve a pasar, recarga la página.',
      noWebAssembly: () => 'Este navegador no puede ejecutar los programas (no tiene WebAssembly).'
        + ' Abre la página en un Firefox, Chrome, Edge o Safari actualizado.',
      input: 'Entrada de la terminal',
    },
  };
  const words = () => texts[document.documentElement.lang] || texts.en;

  // Screen reader mode: what is written reaches assistive technology too,
  // as it comes.
  const terminal = new Terminal({
    convertEol: true, cols: 80, rows: 16, scrollback: 1000, screenReaderMode: true,
  });
  terminal.open(byId('terminal'));
  // The terminal's own field is named in the page's language, not in the
  // programs' Spanish around it.
  const nameInput = () => {
    terminal.textarea.setAttribute('aria-label', words().input);
    terminal.textarea.lang = document.documentElement.lang;
  };
  nameInput();
  // Where scrollbars take room of their own (not overlaid), the terminal's
  // scrollbar stands beside its 80 columns rather than over the last ones.
  // (Measured while the terminal shows, and again when the page is zoomed.)
  const viewport = terminal.element.querySelector('.xterm-viewport');
  const besideScrollbar = () => {
    if (viewport.offsetWidth === 0) return;
    terminal.element.style.paddingRight = `${viewport.offsetWidth - viewport.clientWidth}px`;
  };
  window.addEventListener('resize', besideScrollbar);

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
  const isControl = (character) => {
    const code = character.codePointAt(0);
    return (code < 0x20 && character !== '\t') || code === 0x7f;
  };
  const shown = (character) => {
    if (!isControl(character)) return character;
    const code = character.codePointAt(0);
    return code === 0x7f ? '^?' : '^' + String.fromCharCode(code + 0x40);
  };

  // The column after bytes written from `column`, as the line discipline
  // counts it: a tab to the next multiple of 8, a backspace one back, a
  // newline or carriage return to 0, no column for other controls or for a
  // byte that continues a UTF-8 character.
  const columnAfter = (bytes, column) => {
    for (const byte of bytes) {
      if (byte === 0x0a || byte === 0x0d) column = 0;
      else if (byte === 0x09) column = (column | 7) + 1;
      else if (byte === 0x08) column = Math.max(column - 1, 0);
      else if (byte >= 0x20 && byte !== 0x7f && (byte & 0xc0) !== 0x80) column += 1;
    }
    return column;
  };
  // A word for Ctrl+W: letters, digits and the underscore of ASCII, and a
  // character beyond ASCII whose first byte in UTF-8 Linux counts as a
  // Latin-1 letter: every one but those of U+05C0 to U+05FF (0xD7, ×).
  const inWord = (character) => /^[A-Za-z0-9_]$/.test(character)
    || (character.codePointAt(0) > 0x7f && encoder.encode(character)[0] !== 0xd7);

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
      this.output = []; // what it wrote, as it wrote it
      this.over = false;
      this.column = 0;  // the cursor's column, as the line discipline counts it
      this.lineStart = 0; // the column where the line being typed began
      this.literal = false; // whether Ctrl+V has come: the next character is no edit
      this.loading = true;  // until the program's module has started
    }

    // Writes to the terminal, keeping count of the column.
    show(bytes) {
      this.column = columnAfter(bytes, this.column);
      terminal.write(bytes);
    }

    // Takes the last character of the line back; returns the echo that
    // erases it, as the line discipline's: a tab by moving back over the
    // columns it took, a control over its two, anything else over its one.
    // (Erasing several, the echo of each is shown before the next.)
    erase() {
      const erased = this.line.pop();
      if (erased === undefined) return '';
      if (erased === '\t') {
        const start = columnAfter(encoder.encode(this.line.map(shown).join('')), this.lineStart);
        return '\b'.repeat(Math.max(this.column - start, 0));
      }
      return '\b \b'.repeat(isControl(erased) ? 2 : 1);
    }

    // What the program's module calls (see the frame's web_platform.js).
    dialogue() {
      return {
        write: (bytes) => {
          if (this.over) return;
          const copy = bytes.slice();
          this.output.push(copy);
          this.show(copy);
        },
        read: (capacity) => this.read(capacity),
        key: () => this.key(),
        ended: (status) => this.end((said) => said.ended(this.name, status)),
      };
    }

    read(capacity) {
      this.reads += 1;
      // When the frame that shows the first question has been painted.
      if (this.reads === 1) {
        requestAnimationFrame(() => requestAnimationFrame(() => {
          this.questionPainted = performance.now();
        }));
      }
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
      // Each echo is shown at once, so that the column is known for the
      // next character.
      const echo = (echoed) => this.show(encoder.encode(echoed));
      for (const character of text) {
        if (this.line.length === 0) this.lineStart = this.column;
        if (this.literal) {
          this.literal = false;
          this.line.push(character);
          echo(shown(character));
        } else if (character === '\x16') {
          // Ctrl+V: the next character goes into the line as it is, shown
          // meanwhile as ^ with the cursor on it.
          this.literal = true;
          echo('^\b');
        } else if (character === '\r' || character === '\n') {
          echo('\n');
          this.ready.push(encoder.encode(this.line.join('') + '\n'));
          this.line = [];
        } else if (character === '\x7f' || character === '\b') {
          echo(this.erase());
        } else if (character === '\x15') {
          // Ctrl+U takes back the whole line.
          while (this.line.length > 0) echo(this.erase());
        } else if (character === '\x17') {
          // Ctrl+W takes back what follows the last word, then the word.
          let seenWord = false;
          while (this.line.length > 0) {
            const last = this.line[this.line.length - 1];
            if (inWord(last)) seenWord = true;
            else if (seenWord) break;
            echo(this.erase());
          }
        } else if (character === '\x04') {
          // Ctrl+D hands on the line typed so far, or the end of input.
          this.ready.push(encoder.encode(this.line.join('')));
          this.line = [];
        } else if (character === '\x03') {
          echo('^C');
          this.end((said) => said.stopped(this.name));
          return;
        } else {
          this.line.push(character);
          echo(shown(character));
        }
      }
      this.handOn();
    }

    // What the status line says, in the page's language: the message is a
    // function of the texts of a language.
    say(message) {
      this.message = message;
      byId('status').textContent = message(words());
    }

    // The module has started the program.
    started() {
      this.loading = false;
      if (!this.over) this.say((said) => said.running(this.name));
    }

    // The program has ended (or never started): the focus goes to "Run it
    // again", so that the keyboard leaves the terminal.
    end(message) {
      if (this.over) return;
      this.over = true;
      this.say(message);
      byId('again').hidden = false;
      byId('again').focus();
    }
  }

  let session = null;
  terminal.onData((text) => { if (session) session.typed(text); });
  // Text that comes as an input event alone, with no key held down (an
  // on-screen keyboard's insertText, dictation), is typed too: xterm.js
  // takes it so only outside screen reader mode. While a key is down, xterm
  // types it from the key's own events (a key code 229 through the
  // composition that follows).
  let keyDown = false;
  const input = terminal.textarea;
  input.addEventListener('keydown', () => { keyDown = true; });
  input.addEventListener('keyup', () => { keyDown = false; });
  input.addEventListener('blur', () => { keyDown = false; });
  input.addEventListener('input', (event) => {
    if (event.inputType === 'insertText' && event.data && !keyDown && session) {
      session.typed(event.data);
    }
  });

  // The keyboard leaves the terminal with Esc, then Tab (or Shift+Tab), while
  // a program reads its answers, and with Tab once it has ended; an Esc that
  // no Tab follows is typed as it came. At the key wait Esc is a key.
  let escaped = false;
  terminal.attachCustomKeyEventHandler((event) => {
    if (event.type !== 'keydown' || ['Shift', 'Control', 'Alt', 'Meta'].includes(event.key)) {
      return true;
    }
    // Ctrl+C over a selection copies it, as elsewhere in the browser (where
    // Ctrl+Shift+C opens its inspector); with nothing selected it is typed.
    if (event.ctrlKey && !event.altKey && !event.metaKey && event.code === 'KeyC'
        && terminal.hasSelection()) {
      return false;
    }
    const reading = session && !session.over && !session.keyWaiter;
    if (event.key === 'Tab' && (escaped || !session || session.over)) {
      escaped = false;
      return false;
    }
    if (escaped) {
      escaped = false;
      if (session) session.typed('\x1b');
    }
    if (event.key === 'Escape' && reading) {
      escaped = true;
      return false;
    }
    return true;
  });

  // A program's module: the factory of NAME.js beside the page, or, in the
  // page that holds the programs inside it, the script and the WebAssembly
  // (in base64) of its two elements data-program="NAME" and
  // data-wasm="NAME". A load that failed is tried again when asked for next.
  const inside = (kind, name) => document.querySelector(`script[data-${kind}="${name}"]`);
  const loaded = {};
  const load = (name) => {
    loaded[name] = loaded[name] || new Promise((resolve, reject) => {
      const script = document.createElement('script');
      const held = inside('program', name);
      if (held) {
        script.text = held.text;
        document.body.appendChild(script);
        const wasm = atob(inside('wasm', name).text.trim());
        const wasmBinary = Uint8Array.from(wasm, (character) => character.charCodeAt(0));
        resolve((module) => window[name]({ ...module, wasmBinary }));
        return;
      }
      script.src = `${name}.js`;
      script.onload = () => resolve(window[name]);
      script.onerror = () => {
        script.remove();
        delete loaded[name];
        reject(new Error(`${name}.js could not be loaded`));
      };
      document.body.appendChild(script);
    });
    return loaded[name];
  };

  // The program's own code beside its run: a panel (code_panel.js, loaded
  // when it is first opened, or in the page that holds everything started
  // from its element data-file="code_panel.js") that is told where in what
  // the program wrote each of its waits began, and when the session ends.
  const code = {
    button: byId('code-button'),
    panel: null,
    follow(current) {
      const dialogue = current.dialogue();
      const told = () => code.panel && code.panel.update(current);
      const wait = (kind, answer) => {
        current.waits.push({ kind, at: current.output.reduce((size, part) => size + part.length, 0) });
        told();
        return answer;
      };
      current.waits = [];
      const end = current.end.bind(current);
      current.end = (message) => { end(message); told(); };
      told();
      return {
        ...dialogue,
        read: (capacity) => wait('read', dialogue.read(capacity)),
        key: () => wait('key', dialogue.key()),
        ended: (status) => { current.ended = true; dialogue.ended(status); },
      };
    },
    open() {
      if (code.panel) {
        code.panel.toggle(session, code.button);
      } else if (!code.button.dataset.loading) {
        code.button.dataset.loading = 'yes';
        const script = document.createElement('script');
        const loaded = () => { code.panel = window.codePanel; code.open(); };
        const held = inside('file', 'code_panel.js');
        if (held) {
          script.text = held.text;
          document.head.appendChild(script);
          loaded();
          return;
        }
        script.src = 'code_panel.js';
        script.onload = loaded;
        script.onerror = () => { script.remove(); delete code.button.dataset.loading; };
        document.head.appendChild(script);
      }
    },
  };
  code.button.addEventListener('click', code.open);

  // Opened from the disk, the browser fetches no program: unless it holds
  // them inside, the page says what to open or how to serve it instead.
  const fromDisk = location.protocol === 'file:' && !document.querySelector('script[data-program]');
  byId('served').hidden = !fromDisk;

  const start = (name) => {
    if (session) session.over = true;
    const current = new Session(name);
    session = current;
    terminal.reset();
    byId('title').textContent = name;
    document.title = `${name} — console-dialogues`;
    current.say((said) => said.loading(name));
    byId('again').hidden = true;
    besideScrollbar();
    terminal.focus();
    if (fromDisk) {
      current.end(() => byId('served').innerText);
      return;
    }
    if (typeof WebAssembly !== 'object') {
      current.end((said) => said.noWebAssembly());
      return;
    }
    // What went wrong is in the browser's console; the status line says
    // what to do.
    const failed = () => current.end(
      (said) => (current.loading ? said.notLoaded(name) : said.failed(name)));
    load(name)
      .then((factory) => factory({
        dialogue: code.follow(current),
        onAbort: failed,
      }))
      .then(() => current.started(), failed);
  };

  // Picked from the list, the list leaves the screen at once but stays in
  // the accessibility tree until the terminal has had a key or has lost the
  // focus. A screen reader still takes the link for focused when the
  // terminal takes the focus: were the list removed from the tree then, the
  // reader would find the terminal focused as it tidied up after the
  // removal, take the focus event that follows for no change and stay in
  // its browse mode, its keys taken as commands. (The keys go to the
  // terminal from the start.)
  const list = byId('programs');
  const leaveList = () => {
    if (!list.classList.contains('leaving')) return;
    list.classList.remove('leaving');
    list.hidden = true;
  };
  terminal.textarea.addEventListener('keydown', leaveList);
  terminal.textarea.addEventListener('blur', leaveList);

  const route = () => {
    const name = location.hash.slice(1);
    const known = programs.includes(name);
    byId('session').hidden = !known;
    if (!known) document.title = 'console-dialogues';
    if (known) {
      if (list.contains(document.activeElement)) {
        list.classList.add('leaving');
      } else {
        list.hidden = true;
      }
      start(name);
    } else {
      list.classList.remove('leaving');
      list.hidden = false;
      if (session) {
        session.over = true;
        session = null;
      }
    }
  };

  byId('again').addEventListener('click', () => start(session.name));
  window.addEventListener('hashchange', route);
  route();

  // The links to the other language switch the page in place (what runs
  // goes on), and the address keeps the choice for a reload where the
  // browser lets it change (a page opened from a file may not).
  for (const link of byId('languages').querySelectorAll('a')) {
    link.addEventListener('click', (event) => {
      event.preventDefault();
      document.documentElement.lang = link.hreflang;
      nameInput();
      if (session) session.say(session.message);
      const other = link.hreflang === 'es' ? 'en' : 'es';
      byId('languages').querySelector(`a[hreflang="${other}"]`).focus();
      try {
        history.replaceState(history.state, '', link.search + location.hash);
      } catch (error) {
        // The address stays as it was.
      }
    });
  }

  // What the page shows and does, for a program that drives the browser:
  //   screen()  a promise of the terminal's text once it has shown all that
  //             was written to it: a line each (a line that the terminal
  //             wrapped as one), with no blanks at the ends of lines;
  //   state()   the program that runs, how many reads it has begun, what it
  //             waits for ('read', 'key' or null), whether it is over, the
  //             status line, and questionPainted: when (performance.now())
  //             the frame that shows its first question was painted;
  //   output()  what the program has written, in base64;
  //   paste(text) text pasted into the terminal.
  window.dialoguePage = {
    screen: () => new Promise((resolve) => terminal.write('', resolve)).then(() => {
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
    }),
    state: () => session && {
      program: session.name,
      reads: session.reads,
      waiting: session.reader ? 'read' : session.keyWaiter ? 'key' : null,
      over: session.over,
      message: session.message ? session.message(words()) : null,
      questionPainted: session.questionPainted || null,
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
