// The page of one simulated run: the data decoded. Everything the page shows
// comes from the block that phus-sim wrote into it (phus-data;
// sim/page/format.md says what it holds). Nothing is fetched.
//
// The page's script is in parts of one role each, joined in order into one
// closure at build time (the list is in sim/run/CMakeLists.txt): the data
// decoded into columns (here); the texts it is shown in; the state of the
// page and the actions that change it; the drawing, which shows the state
// and is batched to animation frames (the picture, its series, the cursor's
// box, the log); the panels drawn once; the input and the start. A part's
// own statements run as the page opens, in that order, so they use only what
// the parts before them declare; a function may use any part's names, as
// long as nothing calls it before those parts have run. A new panel reads
// the data and the state and draws itself in draw().

const D = JSON.parse(document.getElementById('phus-data').textContent);

// Base64 to bytes, without a string per byte.
function bytesOf(base64) {
  const digits = new Uint8Array(128);
  const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
  for (let i = 0; i < 64; i++) digits[alphabet.charCodeAt(i)] = i;
  let n = base64.length;
  while (n > 0 && base64[n - 1] === '=') n--;
  const out = new Uint8Array(Math.floor((n * 3) / 4));
  let o = 0;
  for (let i = 0; i < n; i += 4) {
    const a = digits[base64.charCodeAt(i)], b = digits[base64.charCodeAt(i + 1)];
    const c = i + 2 < n ? digits[base64.charCodeAt(i + 2)] : 0,
          d = i + 3 < n ? digits[base64.charCodeAt(i + 3)] : 0;
    const v = (a << 18) | (b << 12) | (c << 6) | d;
    out[o++] = v >> 16;
    if (i + 2 < n) out[o++] = (v >> 8) & 255;
    if (i + 3 < n) out[o++] = v & 255;
  }
  return out;
}
// A block of records, each the block's fields in order as unsigned
// varints, into one typed column per field, by the field's name.
function columns(block, types) {
  const bytes = bytesOf(block.data);
  const cols = {};
  const fields = block.fields;
  for (const f of fields) cols[f] = new (types[f] || Float64Array)(block.count);
  const list = fields.map((f) => cols[f]);
  let p = 0;
  for (let r = 0; r < block.count; r++) {
    for (let f = 0; f < list.length; f++) {
      let v = 0, scale = 1, byte;
      do {
        byte = bytes[p++];
        v += (byte & 127) * scale;
        scale *= 128;
      } while (byte & 128);
      list[f][r] = v;
    }
  }
  return cols;
}

const PHASE = {};  // name -> number, as the data numbers them
D.phases.forEach((name, i) => {
  PHASE[name] = i;
});
const PHASE_LOOK = {
  'mutex-wait': {name: 'waiting for the mutex', fill: 'var(--wait)', rank: 5},
  owns: {name: 'owns the mutex', fill: 'var(--owns)', rank: 4},
  polling: {name: 'polling', fill: 'url(#hatch-poll)', rank: 6},
  pausing: {name: 'pausing', fill: 'var(--pause)', rank: 1},
  prompt: {name: 'at the prompt', fill: 'var(--prompt)', rank: 2},
  shutdown: {name: 'stopping the cars', fill: 'var(--shutdown)', rank: 3},
  unguarded: {name: 'changes the count without the mutex', fill: 'url(#hatch-unguarded)', rank: 7},
};
const LOOK = D.phases.map((name) => PHASE_LOOK[name] || {name, fill: '#999', rank: 0});
// A wait, and a count changed without the mutex, stay visible at every zoom.
const SHOWN_ALWAYS = new Set([PHASE['mutex-wait'], PHASE.polling, PHASE.unguarded]);

const threads = D.threads;
const texts = D.texts;
// The states of the house the lines share, one column per field.
const S = {};
{
  const f = D.states.fields, values = D.states.values, n = values.length / f.length;
  f.forEach((name, k) => {
    const col = new Int32Array(n);
    for (let i = 0; i < n; i++) col[i] = values[i * f.length + k];
    S[name] = col;
  });
}
const FULD = D.flags.fuld, TOMT = D.flags.tomt;

const L = columns(D.lines, {dtMs: Float64Array, state: Uint32Array});
const nLines = D.lines.count;
const lineAt = L.dtMs;  // made absolute in place
for (let i = 1; i < nLines; i++) lineAt[i] += lineAt[i - 1];
const stateOf = L.state;
const countOf = (i) => S.count[stateOf[i]];
const textOf = (i) => texts[S.text[stateOf[i]]];

const lanes = threads.map(() => null);
for (const block of D.lanes) {
  const c = columns(block, {phase: Uint8Array, polls: Uint32Array});
  const n = block.count;
  const lane = {
    fromMs: new Float64Array(n),
    toMs: new Float64Array(n),
    fromLine: new Float64Array(n),
    toLine: new Float64Array(n),
    phase: c.phase,
    polls: c.polls
  };
  let ms = 0, line = 0;
  for (let i = 0; i < n; i++) {
    lane.fromMs[i] = ms + c.gapMs[i];
    lane.toMs[i] = lane.fromMs[i] + c.lengthMs[i];
    ms = lane.toMs[i];
    lane.fromLine[i] = line + c.gapLines[i];
    lane.toLine[i] = lane.fromLine[i] + c.lengthLines[i];
    line = lane.toLine[i];
  }
  lanes[block.thread] = lane;
}
for (let t = 0; t < lanes.length; t++) {
  lanes[t] ||= {
    fromMs: new Float64Array(0),
    toMs: new Float64Array(0),
    fromLine: new Float64Array(0),
    toLine: new Float64Array(0),
    phase: new Uint8Array(0),
    polls: new Uint32Array(0)
  };
}
// Lanes in the order main, ud, ind1, ind2, ...
const laneOrder = threads.map((t, i) => i).sort((a, b) => {
  const rank = (i) => (threads[i].kind === 'main' ? 0 : threads[i].kind === 'drive-out' ? 1 : 2);
  return rank(a) - rank(b) || threads[a].name.localeCompare(threads[b].name);
});
const duration = Math.max(1, D.durationMs, nLines ? lineAt[nLines - 1] : 0);
let maxCount = D.pladser;
for (let s = 0; s < S.count.length; s++) maxCount = Math.max(maxCount, S.count[s]);

// Runs of lines with the house full, and empty (after its first line), by
// line index: the chart marks them at any zoom.
const fullRuns = [], emptyRuns = [];
{
  let kind = 0, from = 0, seenCar = false;
  for (let i = 0; i <= nLines; i++) {
    if (i < nLines && countOf(i) > 0) seenCar = true;
    const k = i === nLines ? 0 : countOf(i) >= D.pladser ? 1 : countOf(i) <= 0 && seenCar ? 2 : 0;
    if (k !== kind) {
      if (kind === 1) fullRuns.push([from, i]);
      if (kind === 2) emptyRuns.push([from, i]);
      kind = k;
      from = i;
    }
  }
}
// The house's own count where a line states it: the critical section's
// "biler= N" (the count the drive-in found) and a count line's "der er nu
// N biler".
const houseSaysOfText = texts.map((t) => {
  const m = /Critical section biler= (-?\d+)/.exec(t) ||
      /^Bil koert (?:ind|ud) nu - der er nu (-?\d+) biler$/.exec(t);
  return m ? Number(m[1]) : null;
});

const violations = D.violations.map((v) => ({
                                      ...v,
                                      index: Math.min(Math.max(v.line - 1, 0), nLines - 1),
                                    }));
const first = violations[0];
// The lines the violation controls stop at: each violating line once, in
// the log's order (a line may break more than one rule).
const stops = [...new Set(violations.map((v) => v.index))].sort((a, b) => a - b);
const isStop = new Set(stops);
// Each violating line's violations, in the order the checker found them:
// a line may break more than one rule, and each is shown.
const violationsAt = new Map();
violations.forEach((v, k) => {
  const list = violationsAt.get(v.index);
  if (list)
    list.push(k);
  else
    violationsAt.set(v.index, [k]);
});
const violationAt = new Map([...violationsAt].map(([i, list]) => [i, list[0]]));
const anyUnguarded = S.unguarded.some((m) => m !== 0);
