// The picture's series, drawn for the state's view: the occupancy's step
// line, a thread's lane of phases, and the cursor's marks on them.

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
  let d = 'M ' + xOf(view.from).toFixed(1) + ' ' + yOf(countOf(i0)).toFixed(1);
  const cols = Math.ceil(plotWidth());
  if (i1 - i0 <= 2 * cols) {
    for (let i = i0 + 1; i <= i1; i++) {
      if (countOf(i) !== countOf(i - 1))
        d += ' H ' + startX(i).toFixed(1) + ' V ' + yOf(countOf(i)).toFixed(1);
    }
  } else {
    let col = -1, lo = 0, hi = 0, last = countOf(i0);
    const flush = () => {
      if (col < 0) return;
      d += ' H ' + (M.left + col).toFixed(1) + ' V ' + yOf(lo).toFixed(1) + ' V ' +
          yOf(hi).toFixed(1) + ' V ' + yOf(last).toFixed(1);
    };
    for (let i = i0 + 1; i <= i1; i++) {
      const n = countOf(i);
      if (n === countOf(i - 1)) continue;
      const c = Math.max(0, Math.floor(startX(i) - M.left));
      if (c !== col) {
        flush();
        col = c;
        lo = hi = last;
      }
      lo = Math.min(lo, n);
      hi = Math.max(hi, n);
      last = n;
    }
    flush();
  }
  d += ' H ' + endX.toFixed(1);
  el('path', {
    d: d + ' V ' + yOf(0) + ' H ' + xOf(view.from).toFixed(1) + ' Z',
    fill: '#cfe3f7',
    stroke: 'none'
  },
     g);
  el('path', {id: 'occupancy', d, fill: 'none', stroke: 'var(--owns)', 'stroke-width': 1.5}, g);
}

// A lane's spans in view. Few spans are drawn one by one, with a tooltip;
// many are pooled per pixel column: a wait or a count changed without the
// mutex wins its column (so that even a few milliseconds show in an hour),
// otherwise the phase that fills most of the column.
function drawLane(lane, thread, g, y) {
  const view = state.view;
  const from = state.steps ? lane.fromLine : lane.fromMs,
        to = state.steps ? lane.toLine : lane.toMs;
  const n = from.length;
  let a = Math.max(0, lowerBound(from, view.from) - 1);
  while (a < n && to[a] < view.from) a++;
  const b = lowerBound(from, view.to + (state.steps ? 0 : 1));
  const h = M.lane - 6;
  const phaseName = (p) =>
      (p === PHASE.polling ?
           (thread.kind === 'drive-out' ? 'polling (house empty)' : 'polling (house full)') :
           LOOK[p].name);
  if (b - a <= 400) {
    // Most times a car owns the mutex for no virtual time at all; drawn
    // last, that thin mark stays on top of the span that follows it.
    const order = [];
    for (let i = a; i < b; i++)
      if (lane.phase[i] !== PHASE.owns && lane.phase[i] !== PHASE.unguarded) order.push(i);
    for (let i = a; i < b; i++)
      if (lane.phase[i] === PHASE.owns) order.push(i);
    for (let i = a; i < b; i++)
      if (lane.phase[i] === PHASE.unguarded) order.push(i);
    for (const i of order) {
      const p = lane.phase[i];
      const x = Math.max(M.left - 2, xOf(from[i]));
      const w = Math.max(
          p === PHASE.unguarded ? 4 : 1.5, Math.min(xOf(to[i]), M.left + plotWidth() + 2) - x);
      const r =
          el('rect', {
            class: 'span' + (p === PHASE.unguarded ? ' unguarded' : ''),
            x,
            y: y + 3,
            width: w,
            height: h,
            fill: LOOK[p].fill,
            'data-phase': D.phases[p],
            'data-from': lane.fromMs[i],
            'data-to': lane.toMs[i],
            'data-from-line': lane.fromLine[i] + 1
          },
             g);
      el('title', {}, r,
         thread.name + ' ' + phaseName(p) + ' ' + lasting(lane.toMs[i] - lane.fromMs[i]) +
             ' from ' + clock(lane.fromMs[i], true) + ', line ' + (lane.fromLine[i] + 1) +
             (p === PHASE.polling ? ', ' + lane.polls[i] + ' polls' : ''));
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
    const c0 = Math.max(0, Math.floor(x0)),
          c1 = Math.min(cols - 1, Math.max(c0, Math.ceil(x1) - 1));
    for (let c = c0; c <= c1; c++)
      fill[c * P + p] += Math.max(1e-6, Math.min(x1, c + 1) - Math.max(x0, c));
  }
  const best = new Int8Array(cols).fill(-1);
  for (let c = 0; c < cols; c++) {
    let pick = -1, most = 0;
    for (let p = 0; p < P; p++) {
      const f = fill[c * P + p];
      if (f <= 0) continue;
      if (SHOWN_ALWAYS.has(p)) {
        if (pick < 0 || !SHOWN_ALWAYS.has(pick) || LOOK[p].rank > LOOK[pick].rank) {
          pick = p;
          most = Infinity;
        }
      } else if (!SHOWN_ALWAYS.has(pick) && f > most) {
        pick = p;
        most = f;
      }
    }
    best[c] = pick;
  }
  for (let c = 0; c < cols;) {
    const p = best[c];
    let e = c + 1;
    while (e < cols && best[e] === p) e++;
    if (p >= 0) {
      el('rect', {
        class: 'span pooled' + (p === PHASE.unguarded ? ' unguarded' : ''),
        x: M.left + c,
        y: y + 3,
        width: Math.max(e - c, p === PHASE.unguarded ? 3 : 1),
        height: h,
        fill: LOOK[p].fill,
        'data-phase': D.phases[p],
        'data-from': placeAtX(M.left + c),
        'data-to': placeAtX(M.left + e)
      },
         g);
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
    node.style.display = visible ? '' : 'none';
    if (node.tagName === 'circle') {
      node.setAttribute('cx', cx);
      node.setAttribute('cy', yOf(countOf(state.cursor)));
    } else {
      node.setAttribute('x1', cx);
      node.setAttribute('x2', cx);
    }
  }
}
