// The page of one simulated run. Everything it shows comes from the block
// that phus-sim wrote into the page (phus-data; sim/page/format.md says what
// it holds). Nothing is fetched.
//
// In four parts: the data decoded into columns, the state of the page (the
// cursor, the view, the axis, play), the actions that change the state, and
// the drawing, which shows the state and is batched to animation frames. A
// new panel reads the data and the state and draws itself in draw().
(function () {
  "use strict";

  // ========================================================================
  // Decode
  // ========================================================================
  const D = JSON.parse(document.getElementById("phus-data").textContent);

  // Base64 to bytes, without a string per byte.
  function bytesOf(base64) {
    const digits = new Uint8Array(128);
    const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (let i = 0; i < 64; i++) digits[alphabet.charCodeAt(i)] = i;
    let n = base64.length;
    while (n > 0 && base64[n - 1] === "=") n--;
    const out = new Uint8Array(Math.floor((n * 3) / 4));
    let o = 0;
    for (let i = 0; i < n; i += 4) {
      const a = digits[base64.charCodeAt(i)], b = digits[base64.charCodeAt(i + 1)];
      const c = i + 2 < n ? digits[base64.charCodeAt(i + 2)] : 0, d = i + 3 < n ? digits[base64.charCodeAt(i + 3)] : 0;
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
        do { byte = bytes[p++]; v += (byte & 127) * scale; scale *= 128; } while (byte & 128);
        list[f][r] = v;
      }
    }
    return cols;
  }

  const PHASE = {};  // name -> number, as the data numbers them
  D.phases.forEach((name, i) => { PHASE[name] = i; });
  const PHASE_LOOK = {
    "mutex-wait": { name: "waiting for the mutex", fill: "var(--wait)", rank: 5 },
    owns: { name: "owns the mutex", fill: "var(--owns)", rank: 4 },
    polling: { name: "polling", fill: "url(#hatch-poll)", rank: 6 },
    pausing: { name: "pausing", fill: "var(--pause)", rank: 1 },
    prompt: { name: "at the prompt", fill: "var(--prompt)", rank: 2 },
    shutdown: { name: "stopping the cars", fill: "var(--shutdown)", rank: 3 },
    unguarded: { name: "changes the count without the mutex", fill: "url(#hatch-unguarded)", rank: 7 },
  };
  const LOOK = D.phases.map((name) => PHASE_LOOK[name] || { name, fill: "#999", rank: 0 });
  // A wait, and a count changed without the mutex, stay visible at every zoom.
  const SHOWN_ALWAYS = new Set([PHASE["mutex-wait"], PHASE.polling, PHASE.unguarded]);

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

  const L = columns(D.lines, { dtMs: Float64Array, state: Uint32Array });
  const nLines = D.lines.count;
  const lineAt = L.dtMs;  // made absolute in place
  for (let i = 1; i < nLines; i++) lineAt[i] += lineAt[i - 1];
  const stateOf = L.state;
  const countOf = (i) => S.count[stateOf[i]];
  const textOf = (i) => texts[S.text[stateOf[i]]];

  const lanes = threads.map(() => null);
  for (const block of D.lanes) {
    const c = columns(block, { phase: Uint8Array, polls: Uint32Array });
    const n = block.count;
    const lane = { fromMs: new Float64Array(n), toMs: new Float64Array(n), fromLine: new Float64Array(n), toLine: new Float64Array(n), phase: c.phase, polls: c.polls };
    let ms = 0, line = 0;
    for (let i = 0; i < n; i++) {
      lane.fromMs[i] = ms + c.gapMs[i]; lane.toMs[i] = lane.fromMs[i] + c.lengthMs[i]; ms = lane.toMs[i];
      lane.fromLine[i] = line + c.gapLines[i]; lane.toLine[i] = lane.fromLine[i] + c.lengthLines[i]; line = lane.toLine[i];
    }
    lanes[block.thread] = lane;
  }
  for (let t = 0; t < lanes.length; t++) {
    lanes[t] ||= { fromMs: new Float64Array(0), toMs: new Float64Array(0), fromLine: new Float64Array(0), toLine: new Float64Array(0), phase: new Uint8Array(0), polls: new Uint32Array(0) };
  }
  // Lanes in the order main, ud, ind1, ind2, ...
  const laneOrder = threads.map((t, i) => i).sort((a, b) => {
    const rank = (i) => (threads[i].kind === "main" ? 0 : threads[i].kind === "drive-out" ? 1 : 2);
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
        kind = k; from = i;
      }
    }
  }
  // The house's own count where a line states it: the critical section's
  // "biler= N" (the count the drive-in found) and a count line's "der er nu
  // N biler".
  const houseSaysOfText = texts.map((t) => {
    const m = /Critical section biler= (-?\d+)/.exec(t) || /^Bil koert (?:ind|ud) nu - der er nu (-?\d+) biler$/.exec(t);
    return m ? Number(m[1]) : null;
  });

  const violations = D.violations.map((v) => ({
    ...v, index: Math.min(Math.max(v.line - 1, 0), nLines - 1),
  }));
  const first = violations[0];
  // The lines the violation controls stop at: each violating line once, in
  // the log's order (a line may break more than one rule).
  const stops = [...new Set(violations.map((v) => v.index))].sort((a, b) => a - b);
  const isStop = new Set(stops);
  const violationAt = new Map();
  violations.forEach((v, k) => { if (!violationAt.has(v.index)) violationAt.set(v.index, k); });
  const anyUnguarded = S.unguarded.some((m) => m !== 0);

  // ========================================================================
  // Formatting
  // ========================================================================
  function clock(ms, withMs) {
    // Rounded first, so that .9996 s reads as the next second, not as ".1000".
    ms = withMs ? Math.round(ms) : Math.floor(ms);
    const h = Math.floor(ms / 3600000), m = Math.floor(ms / 60000) % 60, s = Math.floor(ms / 1000) % 60;
    let text = (h ? h + ":" + String(m).padStart(2, "0") : String(m)) + ":" + String(s).padStart(2, "0");
    if (withMs) text += "." + String(Math.round(ms % 1000)).padStart(3, "0");
    return text;
  }
  function lasting(ms) {
    if (ms < 1000) return ms + " ms";
    if (ms < 60000) return (ms / 1000).toFixed(ms < 10000 ? 2 : 1) + " s";
    return clock(ms, false) + (ms < 3600000 ? " min" : " h");
  }
  function namesOf(mask, sep) {
    const names = [];
    for (const t of laneOrder) if (mask & (1 << t)) names.push(threads[t].name);
    return names.join(sep || ", ");
  }
  const writersOf = (mask) => {
    const names = [];
    for (let t = 0; t < threads.length; t++) if (mask & (1 << t)) names.push(threads[t].name);
    return names.join("+") || "-";
  };
  function escapeHtml(text) {
    return text.replace(/[&<>"]/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;" })[c]);
  }
  // The first index whose value is >= v (values sorted).
  function lowerBound(values, v, lo = 0, hi = values.length) {
    while (lo < hi) { const mid = (lo + hi) >> 1; if (values[mid] < v) lo = mid + 1; else hi = mid; }
    return lo;
  }
  const byId = (id) => document.getElementById(id);

  // ========================================================================
  // State
  // ========================================================================
  // The axis is virtual time (ms) or steps (one unit a line of the log).
  const state = {
    cursor: 0,
    steps: false,
    view: { from: 0, to: duration },
    playing: false,
    printing: false,
  };
  const extent = () => (state.steps ? Math.max(1, nLines) : duration);
  const MIN_SPAN = () => (state.steps ? 8 : 20);
  // A line's place on the axis: its moment, or the middle of its step.
  const placeOf = (i) => (state.steps ? i + 0.5 : lineAt[i]);
  // The line under a place on the axis: the last one written at or before it.
  function lineAtPlace(x) {
    if (state.steps) return Math.max(0, Math.min(nLines - 1, Math.floor(x)));
    return Math.max(0, lowerBound(lineAt, x + 0.5) - 1);
  }

  // ========================================================================
  // Actions
  // ========================================================================
  const dirty = { picture: true, cursor: true, log: true, box: true };
  let frameAsked = false;
  function requestDraw(parts) {
    for (const p of parts) dirty[p] = true;
    if (!frameAsked) { frameAsked = true; requestAnimationFrame(draw); }
  }

  function setView(from, to) {
    const span = Math.min(extent(), Math.max(MIN_SPAN(), to - from));
    const a = Math.max(0, Math.min(from, extent() - span));
    state.view.from = a;
    state.view.to = a + span;
    requestDraw(["picture"]);
    keepAddress();
  }
  function zoom(factor, around) {
    const span = state.view.to - state.view.from;
    const next = Math.min(extent(), Math.max(MIN_SPAN(), span * factor));
    const share = (around - state.view.from) / span;
    setView(around - share * next, around - share * next + next);
  }
  function pan(share) {
    const span = state.view.to - state.view.from;
    setView(state.view.from + share * span, state.view.to + share * span);
  }
  function centreForZoom() {
    const at = placeOf(state.cursor);
    return at >= state.view.from && at <= state.view.to ? at : (state.view.from + state.view.to) / 2;
  }
  // The axis by time or by steps; the view keeps the same lines.
  function setSteps(on) {
    if (on === state.steps || nLines === 0) return;
    const a = lineAtPlace(state.view.from), b = lineAtPlace(state.view.to);
    state.steps = on;
    if (on) setView(a, b + 1);
    else setView(lineAt[a], lineAt[b]);
    byId("axis-steps").setAttribute("aria-pressed", String(on));
    byId("axis-steps").textContent = on ? "Axis: steps" : "Axis: time";
    moveCursor(state.cursor, "key");
  }

  // Puts the cursor on a line. how: "key" (and the buttons), "log" (a click
  // on a line), "chart" (a click on the picture), "jump".
  function moveCursor(index, how) {
    if (nLines === 0) return;
    state.cursor = Math.max(0, Math.min(nLines - 1, index));
    // Keep the cursor in view: move the axis when it walks off the edge. A
    // click on the chart keeps the view the person is looking at, even when
    // the line before the moment clicked lies left of it.
    const at = placeOf(state.cursor);
    if ((at < state.view.from || at > state.view.to) && how !== "chart") {
      const span = state.view.to - state.view.from;
      setView(at - span / 2, at + span / 2);
    }
    if (how !== "log") logFollow = how === "jump" ? "centre" : "edge";
    // The box, a few texts, is told at once, so that what a screen reader
    // (or a test) reads is the cursor's line; the log and the picture are
    // drawn at the next frame, so that a key held down that steps several
    // lines in one frame draws only the last.
    drawCursorBox();
    requestDraw(["log", "cursor"]);
    keepAddress();
  }

  // Puts the cursor on a line and the view around it: the lines close to it
  // in time and the waits that led to it.
  function showLine(index, focus) {
    if (state.steps) {
      setView(index - 12, index + 8);
    } else {
      const at = lineAt[index];
      let from = at, to = at;
      for (let j = Math.max(0, index - 8); j < Math.min(nLines, index + 5); j++) {
        if (Math.abs(lineAt[j] - at) <= 1000) { from = Math.min(from, lineAt[j]); to = Math.max(to, lineAt[j]); }
      }
      for (const lane of lanes) {
        for (let i = Math.max(0, lowerBound(lane.fromMs, at + 1) - 12); i < lane.fromMs.length && lane.fromMs[i] <= at; i++) {
          if (lane.phase[i] === PHASE.polling && lane.toMs[i] >= at - 1000) from = Math.min(from, lane.fromMs[i]);
        }
      }
      from = Math.max(from, at - 30000);
      // A little room before and a quarter after, so that the line is not at the edge.
      const pad = Math.max(2, (to - from) * 0.1);
      setView(from - pad, to + Math.max(pad, (to - from) * 0.25));
    }
    moveCursor(index, "jump");
    bringMainIntoView();
    if (focus) focus.focus();
  }
  function jumpToViolation() {
    if (first) showLine(first.index, byId("jump-violation"));
  }
  function stepViolation(forward) {
    const k = forward ? lowerBound(stops, state.cursor + 1) : lowerBound(stops, state.cursor) - 1;
    if (k >= 0 && k < stops.length) showLine(stops[k]);
  }

  // Play: steps the cursor on at the chosen rate, and stops on a violating
  // line or at the end. Starting on a violating line plays on from it.
  let playTimer = 0, playCarry = 0, playLast = 0;
  function setPlaying(on) {
    if (on === state.playing) return;
    state.playing = on;
    clearTimeout(playTimer);
    playTimer = 0;
    const button = byId("play");
    button.setAttribute("aria-pressed", String(on));
    button.textContent = on ? "\u275A\u275A Stop" : "\u25B6 Play";
    if (on) { playCarry = 0; playLast = performance.now(); playTimer = setTimeout(playTick, 0); }
  }
  function playTick() {
    const now = performance.now(), rate = Number(byId("speed").value);
    playCarry += ((now - playLast) / 1000) * rate;
    playLast = now;
    let steps = Math.floor(playCarry);
    playCarry -= steps;
    let next = state.cursor, hit = false;
    while (steps-- > 0 && next < nLines - 1) {
      next++;
      if (isStop.has(next)) { hit = true; break; }
    }
    if (next !== state.cursor) moveCursor(next, "key");
    if (hit || state.cursor >= nLines - 1) { setPlaying(false); return; }
    playTimer = setTimeout(playTick, Math.max(16, 1000 / rate));
  }
  function togglePlay() {
    if (state.playing) { setPlaying(false); return; }
    if (state.cursor >= nLines - 1) moveCursor(0, "key");
    setPlaying(true);
  }

  // The address of a moment: #line=N&view=FROM-TO (milliseconds of virtual
  // time, or lines with &axis=steps), so that a link opens the page where it was.
  let addressTimer = 0, written = "", ready = false;
  function address() {
    const r = (v) => (state.steps ? Math.round(v) : Math.round(v));
    return "line=" + (state.cursor + 1) + "&view=" + r(state.view.from) + "-" + r(state.view.to) + (state.steps ? "&axis=steps" : "");
  }
  function keepAddress() {
    if (!ready || addressTimer) return;
    // Once the cursor or view has settled: a drag or a play changes them often.
    addressTimer = setTimeout(() => {
      addressTimer = 0;
      written = "#" + address();
      try { history.replaceState(null, "", written); } catch (e) { /* an address it will not take */ }
    }, 120);
  }
  function openAddress() {
    const found = /(?:^#|&)line=(\d+)(?:&view=(\d+(?:\.\d+)?)-(\d+(?:\.\d+)?))?(&axis=steps)?/.exec(location.hash);
    if (!found || nLines === 0) return false;
    const index = Math.max(0, Math.min(nLines - 1, Number(found[1]) - 1));
    if (found[4]) setSteps(true);
    if (found[2] !== undefined && Number(found[3]) > Number(found[2])) {
      setView(Number(found[2]), Number(found[3]));
      moveCursor(index, "jump");
    } else {
      showLine(index);
    }
    return true;
  }

  // ========================================================================
  // Drawing
  // ========================================================================
  const svg = byId("svg");
  const plot = byId("plot");
  const mainEl = document.querySelector("main");
  // The SVG namespace, from the element the HTML parser made, so that the
  // page holds no address at all.
  const NS = svg.namespaceURI;
  const M = { left: 64, right: 34, top: 22, chart: 190, axis: 34, lane: 26, laneGap: 6 };
  const PRINT_WIDTH = 700;  // CSS pixels across an A4 or Letter page within its margins
  let width = 800;
  const plotWidth = () => width - M.left - M.right;
  const xOf = (v) => M.left + ((v - state.view.from) / (state.view.to - state.view.from)) * plotWidth();
  const placeAtX = (x) => state.view.from + ((x - M.left) / plotWidth()) * (state.view.to - state.view.from);
  const lanesTop = () => M.top + M.chart + M.axis;
  const height = () => lanesTop() + laneOrder.length * (M.lane + M.laneGap) + 4;
  const yOf = (n) => M.top + M.chart - (M.chart * n) / maxCount;

  function el(name, attrs, parent, text) {
    const node = document.createElementNS(NS, name);
    for (const k in attrs) node.setAttribute(k, attrs[k]);
    if (text !== undefined) node.textContent = text;
    if (parent) parent.appendChild(node);
    return node;
  }

  // On a short screen (a projector, a zoomed page) the chart gives up height
  // so that it, the cursor's box and the log fit on one screen.
  function fitToScreen() {
    const short = !state.printing && window.innerHeight < 820;
    M.chart = short ? Math.max(80, Math.min(190, Math.round(window.innerHeight * 0.2))) : 190;
    M.lane = short ? 18 : 26;
    M.laneGap = short ? 3 : 6;
  }
  function measureHeader() {
    document.documentElement.style.setProperty("--above", mainEl.offsetTop + "px");
  }

  function draw() {
    frameAsked = false;
    if (dirty.picture) { drawPicture(); dirty.picture = false; dirty.cursor = true; }
    if (dirty.cursor) { drawCursorMarks(); dirty.cursor = false; }
    if (dirty.log) { drawLog(); dirty.log = false; }
    if (dirty.box) { drawCursorBox(); dirty.box = false; }
  }

  function tickStep(span) {
    const steps = state.steps
      ? [1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000, 50000, 100000, 200000, 500000, 1000000, 2000000]
      : [1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 15000, 30000, 60000,
        120000, 300000, 600000, 900000, 1800000, 3600000, 7200000, 14400000, 43200000, 86400000];
    const want = span / Math.max(3, plotWidth() / 110);
    return steps.find((s) => s >= want) || steps[steps.length - 1];
  }

  let cursorNodes = [];
  function drawPicture() {
    // On paper the picture is drawn for the page's width, so that its text
    // keeps its size instead of shrinking with a screen-wide picture.
    fitToScreen();
    measureHeader();
    width = state.printing ? PRINT_WIDTH : Math.max(320, plot.clientWidth || 800);
    const view = state.view;
    svg.setAttribute("viewBox", "0 0 " + width + " " + height());
    svg.setAttribute("width", width);
    svg.setAttribute("height", height());
    svg.textContent = "";
    const defs = el("defs", {}, svg);
    const hatch = el("pattern", { id: "hatch-poll", width: 6, height: 6, patternUnits: "userSpaceOnUse", patternTransform: "rotate(45)" }, defs);
    el("rect", { width: 6, height: 6, fill: "var(--poll)" }, hatch);
    el("rect", { width: 2, height: 6, fill: "#7a4a00" }, hatch);
    const cross = el("pattern", { id: "hatch-unguarded", width: 6, height: 6, patternUnits: "userSpaceOnUse", patternTransform: "rotate(-45)" }, defs);
    el("rect", { width: 6, height: 6, fill: "var(--unguarded)" }, cross);
    el("rect", { width: 3, height: 6, fill: "#000" }, cross);
    const clip = el("clipPath", { id: "plot-clip" }, defs);
    el("rect", { x: M.left, y: 0, width: plotWidth(), height: height() }, clip);

    // The chart: grid, full and empty marks, the occupancy.
    const chart = el("g", { id: "chart" }, svg);
    for (let n = 0; n <= maxCount; n++) {
      el("line", { x1: M.left, x2: M.left + plotWidth(), y1: yOf(n), y2: yOf(n),
        stroke: n === D.pladser ? "#777" : "#e6e6e6", "stroke-dasharray": n === D.pladser ? "4 3" : "" }, chart);
      if (maxCount <= 12 || n % 2 === 0 || n === D.pladser) el("text", { x: M.left - 6, y: yOf(n) + 4, "text-anchor": "end" }, chart, n);
    }
    el("text", { class: "axis-title", x: 14, y: M.top + M.chart / 2, transform: "rotate(-90 14 " + (M.top + M.chart / 2) + ")", "text-anchor": "middle" }, chart, "cars in the house");
    const inner = el("g", { "clip-path": "url(#plot-clip)" }, chart);
    // The start of line i's step on the axis, and the end of its last.
    const startOf = (i) => (state.steps ? i : lineAt[i]);
    const endOf = (i) => (i >= nLines ? extent() : state.steps ? i : lineAt[i]);
    // At least two pixels wide, so that a full house of a few milliseconds
    // still shows in an hour; runs closer than a pixel are drawn as one.
    const markRuns = (runs, y, h, fill, cls) => {
      // The first run that may be in view.
      let lo = 0, hi = runs.length;
      while (lo < hi) { const mid = (lo + hi) >> 1; if (endOf(runs[mid][1]) < view.from) lo = mid + 1; else hi = mid; }
      let x0 = -1, x1 = -1, a0 = 0, b0 = 0;
      const flush = () => { if (x0 >= 0) el("rect", { class: cls, x: x0, y, width: Math.max(2, x1 - x0), height: h, fill, "data-from": a0, "data-to": b0 }, inner); };
      for (let k = lo; k < runs.length; k++) {
        const a = startOf(runs[k][0]), b = endOf(runs[k][1]);
        if (a > view.to) break;
        const xa = xOf(a), xb = Math.max(xa + 2, xOf(b));
        if (x0 >= 0 && xa <= x1 + 1) { x1 = Math.max(x1, xb); b0 = b; continue; }
        flush();
        x0 = xa; x1 = xb; a0 = a; b0 = b;
      }
      flush();
    };
    markRuns(fullRuns, M.top - 8, 7, "var(--full)", "full");
    markRuns(emptyRuns, M.top + M.chart + 1, 7, "var(--empty)", "empty");
    drawOccupancy(inner);

    // The axis: time, or steps (line numbers).
    const axis = el("g", { id: "axis" }, svg);
    const step = tickStep(view.to - view.from);
    const ticksY = M.top + M.chart + 10;
    for (let t = Math.ceil(view.from / step) * step; t <= view.to; t += step) {
      const x = xOf(state.steps ? t + 0.5 : t);
      el("line", { x1: x, x2: x, y1: M.top, y2: M.top + M.chart, stroke: "#f0f0f0" }, axis);
      el("line", { x1: x, x2: x, y1: ticksY, y2: ticksY + 4, stroke: "#777" }, axis);
      el("text", { x, y: ticksY + 16, "text-anchor": "middle" }, axis, state.steps ? "line " + (t + 1) : clock(t, step < 1000));
    }

    // One lane per thread.
    const lanesG = el("g", { id: "lanes" }, svg);
    laneOrder.forEach((t, row) => {
      const y = lanesTop() + row * (M.lane + M.laneGap);
      const g = el("g", { class: "lane", "data-thread": threads[t].name }, lanesG);
      el("rect", { x: M.left, y, width: plotWidth(), height: M.lane, fill: "#f7f7f7" }, g);
      el("text", { class: "lane-name", x: M.left - 6, y: y + M.lane / 2 + 4, "text-anchor": "end" }, g, threads[t].name);
      drawLane(lanes[t], threads[t], el("g", { "clip-path": "url(#plot-clip)" }, g), y);
    });

    // Violations and the cursor across chart and lanes.
    const over = el("g", { id: "overlay" }, svg);
    let lastX = -10;
    for (let k = 0; k < stops.length; k++) {
      const at = placeOf(stops[k]);
      if (at < view.from || at > view.to) continue;
      const x = xOf(at);
      const isFirst = stops[k] === first.index;
      if (!isFirst && x - lastX < 2) continue;
      lastX = x;
      el("line", { class: isFirst ? "violation-mark first" : "violation-mark", x1: x, x2: x, y1: M.top - 10, y2: height() - 2,
        stroke: "var(--bad)", "stroke-width": isFirst ? 3 : 1.5, "stroke-dasharray": "5 3" }, over);
      if (isFirst) el("text", { x: x + 4, y: M.top - 12, fill: "var(--bad)", "font-weight": 700 }, over, "\u26A0 violation");
    }
    cursorNodes = [
      el("line", { id: "cursor-chart", y1: M.top - 4, y2: M.top + M.chart, stroke: "#000", "stroke-width": 1.5 }, over),
      el("line", { id: "cursor-lanes", y1: lanesTop() - 4, y2: height() - 2, stroke: "#000", "stroke-width": 1.5 }, over),
      el("circle", { id: "cursor-dot", r: 4, fill: "#000" }, over),
    ];
    byId("view-range").textContent = state.steps
      ? "steps (one a line of the log), showing lines " + (Math.floor(view.from) + 1) + " \u2013 " + Math.min(nLines, Math.ceil(view.to)) +
        " (" + clock(lineAt[lineAtPlace(view.from)], true) + " \u2013 " + clock(lineAt[lineAtPlace(view.to)], true) + ")"
      : "virtual time [h:]min:s, showing " + clock(view.from, true) + " \u2013 " + clock(view.to, true) + " (" + lasting(Math.round(view.to - view.from)) + ")";
  }

  // The count after each line as a step line. Few lines in view are drawn
  // one by one; many are pooled per pixel column, each column with the
  // lowest and highest count in it, so that a brief change still shows.
  function drawOccupancy(g) {
    const view = state.view;
    if (nLines === 0) return;
    const i0 = Math.max(0, lineAtPlace(view.from));
    const i1 = Math.min(nLines - 1, lineAtPlace(view.to));
    const startX = (i) => xOf(state.steps ? i : lineAt[i]);
    const endX = xOf(Math.min(view.to, extent()));
    let d = "M " + xOf(view.from).toFixed(1) + " " + yOf(countOf(i0)).toFixed(1);
    const cols = Math.ceil(plotWidth());
    if (i1 - i0 <= 2 * cols) {
      for (let i = i0 + 1; i <= i1; i++) {
        if (countOf(i) !== countOf(i - 1)) d += " H " + startX(i).toFixed(1) + " V " + yOf(countOf(i)).toFixed(1);
      }
    } else {
      let col = -1, lo = 0, hi = 0, last = countOf(i0);
      const flush = () => {
        if (col < 0) return;
        d += " H " + (M.left + col).toFixed(1) + " V " + yOf(lo).toFixed(1) + " V " + yOf(hi).toFixed(1) + " V " + yOf(last).toFixed(1);
      };
      for (let i = i0 + 1; i <= i1; i++) {
        const n = countOf(i);
        if (n === countOf(i - 1)) continue;
        const c = Math.max(0, Math.floor(startX(i) - M.left));
        if (c !== col) { flush(); col = c; lo = hi = last; }
        lo = Math.min(lo, n); hi = Math.max(hi, n); last = n;
      }
      flush();
    }
    d += " H " + endX.toFixed(1);
    el("path", { d: d + " V " + yOf(0) + " H " + xOf(view.from).toFixed(1) + " Z", fill: "#cfe3f7", stroke: "none" }, g);
    el("path", { id: "occupancy", d, fill: "none", stroke: "var(--owns)", "stroke-width": 1.5 }, g);
  }

  // A lane's spans in view. Few spans are drawn one by one, with a tooltip;
  // many are pooled per pixel column: a wait or a count changed without the
  // mutex wins its column (so that even a few milliseconds show in an hour),
  // otherwise the phase that fills most of the column.
  function drawLane(lane, thread, g, y) {
    const view = state.view;
    const from = state.steps ? lane.fromLine : lane.fromMs, to = state.steps ? lane.toLine : lane.toMs;
    const n = from.length;
    let a = Math.max(0, lowerBound(from, view.from) - 1);
    while (a < n && to[a] < view.from) a++;
    const b = lowerBound(from, view.to + (state.steps ? 0 : 1));
    const h = M.lane - 6;
    const phaseName = (p) => (p === PHASE.polling ? (thread.kind === "drive-out" ? "polling (house empty)" : "polling (house full)") : LOOK[p].name);
    if (b - a <= 400) {
      // Most times a car owns the mutex for no virtual time at all; drawn
      // last, that thin mark stays on top of the span that follows it.
      const order = [];
      for (let i = a; i < b; i++) if (lane.phase[i] !== PHASE.owns && lane.phase[i] !== PHASE.unguarded) order.push(i);
      for (let i = a; i < b; i++) if (lane.phase[i] === PHASE.owns) order.push(i);
      for (let i = a; i < b; i++) if (lane.phase[i] === PHASE.unguarded) order.push(i);
      for (const i of order) {
        const p = lane.phase[i];
        const x = Math.max(M.left - 2, xOf(from[i]));
        const w = Math.max(p === PHASE.unguarded ? 4 : 1.5, Math.min(xOf(to[i]), M.left + plotWidth() + 2) - x);
        const r = el("rect", { class: "span" + (p === PHASE.unguarded ? " unguarded" : ""), x, y: y + 3, width: w, height: h, fill: LOOK[p].fill,
          "data-phase": D.phases[p], "data-from": lane.fromMs[i], "data-to": lane.toMs[i], "data-from-line": lane.fromLine[i] + 1 }, g);
        el("title", {}, r, thread.name + " " + phaseName(p) + " " + lasting(lane.toMs[i] - lane.fromMs[i]) +
          " from " + clock(lane.fromMs[i], true) + ", line " + (lane.fromLine[i] + 1) + (p === PHASE.polling ? ", " + lane.polls[i] + " polls" : ""));
      }
      return;
    }
    const cols = Math.ceil(plotWidth());
    const P = LOOK.length;
    const fill = new Float64Array(cols * P);
    const scale = plotWidth() / (view.to - view.from);
    for (let i = a; i < b; i++) {
      const p = lane.phase[i];
      const x0 = (from[i] - view.from) * scale, x1 = (to[i] - view.from) * scale;
      const c0 = Math.max(0, Math.floor(x0)), c1 = Math.min(cols - 1, Math.max(c0, Math.ceil(x1) - 1));
      for (let c = c0; c <= c1; c++) fill[c * P + p] += Math.max(1e-6, Math.min(x1, c + 1) - Math.max(x0, c));
    }
    const best = new Int8Array(cols).fill(-1);
    for (let c = 0; c < cols; c++) {
      let pick = -1, most = 0;
      for (let p = 0; p < P; p++) {
        const f = fill[c * P + p];
        if (f <= 0) continue;
        if (SHOWN_ALWAYS.has(p)) { if (pick < 0 || !SHOWN_ALWAYS.has(pick) || LOOK[p].rank > LOOK[pick].rank) { pick = p; most = Infinity; } }
        else if (!SHOWN_ALWAYS.has(pick) && f > most) { pick = p; most = f; }
      }
      best[c] = pick;
    }
    for (let c = 0; c < cols;) {
      const p = best[c];
      let e = c + 1;
      while (e < cols && best[e] === p) e++;
      if (p >= 0) {
        el("rect", { class: "span pooled" + (p === PHASE.unguarded ? " unguarded" : ""), x: M.left + c, y: y + 3, width: Math.max(e - c, p === PHASE.unguarded ? 3 : 1), height: h, fill: LOOK[p].fill,
          "data-phase": D.phases[p], "data-from": placeAtX(M.left + c), "data-to": placeAtX(M.left + e) }, g);
      }
      c = e;
    }
  }

  function drawCursorMarks() {
    if (nLines === 0) return;
    const at = placeOf(state.cursor);
    const visible = at >= state.view.from && at <= state.view.to;
    const cx = xOf(at);
    for (const node of cursorNodes) {
      node.style.display = visible ? "" : "none";
      if (node.tagName === "circle") { node.setAttribute("cx", cx); node.setAttribute("cy", yOf(countOf(state.cursor))); }
      else { node.setAttribute("x1", cx); node.setAttribute("x2", cx); }
    }
  }

  // --- The cursor's box --------------------------------------------------------
  let shownThreads = "";
  const box = {};
  for (const id of ["line", "time", "writer", "count", "house-count", "owner", "pollers", "waiters", "pausers", "flags", "threads", "text", "why", "unguarded"]) box[id] = byId("state-" + id);
  function drawCursorBox() {
    const i = state.cursor, s = stateOf[i];
    const owner = S.owner[s], waiters = S.waiters[s], pollers = S.pollers[s], pausers = S.pausers[s], unguarded = S.unguarded[s];
    box.line.textContent = String(i + 1);
    box.time.textContent = clock(lineAt[i], true);
    box.writer.textContent = writersOf(S.writers[s]);
    box.count.textContent = String(S.count[s]);
    // The house's own count, where its line says one that the rules do not.
    const says = houseSaysOfText[S.text[s]];
    box["house-count"].hidden = says === null || says === S.count[s];
    box["house-count"].textContent = says === null || says === S.count[s] ? ""
      : "the house's own line says " + says + "; the rules expect " + S.count[s];
    box.owner.textContent = owner >= 0 ? threads[owner].name : "nobody";
    const polling = [];
    for (const t of laneOrder) if (pollers & (1 << t)) polling.push(threads[t].name + (threads[t].kind === "drive-out" ? " (house empty)" : " (house full)"));
    box.pollers.textContent = polling.join(", ") || "nobody";
    box.waiters.textContent = namesOf(waiters) || "nobody";
    box.pausers.textContent = namesOf(pausers) || "nobody";
    const flags = S.flags[s];
    box.flags.textContent = "fuld = " + (flags & FULD ? 1 : 0) + ", tomt = " + (flags & TOMT ? 1 : 0);
    box.unguarded.hidden = unguarded === 0;
    box.unguarded.textContent = unguarded === 0 ? "" : "\u26A0 " + namesOf(unguarded, " and ") + " changed the count without owning the mutex" +
      (owner >= 0 ? " (" + threads[owner].name + " owns it)" : " (nobody owns it)");
    // Every thread, in the lanes' order, with what it does at this line.
    const html = laneOrder.map((t) => {
      const bit = 1 << t;
      const lane = lanes[t];
      const k = lowerBound(lane.fromLine, i + 1) - 1;  // the last span begun by this line
      const inUnguarded = k >= 0 && lane.phase[k] === PHASE.unguarded && lane.toLine[k] > i;
      const doing = unguarded & bit ? "changes the count without the mutex"
        : inUnguarded ? "has let go of the mutex and is changing the count" + countLineAfter(t, i, lane.toLine[k])
        : owner === t ? "owns the mutex"
        : waiters & bit ? "waits for the mutex"
        : pollers & bit ? (threads[t].kind === "drive-out" ? "polls tomt (house empty)" : "polls fuld (house full)")
        : pausers & bit ? "pauses"
        : t === 0 ? "runs the program" : "runs outside the mutex";
      return '<li data-thread="' + escapeHtml(threads[t].name) + '"' + (unguarded & bit || inUnguarded ? ' class="unguarded"' : "") + "><b>" + escapeHtml(threads[t].name) + "</b> " + doing + "</li>";
    }).join("");
    // Most steps leave every thread as it was: the list is laid out anew only
    // when it changes.
    if (html !== shownThreads) { box.threads.innerHTML = html; shownThreads = html; }
    box.text.textContent = textOf(i);
    const k = violationAt.get(i);
    // On another violating line the box tells that one, unless the line is a
    // step of the story it tells.
    if (k !== undefined && !(violations[told]?.story || []).some((step) => step.line === i + 1)) tellViolation(k);
    if (first) markStoryStep();
    box.why.hidden = k === undefined;
    box.why.textContent = k === undefined ? "" : "\u26A0 The checker: " + violations[k].what;
    showViolationPlace();
  }

  // ", its count line is line N": the line at or after `from`, before `to`,
  // with which thread t changed the count unguarded.
  function countLineAfter(t, from, to) {
    for (let j = from; j < Math.min(to + 1, nLines); j++) if (S.unguarded[stateOf[j]] & (1 << t)) return " (its count line is line " + (j + 1) + ")";
    return "";
  }

  // The violation box tells one violation: the first, and then the one the
  // cursor was last put on; its story is a list of links to its lines.
  let told = -1;
  function tellViolation(k) {
    if (k === told || !violations[k]) return;
    told = k;
    const v = violations[k];
    byId("violation-head").textContent = "\u26A0 " + (k === 0 ? "The checker's first violation" : "Violation " + (k + 1) + " of " + D.totalViolations);
    byId("violation-text").textContent =
      "Line " + v.line + (v.thread ? ", written by " + v.thread : "") + ", at " + clock(lineAt[v.index], true) + ": " + v.what + ".";
    const story = v.story || [];
    byId("violation-story").hidden = story.length === 0;
    byId("violation-steps").innerHTML = story.map((step) =>
      '<li data-line="' + step.line + '"><a href="#line=' + step.line + '" data-line="' + step.line + '">line ' + step.line + "</a>" +
      (step.thread ? " (" + escapeHtml(step.thread) + ")" : "") + ": " + escapeHtml(step.what) + "</li>").join("");
    markStoryStep();
  }
  // The story's step at the cursor, if any, stands out.
  function markStoryStep() {
    for (const li of byId("violation-steps").children) li.classList.toggle("here", Number(li.dataset.line) === state.cursor + 1);
  }
  byId("violation-steps").addEventListener("click", (e) => {
    const link = e.target.closest("a[data-line]");
    if (!link) return;
    e.preventDefault();
    showLine(Math.max(0, Math.min(nLines - 1, Number(link.dataset.line) - 1)));
    link.focus();
  });

  // Where the cursor stands among the violations, and which way they lie.
  function showViolationPlace() {
    if (!first) return;
    const here = stops.indexOf(state.cursor);
    const before = lowerBound(stops, state.cursor);
    const after = stops.length - lowerBound(stops, state.cursor + 1);
    byId("prev-violation").disabled = before === 0;
    byId("next-violation").disabled = after === 0;
    const more = D.totalViolations > violations.length
      ? " (the checker kept the first " + violations.length + " of " + D.totalViolations + " in detail)" : "";
    byId("violation-pos").textContent = (here >= 0
      ? "violating line " + (here + 1) + " of " + stops.length
      : stops.length + " violating line" + (stops.length === 1 ? "" : "s") + ": " + before + " before, " + after + " after the cursor") + more;
  }

  // --- The log -------------------------------------------------------------------
  // Only the lines in view are laid out: a run of a hundred hours has almost
  // a million. Each line is one row of ROW_PX; past MAX_PX of rows the
  // scroll bar stands for the lines in proportion instead of one to one.
  const logEl = byId("log");
  const spaceEl = byId("log-space");
  const rowsEl = byId("log-rows");
  const ROW_PX = 17;  // the height of a line of the log, as the style sets it
  const MAX_PX = 16000000;  // well inside what a browser lays out (some 33 million)
  const direct = nLines * ROW_PX <= MAX_PX;
  spaceEl.style.height = (direct ? nLines * ROW_PX : MAX_PX) + "px";
  // The number and time columns as wide as the run's longest.
  logEl.style.setProperty("--no-width", Math.max(3, String(nLines).length) + 0.6 + "ch");
  logEl.style.setProperty("--tm-width", Math.max(9, clock(duration, true).length) + 0.6 + "ch");
  let logFollow = "centre";  // how the log follows the cursor at its next drawing
  let logShown = "", logFrom = 0, logTo = 0;
  const rowsInView = () => Math.max(1, Math.floor(logEl.clientHeight / ROW_PX));
  function firstLineAtScroll() {
    if (direct) return Math.floor(logEl.scrollTop / ROW_PX);
    const room = Math.max(1, MAX_PX - logEl.clientHeight);
    return Math.round((logEl.scrollTop / room) * Math.max(0, nLines - rowsInView()));
  }
  function scrollForFirstLine(line) {
    line = Math.max(0, Math.min(line, nLines - rowsInView()));
    if (direct) return line * ROW_PX;
    return (line / Math.max(1, nLines - rowsInView())) * Math.max(1, MAX_PX - logEl.clientHeight);
  }
  function rowHtml(i) {
    const k = violationAt.get(i);
    const why = k === undefined ? "" :
      '<span class="why">&#9888; ' + (k === 0 ? "first violation" : "violation") +
      (violations[k].thread ? " (" + escapeHtml(violations[k].thread) + ")" : "") + ": " + escapeHtml(violations[k].what) + "</span>";
    const s = stateOf[i];
    const cls = "ln" + (k === undefined ? "" : " bad") + (S.unguarded[s] ? " unguarded" : "") + (i === state.cursor ? " cur" : "");
    return '<div class="' + cls + '" data-i="' + i + '" role="option"' + (i === state.cursor ? ' aria-selected="true"' : ' aria-selected="false"') + ">" +
      '<span class="no">' + (i + 1) + '</span><span class="tm">' + clock(lineAt[i], true) +
      '</span><span class="wr">' + writersOf(S.writers[s]) + '</span><span class="tx">' + escapeHtml(textOf(i)) + "</span>" + why + "</div>";
  }
  function drawLog() {
    if (nLines === 0) return;
    const inView = rowsInView();
    if (logFollow) {
      // Bring the cursor's line into view: to the middle after a jump, just
      // inside the edge after a step.
      const top = firstLineAtScroll();
      let want = top;
      if (logFollow === "centre") want = state.cursor - Math.floor(inView / 2);
      else if (state.cursor < top) want = state.cursor;
      else if (state.cursor >= top + inView) want = state.cursor - inView + 1;
      if (want !== top) logEl.scrollTop = scrollForFirstLine(want);
      logFollow = null;
    }
    const top = Math.max(0, Math.min(firstLineAtScroll(), Math.max(0, nLines - inView)));
    // The rows laid out reach some way past the view, so that most steps and
    // small scrolls find their rows there: the rows then only move, and the
    // cursor's mark with them.
    if (!(top >= logFrom && top + inView <= logTo) || logShown === "") {
      logFrom = Math.max(0, top - 40);
      logTo = Math.min(nLines, top + inView + 40);
      const html = [];
      for (let i = logFrom; i < logTo; i++) html.push(rowHtml(i));
      rowsEl.innerHTML = html.join("");
      logShown = "rows";
    } else {
      const was = rowsEl.querySelector(".ln.cur");
      const now = state.cursor >= logFrom && state.cursor < logTo ? rowsEl.children[state.cursor - logFrom] : null;
      if (was !== now) {
        if (was) { was.classList.remove("cur"); was.setAttribute("aria-selected", "false"); }
        if (now) { now.classList.add("cur"); now.setAttribute("aria-selected", "true"); }
      }
    }
    // One to one, the rows stand where their lines are; in proportion, the
    // view's first line stands at the top of the view.
    rowsEl.style.transform = "translateY(" + (direct ? logFrom * ROW_PX : logEl.scrollTop - (top - logFrom) * ROW_PX) + "px)";
  }
  logEl.addEventListener("scroll", () => requestDraw(["log"]), { passive: true });

  // ========================================================================
  // Static parts
  // ========================================================================
  byId("title").textContent = D.title;
  byId("command").textContent = D.command;
  byId("summary").textContent = D.summary;
  byId("state-places").textContent = D.pladser;
  if (first) {
    byId("violation").hidden = false;
    tellViolation(0);
    // The lesson's `code` as code, not as backticks.
    byId("violation-fault").innerHTML = D.fault
      ? "Broken on purpose: " + escapeHtml(D.fault).replace(/`([^`]+)`/g, "<code>$1</code>") +
        ". Jump to the violation, then step back with \u2190 through the lines that led to it."
      : "";
    byId("violation-more").textContent =
      D.totalViolations > violations.length
        ? D.totalViolations + " violations in all; the checker kept the first " + violations.length + " in detail, and the log marks those."
        : violations.length > 1 ? violations.length + " violations, each marked in the log; Next violation (n) and Previous violation (p) go through them." : "";
    byId("jump-violation").hidden = false;
    byId("violation-nav").hidden = false;
  } else {
    // A clean run says so where the eye lands first, with the two moments a
    // student looks for in a run that went right.
    byId("clean").hidden = false;
    byId("clean-text").textContent = "Checked: " + D.linesChecked + " lines, no violation.";
    const firstWith = (test) => {
      const ids = new Set();
      texts.forEach((t, k) => { if (test(t)) ids.add(k); });
      for (let i = 0; i < nLines; i++) if (ids.has(S.text[stateOf[i]])) return i;
      return -1;
    };
    const offer = (id, index) => {
      if (index < 0) return;
      const button = byId(id);
      button.hidden = false;
      button.textContent += " (line " + (index + 1) + ")";
      button.addEventListener("click", () => showLine(index));
    };
    offer("first-full", firstWith((l) => l === "P-hus fuld"));
    offer("first-wait", firstWith((l) => / venter$/.test(l)));
  }
  // The key of the lanes' colours.
  {
    const swatch = (fill, label, cls) =>
      '<span' + (cls ? ' class="' + cls + '"' : "") + '><svg width="22" height="12" aria-hidden="true"><rect width="22" height="12" fill="' + fill + '"/></svg>' + label + "</span>";
    const parts = [];
    D.phases.forEach((name, p) => {
      if (name === "unguarded" && !anyUnguarded) return;
      parts.push(swatch(LOOK[p].fill, LOOK[p].name, name === "unguarded" ? "key-unguarded" : ""));
    });
    parts.push(swatch("var(--full)", "house full"), swatch("var(--empty)", "house empty"));
    if (first) parts.push('<span><svg width="22" height="12" aria-hidden="true"><line x1="11" x2="11" y1="0" y2="12" stroke="var(--bad)" stroke-width="3" stroke-dasharray="3 2"/></svg>violation</span>');
    parts.push('<span><svg width="22" height="12" aria-hidden="true"><line x1="11" x2="11" y1="0" y2="12" stroke="#000" stroke-width="2"/></svg>cursor</span>');
    // The key's swatches use the chart's patterns, which live in its <defs>.
    const defs = '<svg width="0" height="0" aria-hidden="true" style="position:absolute"><defs>' +
      '<pattern id="key-hatch-poll" width="6" height="6" patternUnits="userSpaceOnUse" patternTransform="rotate(45)"><rect width="6" height="6" fill="var(--poll)"/><rect width="2" height="6" fill="#7a4a00"/></pattern>' +
      '<pattern id="key-hatch-unguarded" width="6" height="6" patternUnits="userSpaceOnUse" patternTransform="rotate(-45)"><rect width="6" height="6" fill="var(--unguarded)"/><rect width="3" height="6" fill="#000"/></pattern></defs></svg>';
    byId("key").innerHTML = defs + parts.join("").replace(/url\(#hatch-/g, "url(#key-hatch-");
  }

  // ========================================================================
  // Input
  // ========================================================================
  const svgX = (e) => e.clientX - svg.getBoundingClientRect().left;
  const click = (id, f) => byId(id).addEventListener("click", f);
  click("zoom-in", () => zoom(0.5, centreForZoom()));
  click("zoom-out", () => zoom(2, centreForZoom()));
  click("pan-left", () => pan(-0.4));
  click("pan-right", () => pan(0.4));
  click("whole-run", () => setView(0, extent()));
  click("axis-steps", () => setSteps(!state.steps));
  click("jump-violation", jumpToViolation);
  click("prev-violation", () => stepViolation(false));
  click("next-violation", () => stepViolation(true));
  click("step-back", () => moveCursor(state.cursor - 1, "key"));
  click("step-on", () => moveCursor(state.cursor + 1, "key"));
  click("play", togglePlay);
  click("copy-link", () => {
    const link = location.href.replace(/#.*$/, "") + "#" + address();
    const field = byId("link");
    const status = byId("link-status");
    field.value = link;
    field.hidden = false;
    measureHeader();
    field.focus();
    field.select();
    // The clipboard may be closed to a page from file://; the link then waits
    // selected in its field.
    const copied = () => { status.textContent = "Link copied."; };
    const byHand = () => { status.textContent = document.execCommand("copy") ? "Link copied." : "Copy the link from the field."; };
    if (navigator.clipboard && navigator.clipboard.writeText) navigator.clipboard.writeText(link).then(copied, byHand);
    else byHand();
  });
  window.addEventListener("hashchange", () => { if (location.hash !== written) openAddress(); });

  logEl.addEventListener("click", (e) => {
    const row = e.target.closest(".ln");
    if (row) moveCursor(Number(row.dataset.i), "log");
  });

  plot.addEventListener("wheel", (e) => {
    e.preventDefault();
    const x = svgX(e);
    if (e.shiftKey || Math.abs(e.deltaX) > Math.abs(e.deltaY)) {
      pan((e.shiftKey ? e.deltaY : e.deltaX) / plotWidth());
    } else {
      // A pinch on a touchpad arrives as a wheel with ctrlKey and small steps.
      const factor = Math.exp(Math.max(-1, Math.min(1, e.deltaY * (e.ctrlKey ? 0.01 : 0.002))));
      zoom(factor, Math.max(state.view.from, Math.min(state.view.to, placeAtX(x))));
    }
  }, { passive: false });

  // One pointer drags the axis (or clicks, if it hardly moved); two on a
  // touch screen pinch it, around the moment between the fingers.
  let drag = null, pinch = null;
  const pointers = new Map();
  plot.addEventListener("pointerdown", (e) => {
    if (e.pointerType === "mouse" && e.button !== 0) return;
    pointers.set(e.pointerId, e.clientX);
    plot.setPointerCapture(e.pointerId);
    if (pointers.size === 2) {
      const [a, b] = [...pointers.values()];
      const left = svg.getBoundingClientRect().left;
      pinch = { span: Math.abs(a - b) || 1, around: placeAtX((a + b) / 2 - left), share: ((a + b) / 2 - left - M.left) / plotWidth(), width: state.view.to - state.view.from };
      drag = null;
    } else if (pointers.size === 1) {
      drag = { x: e.clientX, from: state.view.from, to: state.view.to, moved: false };
    }
  });
  plot.addEventListener("pointermove", (e) => {
    if (!pointers.has(e.pointerId)) return;
    pointers.set(e.pointerId, e.clientX);
    if (pinch && pointers.size === 2) {
      const [a, b] = [...pointers.values()];
      const next = Math.min(extent(), Math.max(MIN_SPAN(), pinch.width * pinch.span / (Math.abs(a - b) || 1)));
      setView(pinch.around - pinch.share * next, pinch.around - pinch.share * next + next);
      return;
    }
    if (!drag) return;
    const dx = e.clientX - drag.x;
    if (Math.abs(dx) > 3) { drag.moved = true; plot.classList.add("dragging"); }
    if (drag.moved) {
      const shift = (-dx / plotWidth()) * (drag.to - drag.from);
      setView(drag.from + shift, drag.to + shift);
    }
  });
  const lift = (e, isClick) => {
    if (!pointers.delete(e.pointerId)) return;
    if (pinch) { if (pointers.size === 0) pinch = null; return; }
    const wasDrag = drag;
    drag = null;
    plot.classList.remove("dragging");
    if (!isClick || !wasDrag || wasDrag.moved) return;
    const x = svgX(e);
    if (x < M.left || x > M.left + plotWidth()) return;
    moveCursor(lineAtPlace(placeAtX(x)), "chart");
  };
  plot.addEventListener("pointerup", (e) => lift(e, true));
  plot.addEventListener("pointercancel", (e) => lift(e, false));

  document.addEventListener("keydown", (e) => {
    if (e.altKey || e.ctrlKey || e.metaKey) return;
    // The link's field and the speed's list take their own keys.
    if (e.target.closest && e.target.closest("input, select")) return;
    const key = e.key, c = state.cursor;
    let handled = true;
    if ((key === "ArrowLeft" || key === "ArrowRight") && e.shiftKey) pan(key === "ArrowLeft" ? -0.25 : 0.25);
    else if (key === "ArrowRight" || key === "ArrowDown") moveCursor(c + 1, "key");
    else if (key === "ArrowLeft" || key === "ArrowUp") moveCursor(c - 1, "key");
    else if (key === "PageDown") moveCursor(c + 20, "key");
    else if (key === "PageUp") moveCursor(c - 20, "key");
    else if (key === "Home") moveCursor(0, "key");
    else if (key === "End") moveCursor(nLines - 1, "key");
    else if (key === "+" || key === "=") zoom(0.5, centreForZoom());
    else if (key === "-" || key === "_") zoom(2, centreForZoom());
    else if (key === "0") setView(0, extent());
    else if (key === "s" || key === "S") setSteps(!state.steps);
    else if (key === "v" || key === "V") jumpToViolation();
    else if (key === "n" || key === "N") stepViolation(true);
    else if (key === "p" || key === "P") stepViolation(false);
    // Space on a button presses that button.
    else if (key === " " && !(e.target.closest && e.target.closest("button"))) togglePlay();
    else handled = false;
    if (handled) e.preventDefault();
  });

  // When the page is taller than the screen, the chart, the box and the log
  // come into view together; the page scrolls no further than it must, so
  // that the toolbar and the violation's box above stay in view where the
  // screen is tall enough.
  function bringMainIntoView() {
    const r = mainEl.getBoundingClientRect();
    if (r.top < 0) window.scrollBy(0, r.top);
    else if (r.bottom > window.innerHeight) window.scrollBy(0, Math.min(r.top, r.bottom - window.innerHeight));
  }

  let resizeTimer = 0;
  window.addEventListener("resize", () => {
    clearTimeout(resizeTimer);
    resizeTimer = setTimeout(() => { logShown = ""; requestDraw(["picture", "log"]); }, 60);
  });
  // A print is laid out at once, without waiting for a frame.
  const printMedia = window.matchMedia("print");
  const setPrinting = (on) => {
    if (state.printing === on) return;
    state.printing = on;
    dirty.picture = true;
    draw();
  };
  printMedia.addEventListener("change", (e) => setPrinting(e.matches));
  window.addEventListener("beforeprint", () => setPrinting(true));
  window.addEventListener("afterprint", () => setPrinting(printMedia.matches));

  // The decoded log, for a person at the browser's console and for the
  // page's tests: line(i) as the log lists it.
  window.phusLog = {
    count: nLines,
    line: (i) => ({ no: i + 1, tm: clock(lineAt[i], true), wr: writersOf(S.writers[stateOf[i]]), tx: textOf(i) }),
  };

  if (!openAddress()) {
    moveCursor(0, "key");
    if (first) byId("jump-violation").focus();
  }
  draw();
  ready = true;
  // For the browser tests and the benchmark: the page is drawn.
  document.body.dataset.ready = "true";
})();
