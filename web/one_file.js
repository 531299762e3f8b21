// SPDX-License-Identifier: MIT
// Makes the page that holds everything in one file, from the built site:
//   node one_file.js OUTPUT SITE WIDGET_LICENCE PRISM_LICENCE LICENCE PROGRAM...
// index.html with its own style sheets and scripts inlined, no preloads,
// and each program's module as a script of type text/plain (data-program) with
// its WebAssembly in base64 beside it (data-wasm), which the page starts
// when the program is picked; the code panel's files, which it fetches from
// the site when it is first opened, as scripts of type text/plain too
// (data-file="PATH", the text as it is). The same site makes the same bytes.
'use strict';

const fs = require('fs');
const path = require('path');

const [output, site, widgetLicence, prismLicence, licence, ...programs] = process.argv.slice(2);
const read = (file) => fs.readFileSync(path.join(site, file), 'utf8');

// What stands inside a script or style element must not end it early, nor
// begin the state where the parser looks for a comment's end.
const inlined = (text, where) => {
  if (/<\/(script|style)|<!--/i.test(text)) {
    throw new Error(`${where} holds </script, </style or <!--: it cannot be inlined`);
  }
  return text;
};

let page = read('index.html');
const replace = (from, to) => {
  if (page.split(from).length !== 2) throw new Error(`index.html has no single ${from}`);
  page = page.replace(from, () => to);
};

// The preloads ask for files that stand beside index.html only.
const preload = /<script id="preload">[\s\S]*?<\/script>\n/;
if (!preload.test(page)) throw new Error('index.html has no <script id="preload">');
page = page.replace(preload, '');

// Every style sheet and script of the site's own, inlined.
page = page.replace(/<link rel="stylesheet" href="([^":]+)">/g,
                    (_, sheet) => `<style>\n${inlined(read(sheet), sheet)}</style>`);
page = page.replace(/<script src="([^":]+)"><\/script>/g,
                    (_, script) => `<script>\n${inlined(read(script), script)}</script>`);

// The programs, at the start of the body, before the page's scripts.
const modules = programs.map((name) => [
  `<script type="text/plain" data-program="${name}">\n${inlined(read(`${name}.js`), name)}`
    + '</script>',
  `<script type="application/octet-stream" data-wasm="${name}">`
    + `${fs.readFileSync(path.join(site, `${name}.wasm`)).toString('base64')}</script>`,
].join('\n')).join('\n');
replace('<body>\n', `<body>\n${modules}\n`);

// The code panel's files, at the end of the body; the panel's link to
// Prism's licence leads to it where its source is published.
const prism = JSON.parse(fs.readFileSync(path.join(path.dirname(prismLicence), 'package.json')));
const panelFiles = ['code_panel.js', 'code_panel.css',
                    ...['core', 'clike', 'c', 'cpp'].map((part) => `prism/prism-${part}.min.js`),
                    ...programs.map((name) => `code/${name}/main.cpp`)];
const held = panelFiles.map((file) => {
  let text = inlined(read(file), file);
  if (file === 'code_panel.js') {
    if (text.split('href="prism/LICENSE"').length !== 2) {
      throw new Error('code_panel.js does not link prism/LICENSE once');
    }
    text = text.replace('href="prism/LICENSE"',
                        `href="https://github.com/PrismJS/prism/blob/v${prism.version}/LICENSE"`);
  }
  return `<script type="text/plain" data-file="${file}">${text}</script>`;
}).join('\n');
replace('</body>\n', `${held}\n</body>\n`);

// The licences go inside the file, in a comment; the footer's links to the
// widget's lead to its licence where its source is published.
const widget = JSON.parse(fs.readFileSync(path.join(path.dirname(widgetLicence), 'package.json')));
const licences = [['console-dialogues', licence],
                  [`${widget.name} ${widget.version}`, widgetLicence],
                  [`Prism ${prism.version}`, prismLicence]]
  .map(([what, file]) => `${what}:\n\n${fs.readFileSync(file, 'utf8').trim()}`).join('\n\n');
if (licences.includes('--')) throw new Error('a licence holds --: it cannot stand in a comment');
page = page.replace('<!DOCTYPE html>\n', () => `<!DOCTYPE html>\n<!--\n${licences}\n-->\n`);
if (page.split('href="xterm/LICENSE"').length !== 3) {
  throw new Error('index.html does not link xterm/LICENSE twice');
}
page = page.replaceAll('href="xterm/LICENSE"',
                       `href="https://github.com/xtermjs/xterm.js/blob/${widget.version}/LICENSE"`);

fs.writeFileSync(output, page);
