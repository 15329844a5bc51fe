// Makes the one self-contained page of phus-sim in the browser:
//   node assemble.js OUT.html [--worker-script=FILE ...] HOUSE=MODULE.js ...
//                    [--lesson=HOUSE=TEXT ...]
// Each house's module (the .js that emscripten wrote, with its .wasm beside
// it) goes in whole: the JavaScript into the code of the page's workers, the
// WebAssembly gzipped, as base64 (the browser unpacks it: a third of the
// size). The worker scripts (the host's, which answer what the modules ask)
// follow the modules' JavaScript in that order. Nothing is fetched when the
// page runs.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');

const [out, ...moduleArgs] = process.argv.slice(2);
if (!out || moduleArgs.length === 0) {
  console.error('usage: node assemble.js OUT.html [--worker-script=FILE ...] HOUSE=MODULE.js ...');
  process.exit(2);
}
const here = __dirname;
const read = (name) => fs.readFileSync(path.join(here, name), 'utf8');

const houses = [];
const glue = [];
const wasm = {};
const lessons = {};
const workerScripts = [];
for (const arg of moduleArgs) {
  if (arg.startsWith('--worker-script=')) {
    workerScripts.push(fs.readFileSync(arg.slice('--worker-script='.length), 'utf8'));
    continue;
  }
  if (arg.startsWith('--lesson=')) {
    const [house, ...text] = arg.slice('--lesson='.length).split('=');
    lessons[house] = text.join('=');
    continue;
  }
  const eq = arg.indexOf('=');
  const house = arg.slice(0, eq);
  const js = arg.slice(eq + 1);
  houses.push(house);
  glue.push(fs.readFileSync(js, 'utf8'));
  const bytes = fs.readFileSync(js.replace(/\.js$/, '.wasm'));
  wasm[house] = zlib.gzipSync(bytes, {level: 9}).toString('base64');
}
const workerSource = [...glue, ...workerScripts].join('\n');

// As a script's text: a JSON value with no "</script" in it.
const literal = (value) => JSON.stringify(value).replace(/</g, '\\u003c');
const page =
    read('app.html')
        .replace('/*@CSS@*/', () => read('app.css'))
        .replace(
            '/*@DATA@*/',
            () => 'const PHUS_HOUSES = ' + literal(houses) + ';\n' +
                'const PHUS_LESSONS = ' + literal(lessons) + ';\n' +
                'const PHUS_WORKER_SOURCE = ' +
                literal(zlib.gzipSync(workerSource, {level: 9}).toString('base64')) + ';\n' +
                'const PHUS_WASM = ' + literal(wasm) + ';')
        .replace('/*@APP@*/', () => read('app.js'));
fs.writeFileSync(out + '.new', page);
fs.renameSync(out + '.new', out);
