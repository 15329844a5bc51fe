// The page of one simulated run. Everything it shows comes from the two
// blocks that phus-sim wrote into the page: the run's figures (phus-data) and
// the log's exact bytes (phus-log, in base64). Nothing is fetched.
(function () {
  "use strict";

  const D = JSON.parse(document.getElementById("phus-data").textContent);
  // atob() gives one character per byte, so the program's single-byte text
  // (the o-slash is the byte 0xF8, that is U+00F8) reads as the letter itself.
  const logBytes = atob(document.getElementById("phus-log").textContent.trim());
  const lines = logBytes.split("\n");
  if (logBytes.endsWith("\n")) lines.pop();

  const PHASES = [
    { name: "waiting for the mutex", fill: "var(--wait)", rank: 5 },
    { name: "owns the mutex", fill: "var(--owns)", rank: 4 },
    { name: "polling", fill: "url(#hatch-poll)", rank: 6 },
    { name: "pausing", fill: "var(--pause)", rank: 1 },
    { name: "at the prompt", fill: "var(--prompt)", rank: 2 },
    { name: "stopping the cars", fill: "var(--shutdown)", rank: 3 },
  ];
  const OWNS = 1;
  const POLLING = 2;
  const WAITS = new Set([0, POLLING]);  // a wait stays visible at every zoom

  // --- The data, unpacked ------------------------------------------------
  const nLines = D.lineDt.length;
  const lineAt = new Float64Array(nLines);
  for (let i = 0, t = 0; i < nLines; i++) { t += D.lineDt[i]; lineAt[i] = t; }
  const threads = D.threads;
  const lanes = D.lanes.map((flat) => {
    const n = flat.length / 4;
    const lane = { from: new Float64Array(n), to: new Float64Array(n), phase: new Uint8Array(n), polls: new Uint32Array(n) };
    for (let i = 0, t = 0; i < n; i++) {
      t += flat[4 * i];
      lane.from[i] = t;
      lane.to[i] = t + flat[4 * i + 1];
      lane.phase[i] = flat[4 * i + 2];
      lane.polls[i] = flat[4 * i + 3];
    }
    return lane;
  });
  // Lanes in the order main, ud, ind1, ind2, ...
  const laneOrder = threads.map((t, i) => i).sort((a, b) => {
    const rank = (i) => (i === 0 ? 0 : threads[i].kind === "out" ? 1 : 2);
    return rank(a) - rank(b) || threads[a].name.localeCompare(threads[b].name);
  });
  const occ = { at: [], n: [] };
  for (let i = 0, t = 0; i < D.occupancy.length; i += 2) {
    t += D.occupancy[i];
    occ.at.push(t);
    occ.n.push(D.occupancy[i + 1]);
  }
  const duration = Math.max(1, D.durationMs, nLines ? lineAt[nLines - 1] : 0);
  const maxCount = occ.n.reduce((a, n) => Math.max(a, n), D.pladser);
  // Spans with the house full and empty, for marks that survive any zoom.
  const fullSpans = [], emptySpans = [];
  for (let i = 0; i < occ.at.length; i++) {
    const end = i + 1 < occ.at.length ? occ.at[i + 1] : duration;
    if (occ.n[i] >= D.pladser) fullSpans.push([occ.at[i], end]);
    else if (occ.n[i] <= 0 && i > 0) emptySpans.push([occ.at[i], end]);
  }
  const violations = D.violations.map((v) => ({
    ...v, index: Math.min(Math.max(v.line - 1, 0), nLines - 1),
  }));
  const first = violations[0];
  // The lines the violation controls stop at: each violating line once, in
  // the log's order (a line may break more than one rule).
  const stops = [...new Set(violations.map((v) => v.index))].sort((a, b) => a - b);
  const isStop = new Set(stops);

  // --- Formatting ----------------------------------------------------------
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
  function writersOf(mask) {
    const names = [];
    for (let t = 0; t < threads.length; t++) if (mask & (1 << t)) names.push(threads[t].name);
    return names.join("+") || "-";
  }
  function escapeHtml(text) {
    return text.replace(/[&<>"]/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;" })[c]);
  }

  // --- Static parts ---------------------------------------------------------
  document.getElementById("title").textContent = D.title;
  document.getElementById("command").textContent = D.command;
  document.getElementById("summary").textContent = D.summary;
  document.getElementById("state-places").textContent = D.pladser;

  const logEl = document.getElementById("log");
  const LOG_BLOCK = 200;
  const ROW_PX = 17;  // the height of a line of the log, as the style sets it
  {
    const bad = new Map();
    violations.forEach((v, k) => { if (!bad.has(v.index)) bad.set(v.index, k); });
    const html = new Array(nLines);
    for (let i = 0; i < nLines; i++) {
      const k = bad.get(i);
      const why = k === undefined ? "" :
        '<span class="why">&#9888; ' + (k === 0 ? "first violation" : "violation") +
        (violations[k].writer ? " (" + escapeHtml(violations[k].writer) + ")" : "") + ": " +
        escapeHtml(violations[k].what) + "</span>";
      html[i] = '<div class="ln' + (k === undefined ? "" : " bad") + '" data-i="' + i + '" role="option">' +
        '<span class="no">' + (i + 1) + '</span><span class="tm">' + clock(lineAt[i], true) +
        '</span><span class="wr">' + writersOf(D.lineWriters[i]) + '</span><span class="tx">' +
        escapeHtml(lines[i]) + "</span>" + why + "</div>";
    }
    // In blocks of lines that the browser lays out only when they come near
    // the view: an hour is some nine thousand lines. Every line is one row of
    // the same height, so that a block's size is known before it is laid out
    // and scrolling to a line lands on it.
    const blocks = [];
    for (let i = 0; i < nLines; i += LOG_BLOCK) {
      const n = Math.min(LOG_BLOCK, nLines - i);
      blocks.push('<div class="block" style="contain-intrinsic-block-size: auto ' + n * ROW_PX + 'px">' +
        html.slice(i, i + n).join("") + "</div>");
    }
    logEl.innerHTML = blocks.join("");
  }
  const rows = logEl.querySelectorAll(".ln");

  if (first) {
    document.getElementById("violation").hidden = false;
    document.getElementById("violation-text").textContent =
      "Line " + first.line + (first.writer ? ", written by " + first.writer : "") + ", at " +
      clock(lineAt[first.index], true) + ": " + first.what + ".";
    document.getElementById("violation-fault").textContent = D.fault
      ? "Broken on purpose: " + D.fault + ". Jump to the violation, then step back with \u2190 through the lines that led to it."
      : "";
    document.getElementById("violation-more").textContent =
      D.totalViolations > violations.length
        ? D.totalViolations + " violations in all; the log marks the first " + violations.length + "."
        : violations.length > 1 ? violations.length + " violations, each marked in the log; Next violation (n) and Previous violation (p) go through them." : "";
    document.getElementById("jump-violation").hidden = false;
    document.getElementById("violation-nav").hidden = false;
  } else {
    // A clean run says so where the eye lands first, with the two moments a
    // student looks for in a run that went right.
    document.getElementById("clean").hidden = false;
    document.getElementById("clean-text").textContent =
      "Checked: " + D.linesChecked + " lines, no violation.";
    const firstFull = lines.findIndex((l) => l === "P-hus fuld");
    const firstWait = lines.findIndex((l) => / venter$/.test(l));
    const offer = (id, index) => {
      if (index < 0) return;
      const button = document.getElementById(id);
      button.hidden = false;
      button.textContent += " (line " + (index + 1) + ")";
      button.addEventListener("click", () => showLine(index));
    };
    offer("first-full", firstFull);
    offer("first-wait", firstWait);
  }

  // The key of the lanes' colours.
  {
    const swatch = (fill, label) =>
      '<span><svg width="22" height="12" aria-hidden="true"><rect width="22" height="12" fill="' + fill + '"/></svg>' + label + "</span>";
    const parts = PHASES.map((p) => swatch(p.fill, p.name));
    parts.push(swatch("var(--full)", "house full"), swatch("var(--empty)", "house empty"));
    if (first) parts.push('<span><svg width="22" height="12" aria-hidden="true"><line x1="11" x2="11" y1="0" y2="12" stroke="var(--bad)" stroke-width="3" stroke-dasharray="3 2"/></svg>violation</span>');
    parts.push('<span><svg width="22" height="12" aria-hidden="true"><line x1="11" x2="11" y1="0" y2="12" stroke="#000" stroke-width="2"/></svg>cursor</span>');
    document.getElementById("key").innerHTML = parts.join("");
  }

  // --- The picture ------------------------------------------------------------
  const svg = document.getElementById("svg");
  const plot = document.getElementById("plot");
  // The SVG namespace, from the element the HTML parser made, so that the
  // page holds no address at all.
  const NS = svg.namespaceURI;
  const M = { left: 64, right: 34, top: 22, chart: 190, axis: 34, lane: 26, laneGap: 6 };
  // On a short screen (a projector, a zoomed page) the chart gives up height
  // so that it, the cursor's box and the log fit on one screen.
  const mainEl = document.querySelector("main");
  function fitToScreen() {
    const short = !printing && window.innerHeight < 820;
    M.chart = short ? Math.max(80, Math.min(190, Math.round(window.innerHeight * 0.2))) : 190;
    M.lane = short ? 18 : 26;
    M.laneGap = short ? 3 : 6;
  }
  const view = { from: 0, to: duration };
  const MIN_SPAN = 20;  // ms across the whole width at the deepest zoom
  let width = 800;
  const PRINT_WIDTH = 700;  // CSS pixels across an A4 or Letter page within its margins
  let printing = false;
  let cursor = 0;

  const plotWidth = () => width - M.left - M.right;
  const xOf = (ms) => M.left + ((ms - view.from) / (view.to - view.from)) * plotWidth();
  const msOf = (x) => view.from + ((x - M.left) / plotWidth()) * (view.to - view.from);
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
  // The first index whose value is >= ms (values sorted).
  function lowerBound(values, ms) {
    let lo = 0, hi = values.length;
    while (lo < hi) { const mid = (lo + hi) >> 1; if (values[mid] < ms) lo = mid + 1; else hi = mid; }
    return lo;
  }

  function tickStep(span) {
    const steps = [1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 15000, 30000, 60000,
      120000, 300000, 600000, 900000, 1800000, 3600000, 7200000, 14400000, 43200000];
    const want = span / Math.max(3, plotWidth() / 110);
    return steps.find((s) => s >= want) || steps[steps.length - 1];
  }

  let cursorNodes = [];
  function render() {
    // On paper the picture is drawn for the page's width, so that its text
    // keeps its size instead of shrinking with a screen-wide picture.
    fitToScreen();
    measureHeader();
    width = printing ? PRINT_WIDTH : Math.max(320, plot.clientWidth || 800);
    svg.setAttribute("viewBox", "0 0 " + width + " " + height());
    svg.setAttribute("width", width);
    svg.setAttribute("height", height());
    svg.textContent = "";
    const defs = el("defs", {}, svg);
    const hatch = el("pattern", { id: "hatch-poll", width: 6, height: 6, patternUnits: "userSpaceOnUse", patternTransform: "rotate(45)" }, defs);
    el("rect", { width: 6, height: 6, fill: "var(--poll)" }, hatch);
    el("rect", { width: 2, height: 6, fill: "#7a4a00" }, hatch);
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
    // At least two pixels wide, so that a full house of a few milliseconds
    // still shows in an hour.
    const markSpans = (spans, y, h, fill, cls) => {
      for (const [a, b] of spans) {
        if (b < view.from || a > view.to) continue;
        const x = xOf(a), w = Math.max(2, xOf(b) - x);
        el("rect", { class: cls, x, y, width: w, height: h, fill, "data-from": a, "data-to": b }, inner);
      }
    };
    markSpans(fullSpans, M.top - 8, 7, "var(--full)", "full");
    markSpans(emptySpans, M.top + M.chart + 1, 7, "var(--empty)", "empty");
    // The occupancy as a step line: only the steps in view, and one before.
    const i0 = Math.max(0, lowerBound(occ.at, view.from) - 1);
    const i1 = Math.min(occ.at.length, lowerBound(occ.at, view.to) + 1);
    let d = "M " + xOf(Math.max(view.from, occ.at[i0])).toFixed(1) + " " + yOf(occ.n[i0]).toFixed(1);
    for (let i = i0 + 1; i < i1; i++) d += " H " + xOf(occ.at[i]).toFixed(1) + " V " + yOf(occ.n[i]).toFixed(1);
    d += " H " + xOf(Math.min(view.to, duration)).toFixed(1);
    el("path", { d: d + " V " + yOf(0) + " H " + xOf(Math.max(view.from, occ.at[i0])).toFixed(1) + " Z", fill: "#cfe3f7", stroke: "none" }, inner);
    el("path", { id: "occupancy", d, fill: "none", stroke: "var(--owns)", "stroke-width": 1.5 }, inner);

    // The time axis.
    const axis = el("g", { id: "axis" }, svg);
    const step = tickStep(view.to - view.from);
    const ticksY = M.top + M.chart + 10;
    for (let t = Math.ceil(view.from / step) * step; t <= view.to; t += step) {
      const x = xOf(t);
      el("line", { x1: x, x2: x, y1: M.top, y2: M.top + M.chart, stroke: "#f0f0f0" }, axis);
      el("line", { x1: x, x2: x, y1: ticksY, y2: ticksY + 4, stroke: "#777" }, axis);
      el("text", { x, y: ticksY + 16, "text-anchor": "middle" }, axis, clock(t, step < 1000));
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
    violations.forEach((v, k) => {
      const at = lineAt[v.index];
      if (at < view.from || at > view.to) return;
      const x = xOf(at);
      el("line", { class: k === 0 ? "violation-mark first" : "violation-mark", x1: x, x2: x, y1: M.top - 10, y2: height() - 2,
        stroke: "var(--bad)", "stroke-width": k === 0 ? 3 : 1.5, "stroke-dasharray": "5 3" }, over);
      if (k === 0) el("text", { x: x + 4, y: M.top - 12, fill: "var(--bad)", "font-weight": 700 }, over, "\u26A0 violation");
    });
    const cx = xOf(lineAt[cursor]);
    cursorNodes = [
      el("line", { id: "cursor-chart", x1: cx, x2: cx, y1: M.top - 4, y2: M.top + M.chart, stroke: "#000", "stroke-width": 1.5 }, over),
      el("line", { id: "cursor-lanes", x1: cx, x2: cx, y1: lanesTop() - 4, y2: height() - 2, stroke: "#000", "stroke-width": 1.5 }, over),
      el("circle", { id: "cursor-dot", cx, cy: yOf(D.lineBiler[cursor] || 0), r: 4, fill: "#000" }, over),
    ];
    showCursorNodes();
    document.getElementById("view-range").textContent =
      "virtual time [h:]min:s, showing " + clock(view.from, true) + " \u2013 " + clock(view.to, true) + " (" + lasting(Math.round(view.to - view.from)) + ")";
    keepAddress();
  }

  // A lane's spans in view. Few spans are drawn one by one, with a tooltip;
  // many are pooled per pixel column: a wait wins its column (so that even a
  // wait of a few milliseconds shows in an hour), otherwise the phase that
  // fills most of the column.
  function drawLane(lane, thread, g, y) {
    const n = lane.from.length;
    let a = Math.max(0, lowerBound(lane.from, view.from) - 1);
    while (a < n && lane.to[a] < view.from) a++;
    const b = lowerBound(lane.from, view.to + 1);
    const h = M.lane - 6;
    const phaseName = (p) => (p === POLLING ? (thread.kind === "out" ? "polling (house empty)" : "polling (house full)") : PHASES[p].name);
    if (b - a <= 400) {
      // Most times a car owns the mutex for no virtual time at all; drawn
      // last, that thin mark stays on top of the span that follows it.
      const order = [];
      for (let i = a; i < b; i++) if (lane.phase[i] !== OWNS) order.push(i);
      for (let i = a; i < b; i++) if (lane.phase[i] === OWNS) order.push(i);
      for (const i of order) {
        const x = Math.max(M.left - 2, xOf(lane.from[i]));
        const w = Math.max(1.5, Math.min(xOf(lane.to[i]), M.left + plotWidth() + 2) - x);
        const r = el("rect", { class: "span", x, y: y + 3, width: w, height: h, fill: PHASES[lane.phase[i]].fill,
          "data-phase": lane.phase[i], "data-from": lane.from[i], "data-to": lane.to[i] }, g);
        el("title", {}, r, thread.name + " " + phaseName(lane.phase[i]) + " " + lasting(lane.to[i] - lane.from[i]) +
          " from " + clock(lane.from[i], true) + (lane.phase[i] === POLLING ? ", " + lane.polls[i] + " polls" : ""));
      }
      return;
    }
    const cols = Math.ceil(plotWidth());
    const best = new Int8Array(cols).fill(-1);
    const fill = new Float64Array(cols * PHASES.length);
    const scale = plotWidth() / (view.to - view.from);
    for (let i = a; i < b; i++) {
      const p = lane.phase[i];
      const x0 = (lane.from[i] - view.from) * scale, x1 = (lane.to[i] - view.from) * scale;
      const c0 = Math.max(0, Math.floor(x0)), c1 = Math.min(cols - 1, Math.max(c0, Math.ceil(x1) - 1));
      for (let c = c0; c <= c1; c++) {
        const covered = Math.max(1e-6, Math.min(x1, c + 1) - Math.max(x0, c));
        fill[c * PHASES.length + p] += covered;
      }
    }
    for (let c = 0; c < cols; c++) {
      let pick = -1, most = 0;
      for (let p = 0; p < PHASES.length; p++) {
        const f = fill[c * PHASES.length + p];
        if (f <= 0) continue;
        if (WAITS.has(p)) { if (pick < 0 || !WAITS.has(pick) || PHASES[p].rank > PHASES[pick].rank) { pick = p; most = Infinity; } }
        else if (!WAITS.has(pick) && f > most) { pick = p; most = f; }
      }
      best[c] = pick;
    }
    for (let c = 0; c < cols;) {
      const p = best[c];
      let e = c + 1;
      while (e < cols && best[e] === p) e++;
      if (p >= 0) {
        el("rect", { class: "span pooled", x: M.left + c, y: y + 3, width: e - c, height: h, fill: PHASES[p].fill,
          "data-phase": p, "data-from": msOf(M.left + c), "data-to": msOf(M.left + e) }, g);
      }
      c = e;
    }
  }

  function showCursorNodes() {
    const at = lineAt[cursor];
    const visible = at >= view.from && at <= view.to;
    const cx = xOf(at);
    for (const node of cursorNodes) {
      node.style.display = visible ? "" : "none";
      if (node.tagName === "circle") { node.setAttribute("cx", cx); node.setAttribute("cy", yOf(D.lineBiler[cursor] || 0)); }
      else { node.setAttribute("x1", cx); node.setAttribute("x2", cx); }
    }
  }

  // --- View changes ----------------------------------------------------------
  function setView(from, to) {
    let span = Math.min(duration, Math.max(MIN_SPAN, to - from));
    let a = Math.max(0, Math.min(from, duration - span));
    view.from = a;
    view.to = a + span;
    render();
  }
  function zoom(factor, aroundMs) {
    const span = view.to - view.from;
    const next = Math.min(duration, Math.max(MIN_SPAN, span * factor));
    const share = (aroundMs - view.from) / span;
    setView(aroundMs - share * next, aroundMs - share * next + next);
  }
  function pan(share) {
    const span = view.to - view.from;
    setView(view.from + share * span, view.to + share * span);
  }

  // --- The cursor -------------------------------------------------------------
  let stateEls = null, shownThreads = "";
  function moveCursor(index, how) {
    if (nLines === 0) return;
    index = Math.max(0, Math.min(nLines - 1, index));
    rows[cursor].classList.remove("cur");
    rows[cursor].removeAttribute("aria-selected");
    cursor = index;
    const row = rows[cursor];
    row.classList.add("cur");
    row.setAttribute("aria-selected", "true");
    if (how !== "log") scrollLogTo(row, how === "jump");
    // Keep the cursor in view: move the axis when it walks off the edge. A
    // click on the chart keeps the view the person is looking at, even when
    // the line before the moment clicked lies left of it.
    const at = lineAt[cursor];
    if ((at < view.from || at > view.to) && how !== "chart") {
      const span = view.to - view.from;
      setView(at - span / 2, at + span / 2);
    } else {
      showCursorNodes();
    }
    stateEls ||= {
      line: document.getElementById("state-line"), time: document.getElementById("state-time"),
      writer: document.getElementById("state-writer"), count: document.getElementById("state-count"),
      owner: document.getElementById("state-owner"), pollers: document.getElementById("state-pollers"),
      waiters: document.getElementById("state-waiters"), pausers: document.getElementById("state-pausers"),
      flags: document.getElementById("state-flags"), threads: document.getElementById("state-threads"),
      text: document.getElementById("state-text"), why: document.getElementById("state-why"),
    };
    stateEls.line.textContent = String(cursor + 1);
    stateEls.time.textContent = clock(at, true);
    stateEls.writer.textContent = writersOf(D.lineWriters[cursor]);
    stateEls.count.textContent = String(D.lineBiler[cursor]);
    const owner = D.lineOwner[cursor];
    stateEls.owner.textContent = owner >= 0 ? threads[owner].name : "nobody";
    const pollers = [];
    for (let t = 0; t < threads.length; t++) {
      if (D.linePollers[cursor] & (1 << t)) pollers.push(threads[t].name + (threads[t].kind === "out" ? " (house empty)" : " (house full)"));
    }
    stateEls.pollers.textContent = pollers.join(", ") || "nobody";
    stateEls.waiters.textContent = namesOf(D.lineWaiters[cursor]);
    stateEls.pausers.textContent = namesOf(D.linePausers[cursor]);
    const flags = D.lineFlags[cursor];
    stateEls.flags.textContent = "fuld = " + (flags & 1) + ", tomt = " + ((flags >> 1) & 1);
    // Every thread, in the lanes' order, with what it does at this line.
    const threadsHtml = laneOrder.map((t) => {
      const bit = 1 << t;
      const doing = owner === t ? "owns the mutex"
        : D.lineWaiters[cursor] & bit ? "waits for the mutex"
        : D.linePollers[cursor] & bit ? (threads[t].kind === "out" ? "polls tomt (house empty)" : "polls fuld (house full)")
        : D.linePausers[cursor] & bit ? "pauses"
        : t === 0 ? "runs the program" : "runs outside the mutex";
      return '<li data-thread="' + escapeHtml(threads[t].name) + '"><b>' + escapeHtml(threads[t].name) + "</b> " + doing + "</li>";
    }).join("");
    // Most steps leave every thread as it was: the list is laid out anew only
    // when it changes.
    if (threadsHtml !== shownThreads) { stateEls.threads.innerHTML = threadsHtml; shownThreads = threadsHtml; }
    stateEls.text.textContent = lines[cursor];
    const broke = violations.find((v) => v.index === cursor);
    stateEls.why.hidden = !broke;
    stateEls.why.textContent = broke ? "\u26A0 The checker: " + broke.what : "";
    markNear();
    showViolationPlace();
    keepAddress();
  }
  function namesOf(mask) {
    const names = [];
    for (const t of laneOrder) if (mask & (1 << t)) names.push(threads[t].name);
    return names.join(", ") || "nobody";
  }

  // Where the cursor stands among the violations, and which way they lie.
  function showViolationPlace() {
    if (!first) return;
    const here = stops.indexOf(cursor);
    const before = lowerBound(stops, cursor);  // stops before the cursor
    const after = stops.length - lowerBound(stops, cursor + 1);
    document.getElementById("prev-violation").disabled = before === 0;
    document.getElementById("next-violation").disabled = after === 0;
    const more = D.totalViolations > violations.length
      ? " (the page holds the first " + violations.length + " of " + D.totalViolations + ")" : "";
    document.getElementById("violation-pos").textContent = (here >= 0
      ? "violating line " + (here + 1) + " of " + stops.length
      : stops.length + " violating line" + (stops.length === 1 ? "" : "s") + ": " + before + " before, " + after + " after the cursor") + more;
  }
  // Scrolls the log alone (scrollIntoView() would scroll the page as well).
  function scrollLogTo(row, centre) {
    // A block is the offset parent of its lines (its containment makes it one).
    let top = 0;
    for (let n = row; n && n !== logEl; n = n.offsetParent) top += n.offsetTop;
    const h = row.offsetHeight, view = logEl.clientHeight;
    if (centre) logEl.scrollTop = top - (view - h) / 2;
    else if (top < logEl.scrollTop) logEl.scrollTop = top;
    else if (top + h > logEl.scrollTop + view) logEl.scrollTop = top + h - view;
  }

  // The lines that a print of the log shows: those around the cursor.
  let near = [];
  function markNear() {
    for (const r of near) r.classList.remove("near");
    near = [];
    for (let i = Math.max(0, cursor - 25); i < Math.min(nLines, cursor + 15); i++) { rows[i].classList.add("near"); near.push(rows[i]); }
  }

  // The line under a moment: the last one written at or before it.
  function lineAtTime(ms) {
    return Math.max(0, lowerBound(lineAt, ms + 0.5) - 1);
  }

  function jumpToViolation() {
    if (first) showLine(first.index, document.getElementById("jump-violation"));
  }
  function stepViolation(forward) {
    const k = forward ? lowerBound(stops, cursor + 1) : lowerBound(stops, cursor) - 1;
    if (k >= 0 && k < stops.length) showLine(stops[k]);
  }

  // Puts the cursor on a line and the view around it: the lines close to it
  // in time and the waits that led to it.
  function showLine(index, focus) {
    const at = lineAt[index];
    // Show the lines around it that lie close in time (a second at most),
    // and the polls that led to it: from the start of each wait that ended
    // near the violation.
    let from = at, to = at;
    for (let j = Math.max(0, index - 8); j < Math.min(nLines, index + 5); j++) {
      if (Math.abs(lineAt[j] - at) <= 1000) { from = Math.min(from, lineAt[j]); to = Math.max(to, lineAt[j]); }
    }
    for (const lane of lanes) {
      for (let i = Math.max(0, lowerBound(lane.from, at + 1) - 12); i < lane.from.length && lane.from[i] <= at; i++) {
        if (lane.phase[i] === POLLING && lane.to[i] >= at - 1000) from = Math.min(from, lane.from[i]);
      }
    }
    from = Math.max(from, at - 30000);
    // A little room before and a quarter after, so that the line is not at the edge.
    const pad = Math.max(2, (to - from) * 0.1);
    setView(from - pad, to + Math.max(pad, (to - from) * 0.25));
    moveCursor(index, "jump");
    bringMainIntoView();
    if (focus) focus.focus();
  }
  // When the page is taller than the screen, the chart, the box and the log
  // come into view together.
  // The page scrolls no further than it must, so that the toolbar and the
  // violation's box above stay in view where the screen is tall enough.
  function bringMainIntoView() {
    const box = mainEl.getBoundingClientRect();
    if (box.top < 0) window.scrollBy(0, box.top);
    else if (box.bottom > window.innerHeight) window.scrollBy(0, Math.min(box.top, box.bottom - window.innerHeight));
  }
  // On a short screen the chart, the box and the log share what the header
  // leaves of the screen (the style reads this height).
  function measureHeader() {
    document.documentElement.style.setProperty("--above", mainEl.offsetTop + "px");
  }

  // --- Play --------------------------------------------------------------------
  // Steps the cursor on at the chosen rate, and stops on a violating line or
  // at the end. Starting on a violating line plays on from it.
  const playButton = document.getElementById("play");
  const speedSelect = document.getElementById("speed");
  let playTimer = 0, playCarry = 0, playLast = 0;
  function setPlaying(on) {
    if (on === Boolean(playTimer)) return;
    clearTimeout(playTimer);
    playTimer = 0;
    playButton.setAttribute("aria-pressed", String(on));
    playButton.textContent = on ? "\u275A\u275A Stop" : "\u25B6 Play";
    if (on) { playCarry = 0; playLast = performance.now(); playTimer = setTimeout(playTick, 0); }
  }
  function playTick() {
    const now = performance.now();
    playCarry += ((now - playLast) / 1000) * Number(speedSelect.value);
    playLast = now;
    let steps = Math.floor(playCarry);
    playCarry -= steps;
    let next = cursor, hit = false;
    while (steps-- > 0 && next < nLines - 1) {
      next++;
      if (isStop.has(next)) { hit = true; break; }
    }
    if (next !== cursor) moveCursor(next, "key");
    if (hit || cursor >= nLines - 1) { setPlaying(false); return; }
    playTimer = setTimeout(playTick, Math.max(16, 1000 / Number(speedSelect.value)));
  }
  function togglePlay() {
    if (playTimer) { setPlaying(false); return; }
    if (cursor >= nLines - 1) moveCursor(0, "key");
    setPlaying(true);
  }

  // --- The address of a moment -----------------------------------------------
  // The fragment holds the cursor's line and the view, #line=N&view=FROM-TO in
  // milliseconds of virtual time, so that a link opens the page where it was.
  let addressTimer = 0, written = "", ready = false;
  function address() {
    return "line=" + (cursor + 1) + "&view=" + Math.round(view.from) + "-" + Math.round(view.to);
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
    const found = /(?:^#|&)line=(\d+)(?:&view=(\d+(?:\.\d+)?)-(\d+(?:\.\d+)?))?/.exec(location.hash);
    if (!found || nLines === 0) return false;
    const index = Math.max(0, Math.min(nLines - 1, Number(found[1]) - 1));
    if (found[2] !== undefined && Number(found[3]) > Number(found[2])) {
      setView(Number(found[2]), Number(found[3]));
      moveCursor(index, "jump");
    } else {
      showLine(index);
    }
    return true;
  }
  window.addEventListener("hashchange", () => { if (location.hash !== written) openAddress(); });
  document.getElementById("copy-link").addEventListener("click", () => {
    const link = location.href.replace(/#.*$/, "") + "#" + address();
    const field = document.getElementById("link");
    const status = document.getElementById("link-status");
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

  // --- Input -----------------------------------------------------------------
  const svgX = (e) => e.clientX - svg.getBoundingClientRect().left;
  document.getElementById("zoom-in").addEventListener("click", () => zoom(0.5, centreForZoom()));
  document.getElementById("zoom-out").addEventListener("click", () => zoom(2, centreForZoom()));
  document.getElementById("pan-left").addEventListener("click", () => pan(-0.4));
  document.getElementById("pan-right").addEventListener("click", () => pan(0.4));
  document.getElementById("whole-run").addEventListener("click", () => setView(0, duration));
  document.getElementById("jump-violation").addEventListener("click", jumpToViolation);
  document.getElementById("prev-violation").addEventListener("click", () => stepViolation(false));
  document.getElementById("next-violation").addEventListener("click", () => stepViolation(true));
  document.getElementById("step-back").addEventListener("click", () => moveCursor(cursor - 1, "key"));
  document.getElementById("step-on").addEventListener("click", () => moveCursor(cursor + 1, "key"));
  playButton.addEventListener("click", togglePlay);
  function centreForZoom() {
    const at = lineAt[cursor];
    return at >= view.from && at <= view.to ? at : (view.from + view.to) / 2;
  }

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
      zoom(factor, Math.max(view.from, Math.min(view.to, msOf(x))));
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
      pinch = { span: Math.abs(a - b) || 1, around: msOf((a + b) / 2 - left), share: ((a + b) / 2 - left - M.left) / plotWidth(), width: view.to - view.from };
      drag = null;
    } else if (pointers.size === 1) {
      drag = { x: e.clientX, from: view.from, to: view.to, moved: false };
    }
  });
  plot.addEventListener("pointermove", (e) => {
    if (!pointers.has(e.pointerId)) return;
    pointers.set(e.pointerId, e.clientX);
    if (pinch && pointers.size === 2) {
      const [a, b] = [...pointers.values()];
      const next = Math.min(duration, Math.max(MIN_SPAN, pinch.width * pinch.span / (Math.abs(a - b) || 1)));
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
  const lift = (e, click) => {
    if (!pointers.delete(e.pointerId)) return;
    if (pinch) { if (pointers.size === 0) pinch = null; return; }
    const wasDrag = drag;
    drag = null;
    plot.classList.remove("dragging");
    if (!click || !wasDrag || wasDrag.moved) return;
    const x = svgX(e);
    if (x < M.left || x > M.left + plotWidth()) return;
    moveCursor(lineAtTime(msOf(x)), "chart");
  };
  plot.addEventListener("pointerup", (e) => lift(e, true));
  plot.addEventListener("pointercancel", (e) => lift(e, false));

  document.addEventListener("keydown", (e) => {
    if (e.altKey || e.ctrlKey || e.metaKey) return;
    // The link's field and the speed's list take their own keys.
    if (e.target.closest && e.target.closest("input, select")) return;
    const key = e.key;
    let handled = true;
    if ((key === "ArrowLeft" || key === "ArrowRight") && e.shiftKey) pan(key === "ArrowLeft" ? -0.25 : 0.25);
    else if (key === "ArrowRight" || key === "ArrowDown") moveCursor(cursor + 1, "key");
    else if (key === "ArrowLeft" || key === "ArrowUp") moveCursor(cursor - 1, "key");
    else if (key === "PageDown") moveCursor(cursor + 20, "key");
    else if (key === "PageUp") moveCursor(cursor - 20, "key");
    else if (key === "Home") moveCursor(0, "key");
    else if (key === "End") moveCursor(nLines - 1, "key");
    else if (key === "+" || key === "=") zoom(0.5, centreForZoom());
    else if (key === "-" || key === "_") zoom(2, centreForZoom());
    else if (key === "0") setView(0, duration);
    else if (key === "v" || key === "V") jumpToViolation();
    else if (key === "n" || key === "N") stepViolation(true);
    else if (key === "p" || key === "P") stepViolation(false);
    // Space on a button presses that button.
    else if (key === " " && !(e.target.closest && e.target.closest("button"))) togglePlay();
    else handled = false;
    if (handled) e.preventDefault();
  });

  let resizeTimer = 0;
  window.addEventListener("resize", () => { clearTimeout(resizeTimer); resizeTimer = setTimeout(render, 60); });
  const printMedia = window.matchMedia("print");
  const setPrinting = (on) => { if (printing !== on) { printing = on; render(); } };
  printMedia.addEventListener("change", (e) => setPrinting(e.matches));
  window.addEventListener("beforeprint", () => setPrinting(true));
  window.addEventListener("afterprint", () => setPrinting(printMedia.matches));

  render();
  if (!openAddress()) {
    moveCursor(0, "key");
    if (first) document.getElementById("jump-violation").focus();
  }
  ready = true;
  // For the browser tests and the benchmark: the page is drawn.
  document.body.dataset.ready = "true";
})();
