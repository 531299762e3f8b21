// SPDX-License-Identifier: MIT
// Run as a script (`node payslip.js`), the program starts at once on the
// process's standard input and output.
if (typeof module == 'object' && typeof require == 'function' && require.main === module) {
  module.exports();
}
