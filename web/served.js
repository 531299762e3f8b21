// SPDX-License-Identifier: MIT
// The site's copy of a script of the page's own, which every first visit
// fetches: the same code without the lines that hold a comment alone (the
// source keeps them for its readers), the licence's line kept.
//   node served.js SOURCE OUTPUT
// A line of a template literal that spans lines could look like one: the
// page's scripts have no such literal, and a script that had one is refused.
'use strict';

const fs = require('fs');

const [source, output] = process.argv.slice(2);
const lines = fs.readFileSync(source, 'utf8').split('\n');
if (lines.some((line) => (line.split('`').length - 1) % 2 === 1)) {
  throw new Error(`${source} has a template literal over lines: its comments cannot be told`);
}
const comment = /^\s*\/\/( |$)/;
fs.writeFileSync(output, lines.filter((line, at) => at === 0 || !comment.test(line)).join('\n'));
