// SPDX-License-Identifier: MIT
// The program's own code beside its run: its main.cpp, a line an element
// (data-line="N", from 1), on which the lines that have run carry data-ran
// and the line where the program waits now carries aria-current="step".
//
// The page sees what the program writes and when it waits (for an answer or
// for the key). The programs are straight-line code whose texts are
// literals at the calls that write them, so the one way through main.cpp
// that writes exactly that, waiting where it waited, is the way the program
// went: its statements and the conditions that it tested are the lines that
// have run, as gcov counts them (a declaration with an initializer on the
// line of its initializer, an `if` on the line of its condition, the
// function on the line of its name).
//
// Loaded by the page when the panel is first opened; the page hands it each
// session (its name, what it wrote, its waits, whether it is over). It
// fetches its files from the site, or, in the page that holds everything,
// takes each from the page's element data-file="PATH".
'use strict';

(function () {
  const held = (file) => document.querySelector(`script[data-file="${file}"]`);

  // --- main.cpp, read as a tree of statements -----------------------------

  // The tokens of C++ source, each with its line; comments and preprocessor
  // lines left out, string literals decoded into their bytes (as the code
  // points 0 to 255).
  // A name or a number, or an operator of one or two characters.
  const WORD = /^(?:[A-Za-z_0-9.]+|::|[=!<>]=|&&|\|\||->|[^\s])/;
  const tokenize = (source) => {
    const tokens = [];
    let line = 1;
    let at = 0;
    const escapes = {
      n: '\n', t: '\t', r: '\r', 0: '\0', '\\': '\\', '"': '"', "'": "'", '?': '?',
    };
    while (at < source.length) {
      const character = source[at];
      if (character === '\n') {
        line += 1;
        at += 1;
      } else if (/\s/.test(character)) {
        at += 1;
      } else if (source.startsWith('//', at) || character === '#') {
        at = source.indexOf('\n', at);
        if (at < 0) at = source.length;
      } else if (source.startsWith('/*', at)) {
        const end = source.indexOf('*/', at + 2);
        const stop = end < 0 ? source.length : end + 2;
        line += source.slice(at, stop).split('\n').length - 1;
        at = stop;
      } else if (character === '"' || character === "'") {
        let text = '';
        at += 1;
        while (at < source.length && source[at] !== character) {
          if (source[at] !== '\\') {
            text += source[at];
            at += 1;
            continue;
          }
          const octal = /^[0-7]{1,3}/.exec(source.slice(at + 1, at + 4));
          const hex = /^x([0-9A-Fa-f]+)/.exec(source.slice(at + 1));
          if (octal) {
            text += String.fromCharCode(parseInt(octal[0], 8));
            at += 1 + octal[0].length;
          } else if (hex) {
            text += String.fromCharCode(parseInt(hex[1], 16));
            at += 1 + hex[0].length;
          } else {
            text += escapes[source[at + 1]] ?? source[at + 1];
            at += 2;
          }
        }
        at += 1;
        tokens.push({ kind: character === '"' ? 'string' : 'character', text, line });
      } else {
        const word = WORD.exec(source.slice(at, at + 64))[0];
        tokens.push({ kind: 'word', text: word, line });
        at += word.length;
      }
    }
    return tokens;
  };

  const opening = { '(': ')', '[': ']', '{': '}' };

  // The statements of main(): a block is a list of nodes, each
  //   { kind: 'do', line, call }    a statement (call: the frame's function
  //                                 that it calls, or none), `return` too;
  //   { kind: 'if', line, then, otherwise }   a condition and its blocks.
  const parse = (source) => {
    const tokens = tokenize(source);
    let at = tokens.findIndex((token, i) => token.text === 'main' && tokens[i + 1]?.text === '(');
    if (at < 0) throw new Error('no main()');
    const mainLine = tokens[at].line;
    const fail = (what) => { throw new Error(`${what} at line ${tokens[at]?.line}`); };
    const expect = (text) => {
      if (tokens[at]?.text !== text) fail(`no ${text}`);
      at += 1;
    };
    // Up to the token that closes what `at` opens, or to `stop` outside any
    // brackets; returns the tokens before it.
    const until = (stop) => {
      const start = at;
      const open = [];
      while (at < tokens.length) {
        const text = tokens[at].kind === 'word' ? tokens[at].text : '';
        if (open.length === 0 && text === stop) return tokens.slice(start, at);
        if (opening[text]) open.push(opening[text]);
        else if (text === open[open.length - 1]) open.pop();
        at += 1;
      }
      return fail(`no ${stop}`);
    };
    const statement = () => {
      const token = tokens[at];
      if (token.text === '{') {
        at += 1;
        return block();
      }
      if (token.text === 'if') {
        at += 1;
        expect('(');
        const condition = until(')');
        at += 1;
        const node = { kind: 'if', line: condition[0].line, then: statement(), otherwise: [] };
        if (tokens[at]?.text === 'else') {
          at += 1;
          node.otherwise = statement();
        }
        return [node];
      }
      const words = until(';');
      at += 1;
      const assigned = words.findIndex((word) => word.kind === 'word' && word.text === '=');
      const line = (assigned >= 0 ? words[assigned + 1] : words[0]).line;
      const called = words.findIndex(
        (word, i) => word.text === 'console' && words[i + 1]?.text === '::');
      const call = called < 0 ? null : {
        name: words[called + 2].text,
        // The first argument: a text (its literals joined), or a variable.
        text: words.slice(called + 4).filter((word) => word.kind === 'string')
          .map((word) => word.text).join(''),
        argument: words[called + 4]?.text,
      };
      return [{ kind: words[0].text === 'return' ? 'return' : 'do', line, call }];
    };
    const block = () => {
      const nodes = [];
      while (tokens[at] && tokens[at].text !== '}') nodes.push(...statement());
      expect('}');
      return nodes;
    };
    at += 1;
    expect('(');
    expect(')');
    expect('{');
    return { line: mainLine, body: block() };
  };

  // --- the way through it that the run went ---------------------------------

  const NUMBER = /^-?(?:inf|nan|[0-9]+(?:\.[0-9]*)?(?:e[-+][0-9]+)?)$/;

  // What each of the frame's functions that write may have written: given
  // the call, the output, a position in it and what each name variable
  // holds once it has been written, the lengths of output from there.
  const writers = {
    write: (call, output, at) => (output.startsWith(call.text, at) ? [call.text.length] : []),
    end_line: (call, output, at) => (output[at] === '\n' ? [1] : []),
    report_not_a_number: (call, output, at) => {
      // The frame's own text.
      const text = 'El valor introducido no es un numero\n';
      return output.startsWith(text, at) ? [text.length] : [];
    },
    write_integer: (call, output, at) => numbers(output, at),
    write_float: (call, output, at) => numbers(output, at),
    write_name: (call, output, at, names) => {
      const known = names[call.argument];
      if (known !== undefined) return output.startsWith(known, at) ? [known.length] : [];
      // A name read from a line holds no newline.
      const end = output.indexOf('\n', at);
      const lengths = [];
      for (let length = (end < 0 ? output.length : end) - at; length >= 0; --length) {
        lengths.push(length);
      }
      return lengths;
    },
  };
  const numbers = (output, at) => {
    const lengths = [];
    for (let length = Math.min(32, output.length - at); length > 0; --length) {
      if (NUMBER.test(output.slice(at, at + length))) lengths.push(length);
    }
    return lengths;
  };
  const reads = ['read_integer', 'read_float', 'read_name_line'];

  // The way through `program` that wrote `output` and waited at `waits`
  // (each { kind: 'read' | 'key', at: the length of output then }): the
  // lines that ran, in order, and the line of the last wait where `ended`
  // is false (the run so far), or the whole run where it is true. Null
  // where no way fits.
  const follow = (program, output, waits, ended) => {
    const ran = [program.line];
    const names = {};
    let current = null;
    // Each step takes the position (in output and in waits) and what comes
    // after it (a function of the position that is true once the rest fits).
    const done = (at, wait) => at === output.length && wait === waits.length;
    const nodes = (list, index, at, wait, next) => {
      if (index === list.length) return next(at, wait);
      const node = list[index];
      const rest = (at2, wait2) => nodes(list, index + 1, at2, wait2, next);
      ran.push(node.line);
      const tried = (() => {
        if (node.kind === 'if') {
          return nodes(node.then, 0, at, wait, rest) || nodes(node.otherwise, 0, at, wait, rest);
        }
        if (node.kind === 'return') return ended && done(at, wait);
        return call(node, at, wait, rest);
      })();
      if (!tried) ran.pop();
      return tried;
    };
    const call = (node, at, wait, rest) => {
      const what = node.call;
      if (!what) return rest(at, wait);
      // What is written before a wait is all out when the program waits.
      const before = wait < waits.length ? waits[wait].at : output.length;
      if (reads.includes(what.name) || what.name === 'wait_for_key') {
        const kind = what.name === 'wait_for_key' ? 'key' : 'read';
        let most = wait;
        while (most < waits.length && waits[most].kind === kind && waits[most].at === at) most += 1;
        // The key wait always waits; a read waits as often as it finds
        // nothing left to read (none at all, some of it typed ahead).
        for (let count = most; count >= (kind === 'key' ? wait + 1 : wait); --count) {
          if (!ended && count === waits.length && count > wait && at === output.length) {
            current = node.line;
            return true;
          }
          if (rest(at, count)) return true;
        }
        return false;
      }
      const writer = writers[what.name];
      if (!writer) throw new Error(`console::${what.name} is not known here`);
      for (const length of writer(what, output, at, names)) {
        if (at + length > before) continue;
        const named = what.name === 'write_name' && names[what.argument] === undefined;
        if (named) names[what.argument] = output.slice(at, at + length);
        if (rest(at + length, wait)) return true;
        if (named) delete names[what.argument];
      }
      return false;
    };
    if (!nodes(program.body, 0, 0, 0, () => false)) return null;
    return { ran, current };
  };

  // --- the panel ------------------------------------------------------------

  const TEXTS = {
    en: {
      heading: (name) => `${name}/main.cpp`,
      legend: 'Lines that have run are marked with a bar; '
        + 'the line where the program waits is highlighted.',
      read: (line) => `Line ${line}: the program waits for an answer.`,
      key: (line) => `Line ${line}: the program waits for a key.`,
      failed: 'The code could not be loaded: close the panel and open it again to try again.',
      colours: ['Colours by ', ', under the MIT licence.'],
    },
    es: {
      heading: (name) => `${name}/main.cpp`,
      legend: 'Las líneas que se han ejecutado llevan una barra; '
        + 'la línea donde el programa espera está resaltada.',
      read: (line) => `Línea ${line}: el programa espera una respuesta.`,
      key: (line) => `Línea ${line}: el programa espera una tecla.`,
      failed: 'No se pudo cargar el código: '
        + 'cierre el panel y ábralo de nuevo para volver a intentarlo.',
      colours: ['Colores de ', ', bajo la licencia MIT.'],
    },
  };
  const texts = () => (/^es\b/.test(document.documentElement.lang) ? TEXTS.es : TEXTS.en);

  const panel = document.createElement('section');
  panel.id = 'code';
  panel.hidden = true;
  panel.innerHTML = '<h3 id="code-heading"></h3><p class="code-legend"></p>' +
    '<div class="code-lines" tabindex="0" role="region" aria-labelledby="code-heading">' +
    '<pre><code></code></pre></div>' +
    '<p class="code-now" aria-live="polite"></p>' +
    '<p class="code-colours"><span></span><a href="prism/LICENSE">Prism</a><span></span></p>';
  const heading = panel.querySelector('h3');
  const legend = panel.querySelector('.code-legend');
  const scroller = panel.querySelector('.code-lines');
  const code = panel.querySelector('code');
  const now = panel.querySelector('.code-now');
  const credit = panel.querySelectorAll('.code-colours span');
  document.getElementById('session').appendChild(panel);

  // The colours of the code, once Prism's core and its C++ grammar have
  // come (in that order), a line at a time: no token of these programs
  // spans two lines. Without them the code is shown plain.
  window.Prism = window.Prism || { manual: true };
  const colours = new Promise((resolve) => {
    let script = null;
    const parts = ['core', 'clike', 'c', 'cpp'].map((part) => `prism/prism-${part}.min.js`);
    if (parts.every(held)) {
      for (const part of parts) {
        script = document.createElement('script');
        script.text = held(part).text;
        document.head.appendChild(script);
      }
      resolve(window.Prism);
      return;
    }
    for (const part of parts) {
      script = document.createElement('script');
      script.src = part;
      script.async = false;
      document.head.appendChild(script);
    }
    script.onload = () => resolve(window.Prism);
    script.onerror = () => resolve(null);
  });

  const sources = {};
  const source = (name) => {
    const file = `code/${name}/main.cpp`;
    const fetched = () => (held(file) ? Promise.resolve(held(file).text)
      : fetch(file).then((response) => {
        if (!response.ok) throw new Error(`${file}: ${response.status}`);
        return response.text();
      }));
    sources[name] = sources[name] || fetched().then((text) => ({ text, program: parse(text) }));
    sources[name].catch(() => { delete sources[name]; });
    return sources[name];
  };

  let shown = null; // the program whose code is in the panel
  let lines = [];
  let session = null;

  const label = () => {
    const words = texts();
    legend.textContent = words.legend;
    credit.forEach((part, index) => { part.textContent = words.colours[index]; });
    if (shown) heading.textContent = words.heading(shown.name);
  };

  const decoder = new TextDecoder();
  const mark = () => {
    if (!shown || !session || session.name !== shown.name) return;
    const bytes = new Uint8Array(session.output.reduce((size, part) => size + part.length, 0));
    let at = 0;
    for (const part of session.output) {
      bytes.set(part, at);
      at += part.length;
    }
    // (A program still loading, or never started, has no waits yet.)
    const waited = session.waits || [];
    // What came after the key is its echo.
    const key = waited.find((wait) => wait.kind === 'key');
    const end = key ? key.at : bytes.length;
    const waits = waited.map((wait) => ({
      kind: wait.kind, at: decoder.decode(bytes.subarray(0, wait.at)).length,
    }));
    const output = decoder.decode(bytes.subarray(0, end));
    const ended = session.over && session.ended;
    const way = waits.length === 0 && !ended ? { ran: [], current: null }
      : follow(shown.program, output, waits, ended);
    if (!way) {
      console.warn(`${shown.name}: no way through main.cpp writes what the program wrote`);
      return;
    }
    const ran = new Set(way.ran);
    const current = session.over ? null : way.current;
    for (const [index, element] of lines.entries()) {
      element.toggleAttribute('data-ran', ran.has(index + 1));
      if (index + 1 === current) element.setAttribute('aria-current', 'step');
      else element.removeAttribute('aria-current');
    }
    if (current) {
      const element = lines[current - 1];
      // Into view inside the panel alone: the page stays where it is.
      const line = element.getBoundingClientRect();
      const box = scroller.getBoundingClientRect();
      scroller.scrollTop += line.top - box.top - (scroller.clientHeight - line.height) / 2;
      const lastWait = waited[waited.length - 1];
      now.textContent = texts()[lastWait.kind](current);
    } else {
      now.textContent = '';
    }
  };

  const show = (name) => {
    if (shown && shown.name === name) return Promise.resolve();
    return source(name).then((loaded) => {
      // Another program may have been picked while this one's code came.
      if (!session || session.name !== name) return;
      shown = { name, program: loaded.program };
      code.textContent = '';
      lines = loaded.text.replace(/\n$/, '').split('\n').map((text, index) => {
        const element = document.createElement('span');
        element.dataset.line = String(index + 1);
        element.textContent = text;
        code.append(element, '\n');
        return element;
      });
      label();
      mark();
      colours.then((prism) => {
        if (!prism) return;
        for (const element of lines) {
          element.innerHTML = prism.highlight(element.textContent, prism.languages.cpp, 'cpp');
        }
      });
    }, (error) => {
      console.warn(String(error));
      shown = null;
      code.textContent = '';
      heading.textContent = '';
      now.textContent = texts().failed;
    });
  };

  new MutationObserver(label).observe(document.documentElement,
    { attributes: true, attributeFilter: ['lang'] });
  label();

  // The panel's style sheet, before it is first shown.
  const styled = new Promise((resolve) => {
    if (held('code_panel.css')) {
      const style = document.createElement('style');
      style.textContent = held('code_panel.css').text;
      document.head.appendChild(style);
      resolve();
      return;
    }
    const style = document.createElement('link');
    style.rel = 'stylesheet';
    style.href = 'code_panel.css';
    style.onload = style.onerror = resolve;
    document.head.appendChild(style);
  });
  let open = false;

  window.codePanel = {
    // Opens or closes the panel, which the button shows.
    toggle(current, button) {
      open = !open;
      button.setAttribute('aria-controls', panel.id);
      button.setAttribute('aria-expanded', String(open));
      styled.then(() => {
        panel.hidden = !open;
        document.body.classList.toggle('code-open', open);
        this.update(current);
      });
    },
    // The session has written, waited or ended.
    update(current) {
      session = current;
      if (panel.hidden || !current) return;
      show(current.name).then(mark);
    },
  };
})();
