// The state of the page (the cursor, the view, the axis, play, the address)
// and the actions that change it. An action asks for a drawing of what it
// changed (requestDraw); the drawing itself is picture.js's draw().

// The axis is virtual time (ms) or steps (one unit a line of the log).
const state = {
  cursor: 0,
  steps: false,
  view: {from: 0, to: duration},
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

// --- Actions ----------------------------------------------------------
const dirty = {
  picture: true,
  cursor: true,
  log: true,
  box: true
};
let frameAsked = false;
function requestDraw(parts) {
  for (const p of parts) dirty[p] = true;
  if (!frameAsked) {
    frameAsked = true;
    requestAnimationFrame(draw);
  }
}

function setView(from, to) {
  const span = Math.min(extent(), Math.max(MIN_SPAN(), to - from));
  const a = Math.max(0, Math.min(from, extent() - span));
  state.view.from = a;
  state.view.to = a + span;
  requestDraw(['picture']);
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
  if (on)
    setView(a, b + 1);
  else
    setView(lineAt[a], lineAt[b]);
  byId('axis-steps').setAttribute('aria-pressed', String(on));
  byId('axis-steps').textContent = on ? 'Axis: steps' : 'Axis: time';
  moveCursor(state.cursor, 'key');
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
  if ((at < state.view.from || at > state.view.to) && how !== 'chart') {
    const span = state.view.to - state.view.from;
    setView(at - span / 2, at + span / 2);
  }
  if (how !== 'log') logFollow = how === 'jump' ? 'centre' : 'edge';
  // The box, a few texts, is told at once, so that what a screen reader
  // (or a test) reads is the cursor's line; the log and the picture are
  // drawn at the next frame, so that a key held down that steps several
  // lines in one frame draws only the last.
  drawCursorBox();
  sayStep();
  requestDraw(['log', 'cursor']);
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
      if (Math.abs(lineAt[j] - at) <= 1000) {
        from = Math.min(from, lineAt[j]);
        to = Math.max(to, lineAt[j]);
      }
    }
    for (const lane of lanes) {
      for (let i = Math.max(0, lowerBound(lane.fromMs, at + 1) - 12);
           i < lane.fromMs.length && lane.fromMs[i] <= at; i++) {
        if (lane.phase[i] === PHASE.polling && lane.toMs[i] >= at - 1000)
          from = Math.min(from, lane.fromMs[i]);
      }
    }
    from = Math.max(from, at - 30000);
    // A little room before and a quarter after, so that the line is not at the edge.
    const pad = Math.max(2, (to - from) * 0.1);
    setView(from - pad, to + Math.max(pad, (to - from) * 0.25));
  }
  moveCursor(index, 'jump');
  bringMainIntoView();
  if (focus) focus.focus();
}
function jumpToViolation() {
  if (first) showLine(first.index, byId('jump-violation'));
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
  const button = byId('play');
  button.setAttribute('aria-pressed', String(on));
  button.textContent = on ? '\u275A\u275A Stop' : '\u25B6 Play';
  if (on) {
    playCarry = 0;
    playLast = performance.now();
    playTimer = setTimeout(playTick, 0);
  }
}
function playTick() {
  const now = performance.now(), rate = Number(byId('speed').value);
  playCarry += ((now - playLast) / 1000) * rate;
  playLast = now;
  let steps = Math.floor(playCarry);
  playCarry -= steps;
  let next = state.cursor, hit = false;
  while (steps-- > 0 && next < nLines - 1) {
    next++;
    if (isStop.has(next)) {
      hit = true;
      break;
    }
  }
  if (next !== state.cursor) moveCursor(next, 'key');
  if (hit || state.cursor >= nLines - 1) {
    setPlaying(false);
    return;
  }
  playTimer = setTimeout(playTick, Math.max(16, 1000 / rate));
}
function togglePlay() {
  if (state.playing) {
    setPlaying(false);
    return;
  }
  if (state.cursor >= nLines - 1) moveCursor(0, 'key');
  setPlaying(true);
}

// The address of a moment: #line=N&view=FROM-TO (milliseconds of virtual
// time, or lines with &axis=steps), so that a link opens the page where it was.
let addressTimer = 0, written = '', ready = false;
function address() {
  const r = (v) => (state.steps ? Math.round(v) : Math.round(v));
  return 'line=' + (state.cursor + 1) + '&view=' + r(state.view.from) + '-' + r(state.view.to) +
      (state.steps ? '&axis=steps' : '');
}
function keepAddress() {
  if (!ready || addressTimer) return;
  // Once the cursor or view has settled: a drag or a play changes them often.
  addressTimer = setTimeout(() => {
    addressTimer = 0;
    written = '#' + address();
    try {
      history.replaceState(null, '', written);
    } catch (e) { /* an address it will not take */
    }
  }, 120);
}
function openAddress() {
  const found = /(?:^#|&)line=(\d+)(?:&view=(\d+(?:\.\d+)?)-(\d+(?:\.\d+)?))?(&axis=steps)?/.exec(
      location.hash);
  if (!found || nLines === 0) return false;
  const index = Math.max(0, Math.min(nLines - 1, Number(found[1]) - 1));
  if (found[4]) setSteps(true);
  if (found[2] !== undefined && Number(found[3]) > Number(found[2])) {
    setView(Number(found[2]), Number(found[3]));
    moveCursor(index, 'jump');
  } else {
    showLine(index);
  }
  return true;
}
