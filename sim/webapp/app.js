// The page of phus-sim in the browser: phusSim(args), which runs phus-sim
// with a command line as the shell would and gives what it printed, and the
// form around it. Each phusSim() call is a process of its own in a Web
// Worker (worker.js), so that a long run never holds the page up.
'use strict';

// The statuses of the command line that the page gives itself.
const kExitRunFailed = 4;
const kExitInterrupted = 130;

function bytesOfBase64(text) {
  const raw = atob(text);
  const bytes = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; ++i) bytes[i] = raw.charCodeAt(i);
  return bytes;
}

// Bytes as a string of one character per byte: the log's o-slash, the byte
// 0xF8, is the letter ø, and every byte comes back as it was.
function textOfBytes(chunks) {
  let text = '';
  for (const chunk of chunks) {
    for (let at = 0; at < chunk.length; at += 8192) {
      text += String.fromCharCode.apply(null, chunk.subarray(at, at + 8192));
    }
  }
  return text;
}

const encoder = new TextEncoder();

// The page carries its modules and its workers' code gzipped, in base64.
function unpacked(base64) {
  const stream =
      new Blob([bytesOfBase64(base64)]).stream().pipeThrough(new DecompressionStream('gzip'));
  return new Response(stream).arrayBuffer();
}

// Each house's module compiled once; every process gets the compiled ones.
const phusModules =
    Promise
        .all(PHUS_HOUSES.map(
            async (house) => [house, await WebAssembly.compile(await unpacked(PHUS_WASM[house]))]))
        .then((pairs) => Object.fromEntries(pairs));
// The code of the workers, as text (a sweep's workers are made from it) and
// as the address of a worker.
const phusWorkerSource =
    unpacked(PHUS_WORKER_SOURCE).then((bytes) => new TextDecoder().decode(bytes));
const phusWorkerUrl = phusWorkerSource.then(
    (text) => URL.createObjectURL(new Blob([text], {type: 'text/javascript'})));

// Runs phus-sim with `args`, the command line's arguments as strings; gives
// a promise of {status, stdout, stderr, files}: the exit status that phus-sim
// gives on the command line, what it wrote to standard output and error (one
// character per byte), and the files it wrote (--html, --svg) by name.
// `options`: onProgress({seed, violations, failedRun}) for each seed of a
// sweep as it is checked; onOutput(fd, text) as output comes; signal, an
// AbortSignal that stops a sweep (it then sums up the seeds checked so far)
// or ends a single run at once (status 130).
async function phusSim(args, options = {}) {
  if (!Array.isArray(args) || args.some((a) => typeof a !== 'string')) {
    throw new TypeError('phusSim takes the command line\'s arguments as an array of strings');
  }
  const modules = await phusModules;
  const source = await phusWorkerSource;
  const workerUrl = await phusWorkerUrl;
  return new Promise((resolve) => {
    const worker = new Worker(workerUrl);
    const out = {1: [], 2: []};
    let done = false;
    const finish = (status, files) => {
      if (done) return;
      done = true;
      worker.terminate();
      resolve(
          {status, stdout: textOfBytes(out[1]), stderr: textOfBytes(out[2]), files: files || {}});
    };
    const say = (fd, text) => out[fd].push(encoder.encode(text));
    worker.onmessage = (e) => {
      const m = e.data;
      if (m.out) {
        out[m.out].push(m.bytes);
        if (options.onOutput) options.onOutput(m.out, textOfBytes([m.bytes]));
      } else if (m.progress) {
        if (options.onProgress) options.onProgress(m.progress);
      } else if ('exit' in m) {
        finish(m.exit, m.files);
      } else if (m.crash) {
        say(2, m.crash + '\n');
        finish(kExitRunFailed);
      }
    };
    worker.onerror = (e) => {
      e.preventDefault();
      say(2, 'phus-sim: ' + e.message + '\n');
      finish(kExitRunFailed);
    };
    if (options.signal) {
      const sweeping = args.includes('--seeds');
      options.signal.addEventListener('abort', () => {
        if (sweeping) {
          worker.postMessage({kind: 'stop'});
        } else {
          say(2, 'phus-sim: stopped\n');
          finish(kExitInterrupted);
        }
      });
    }
    worker.postMessage({kind: 'run', args, modules, source});
  });
}
window.phusSim = phusSim;

// ---- The form.

const $ = (id) => document.getElementById(id);
const statusMeaning = {
  0: 'every run checked clean',
  1: 'a violation was found',
  2: 'the command line cannot be run',
  3: 'an output could not be written',
  4: 'a run could not be carried out',
  130: 'stopped',
};
let running = null;   // the AbortController of what runs now
let stopped = false;  // whether the person stopped it

function houseArgs() {
  const house = $('house').value;
  return house === 'real' ? [] : ['--broken', house];
}

function hoursArgs() {
  const hours = $('hours').value.trim();
  return hours === '1' ? [] : ['--hours', hours];
}

function busy(what) {
  running = new AbortController();
  stopped = false;
  for (const id of ['run', 'sweep']) $(id).disabled = true;
  $('stop').disabled = false;
  $('status').textContent = what;
  delete document.body.dataset.status;
  $('stdout').textContent = '';
  $('stderr').textContent = '';
  return running.signal;
}

function idle(result) {
  running = null;
  for (const id of ['run', 'sweep']) $(id).disabled = false;
  $('stop').disabled = true;
  $('stdout').textContent = result.stdout;
  $('stderr').textContent = result.stderr;
  // A stop the person asked for is no failed run, whatever status the
  // stopped sweep ends with.
  $('status').textContent = stopped ?
      'Stopped, as asked: what was checked until then is below.' :
      'phus-sim ended with status ' + result.status +
          (statusMeaning[result.status] ? ': ' + statusMeaning[result.status] : '');
  document.body.dataset.status = String(result.status);
}

function showCommand(args) {
  $('command').textContent = 'phus-sim ' + args.join(' ');
}

// phus-sim --html draws runs of at most this many hours (and refuses a
// longer one); a longer run is shown without its page.
const PAGE_MOST_HOURS = 200;

// One seed, and its page to step through (the page that --html writes).
async function runSeed(seed) {
  const paged = Number($('hours').value) <= PAGE_MOST_HOURS;
  const args = [
    '--seed', String(seed), ...hoursArgs(), ...houseArgs(), ...(paged ? ['--html', 'run.html'] : [])
  ];
  showCommand(args);
  const signal = busy('Running seed ' + seed + '…');
  const started = performance.now();
  const result = await phusSim(args, {signal});
  idle(result);
  $('status').textContent += ' (' + Math.round(performance.now() - started) + ' ms)';
  const page = result.files['run.html'];
  if (page) {
    const frame = $('run-page');
    if (frame.src) URL.revokeObjectURL(frame.src);
    frame.src = URL.createObjectURL(new Blob([page], {type: 'text/html'}));
    $('run-box').hidden = false;
  } else {
    $('run-box').hidden = true;
  }
}

async function sweep() {
  const count = Number($('seeds').value);
  const first = $('seed').value.trim();
  const args = ['--seeds', String(count), '--first', first, ...hoursArgs(), ...houseArgs()];
  showCommand(args);
  const signal = busy('Sweeping ' + count + ' seeds…');
  $('progress-box').hidden = false;
  $('links-box').hidden = true;
  $('links').textContent = '';
  let done = 0;
  let violating = 0;
  const update = () => {
    $('progress').value = done / count;
    $('progress-text').textContent =
        done + '/' + count + ' runs, ' + violating + ' with violations';
  };
  update();
  const result = await phusSim(args, {
    signal,
    onProgress(p) {
      ++done;
      if (p.violations > 0 || p.failedRun) {
        ++violating;
        const item = document.createElement('li');
        const link = document.createElement('a');
        link.href = '#';
        link.dataset.seed = String(p.seed);
        link.textContent = 'seed ' + p.seed +
            (p.failedRun ?
                 ' (failed run)' :
                 ' (' + p.violations + (p.violations === 1 ? ' violation)' : ' violations)'));
        item.append(link);
        $('links').append(item);
        $('links-box').hidden = false;
      }
      update();
    },
  });
  idle(result);
}

// A seed whose run of an hour shows each house's fault (the class notes' seeds):
// most runs of a house broken on purpose go right, and a first run that
// says "no violation" teaches the wrong thing.
const SEED_THAT_BREAKS = {if: 15, unlocked: 2};

function setUp() {
  // A list's option shows plain text, so the lesson's code marks go.
  const plain = (text) => text.replace(/`/g, '');
  for (const house of PHUS_HOUSES) {
    const option = document.createElement('option');
    option.value = house;
    option.textContent = house === 'real' ?
        'the real house' :
        'broken \'' + house + '\'' + (PHUS_LESSONS[house] ? ': ' + plain(PHUS_LESSONS[house]) : '');
    $('house').append(option);
  }
  $('house').addEventListener('change', () => {
    const seed = SEED_THAT_BREAKS[$('house').value];
    if (seed !== undefined) $('seed').value = String(seed);
  });
  $('form').addEventListener('submit', (e) => {
    e.preventDefault();
    if (!running) runSeed(Number($('seed').value));
  });
  $('sweep').addEventListener('click', () => {
    if (!running && $('form').reportValidity()) sweep();
  });
  $('stop').addEventListener('click', () => {
    if (!running) return;
    stopped = true;
    running.abort();
  });
  $('links').addEventListener('click', (e) => {
    const link = e.target.closest('a[data-seed]');
    if (!link) return;
    e.preventDefault();
    if (!running) {
      $('seed').value = link.dataset.seed;
      runSeed(Number(link.dataset.seed));
    }
  });
  Promise.all([phusModules, phusWorkerUrl])
      .then(
          () => {
            $('status').textContent = 'Ready.';
            document.body.dataset.ready = 'true';
          },
          (error) => {
            $('status').textContent = 'This browser cannot run the simulator: ' + error;
          });
}
setUp();
