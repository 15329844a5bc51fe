// The picture: its geometry, draw() (which draws what the actions marked
// dirty, once a frame), and the picture drawn into the SVG for the state's
// view: the chart's frame and axis, the lanes and their names, the series
// (series.js) in them.

const svg = byId('svg');
const plot = byId('plot');
const mainEl = document.querySelector('main');
// The SVG namespace, from the element the HTML parser made, so that the
// page holds no address at all.
const NS = svg.namespaceURI;
const M = {
  left: 64,
  right: 34,
  top: 22,
  chart: 190,
  axis: 34,
  lane: 26,
  laneGap: 6
};
const PRINT_WIDTH = 700;  // CSS pixels across an A4 or Letter page within its margins
let width = 800;
const plotWidth = () => width - M.left - M.right;
const xOf = (v) =>
    M.left + ((v - state.view.from) / (state.view.to - state.view.from)) * plotWidth();
const placeAtX = (x) =>
    state.view.from + ((x - M.left) / plotWidth()) * (state.view.to - state.view.from);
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

// A choice that is not the plainest: a small mark at the top of its
// thread's lane, its words in its title (shown on hover, read by a screen
// reader). Marks closer than two pixels are drawn as one, their words joined.
function drawChoices(choices, g, y) {
  let last = null, lastX = -10;
  for (const c of choices) {
    const at = state.steps ? c.line : c.ms;
    if (at < state.view.from || at > state.view.to) continue;
    const x = xOf(at);
    if (last && x - lastX < 2) {
      last.lastChild.textContent += '\n' + c.what;
      continue;
    }
    last = el('path', {
      class: 'choice-mark',
      d: 'M' + (x - 4) + ',' + y + 'L' + (x + 4) + ',' + y + 'L' + x + ',' + (y + 7) + 'Z',
      fill: 'var(--choice)'
    },
              g);
    el('title', {}, last, c.what);
    lastX = x;
  }
}

// On a short screen (a projector, a zoomed page) the chart gives up height
// so that it, the cursor's box and the log fit on one screen.
function fitToScreen() {
  // A phone's screen is narrow: there the chart stands above the log.
  const short = !state.printing && (window.innerHeight < 820 || window.innerWidth <= 640);
  // A projector zoomed to 150 % is some 500 px high: the chart, the box,
  // the story and the log share that.
  const shorter = short && window.innerHeight <= 600;
  M.chart = shorter ? Math.max(60, Math.round(window.innerHeight * 0.14)) :
      short         ? Math.max(80, Math.min(190, Math.round(window.innerHeight * 0.2))) :
                      190;
  M.lane = shorter ? 15 : short ? 18 : 26;
  M.laneGap = shorter ? 2 : short ? 3 : 6;
}
function measureHeader() {
  document.documentElement.style.setProperty('--above', mainEl.offsetTop + 'px');
}

function draw() {
  frameAsked = false;
  if (dirty.picture) {
    drawPicture();
    dirty.picture = false;
    dirty.cursor = true;
  }
  if (dirty.cursor) {
    drawCursorMarks();
    dirty.cursor = false;
  }
  if (dirty.log) {
    drawLog();
    dirty.log = false;
  }
  if (dirty.box) {
    drawCursorBox();
    dirty.box = false;
  }
}

function tickStep(span) {
  const steps = state.steps ?
      [
        1,    2,    5,     10,    20,    50,     100,    200,    500,     1000,
        2000, 5000, 10000, 20000, 50000, 100000, 200000, 500000, 1000000, 2000000
      ] :
      [
        1,      2,      5,       10,      20,      50,       100,      200,     500,
        1000,   2000,   5000,    10000,   15000,   30000,    60000,    120000,  300000,
        600000, 900000, 1800000, 3600000, 7200000, 14400000, 43200000, 86400000
      ];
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
  svg.setAttribute('viewBox', '0 0 ' + width + ' ' + height());
  svg.setAttribute('width', width);
  svg.setAttribute('height', height());
  svg.textContent = '';
  const defs = el('defs', {}, svg);
  const hatch =
      el('pattern', {
        id: 'hatch-poll',
        width: 6,
        height: 6,
        patternUnits: 'userSpaceOnUse',
        patternTransform: 'rotate(45)'
      },
         defs);
  el('rect', {width: 6, height: 6, fill: 'var(--poll)'}, hatch);
  el('rect', {width: 2, height: 6, fill: '#7a4a00'}, hatch);
  const cross =
      el('pattern', {
        id: 'hatch-unguarded',
        width: 6,
        height: 6,
        patternUnits: 'userSpaceOnUse',
        patternTransform: 'rotate(-45)'
      },
         defs);
  el('rect', {width: 6, height: 6, fill: 'var(--unguarded)'}, cross);
  el('rect', {width: 3, height: 6, fill: '#000'}, cross);
  const clip = el('clipPath', {id: 'plot-clip'}, defs);
  el('rect', {x: M.left, y: 0, width: plotWidth(), height: height()}, clip);

  // The chart: grid, full and empty marks, the occupancy.
  const chart = el('g', {id: 'chart'}, svg);
  const labelEvery = Math.max(1, Math.ceil(11 / (M.chart / Math.max(1, maxCount))));
  for (let n = 0; n <= maxCount; n++) {
    el('line', {
      x1: M.left,
      x2: M.left + plotWidth(),
      y1: yOf(n),
      y2: yOf(n),
      stroke: n === D.pladser ? '#777' : '#e6e6e6',
      'stroke-dasharray': n === D.pladser ? '4 3' : ''
    },
       chart);
    // Numbers at least a line of text apart, the number of places always.
    if (n === D.pladser || (n % labelEvery === 0 && Math.abs(n - D.pladser) >= labelEvery))
      el('text', {x: M.left - 6, y: yOf(n) + 4, 'text-anchor': 'end'}, chart, n);
  }
  el('text', {
    class: 'axis-title',
    x: 14,
    y: M.top + M.chart / 2,
    transform: 'rotate(-90 14 ' + (M.top + M.chart / 2) + ')',
    'text-anchor': 'middle'
  },
     chart, 'cars in the house');
  const inner = el('g', {'clip-path': 'url(#plot-clip)'}, chart);
  // The start of line i's step on the axis, and the end of its last.
  const startOf = (i) => (state.steps ? i : lineAt[i]);
  const endOf = (i) => (i >= nLines ? extent() : state.steps ? i : lineAt[i]);
  // At least two pixels wide, so that a full house of a few milliseconds
  // still shows in an hour; runs closer than a pixel are drawn as one.
  const markRuns = (runs, y, h, fill, cls) => {
    // The first run that may be in view.
    let lo = 0, hi = runs.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (endOf(runs[mid][1]) < view.from)
        lo = mid + 1;
      else
        hi = mid;
    }
    let x0 = -1, x1 = -1, a0 = 0, b0 = 0;
    const flush = () => {
      if (x0 >= 0)
        el('rect', {
          class: cls,
          x: x0,
          y,
          width: Math.max(2, x1 - x0),
          height: h,
          fill,
          'data-from': a0,
          'data-to': b0
        },
           inner);
    };
    for (let k = lo; k < runs.length; k++) {
      const a = startOf(runs[k][0]), b = endOf(runs[k][1]);
      if (a > view.to) break;
      const xa = xOf(a), xb = Math.max(xa + 2, xOf(b));
      if (x0 >= 0 && xa <= x1 + 1) {
        x1 = Math.max(x1, xb);
        b0 = b;
        continue;
      }
      flush();
      x0 = xa;
      x1 = xb;
      a0 = a;
      b0 = b;
    }
    flush();
  };
  markRuns(fullRuns, M.top - 8, 7, 'var(--full)', 'full');
  markRuns(emptyRuns, M.top + M.chart + 1, 7, 'var(--empty)', 'empty');
  drawOccupancy(inner);

  // The axis: time, or steps (line numbers).
  const axis = el('g', {id: 'axis'}, svg);
  const step = tickStep(view.to - view.from);
  const ticksY = M.top + M.chart + 10;
  for (let t = Math.ceil(view.from / step) * step; t <= view.to; t += step) {
    const x = xOf(state.steps ? t + 0.5 : t);
    el('line', {x1: x, x2: x, y1: M.top, y2: M.top + M.chart, stroke: '#f0f0f0'}, axis);
    el('line', {x1: x, x2: x, y1: ticksY, y2: ticksY + 4, stroke: '#777'}, axis);
    el('text', {x, y: ticksY + 16, 'text-anchor': 'middle'}, axis,
       state.steps ? 'line ' + (t + 1) : clock(t, step < 1000));
  }

  // One lane per thread.
  const lanesG = el('g', {id: 'lanes'}, svg);
  laneOrder.forEach((t, row) => {
    const y = lanesTop() + row * (M.lane + M.laneGap);
    const g = el('g', {class: 'lane', 'data-thread': threads[t].name}, lanesG);
    el('rect', {x: M.left, y, width: plotWidth(), height: M.lane, fill: '#f7f7f7'}, g);
    el('text', {class: 'lane-name', x: M.left - 6, y: y + M.lane / 2 + 4, 'text-anchor': 'end'}, g,
       threads[t].name);
    const clipped = el('g', {'clip-path': 'url(#plot-clip)'}, g);
    drawLane(lanes[t], threads[t], clipped, y);
    drawChoices(choicesOf[t], clipped, y);
  });

  // Violations and the cursor across chart and lanes.
  const over = el('g', {id: 'overlay'}, svg);
  let lastX = -10;
  for (let k = 0; k < stops.length; k++) {
    const at = placeOf(stops[k]);
    if (at < view.from || at > view.to) continue;
    const x = xOf(at);
    const isFirst = stops[k] === first.index;
    if (!isFirst && x - lastX < 2) continue;
    lastX = x;
    el('line', {
      class: isFirst ? 'violation-mark first' : 'violation-mark',
      x1: x,
      x2: x,
      y1: M.top - 10,
      y2: height() - 2,
      stroke: 'var(--bad)',
      'stroke-width': isFirst ? 3 : 1.5,
      'stroke-dasharray': '5 3'
    },
       over);
    if (isFirst)
      el('text', {x: x + 4, y: M.top - 12, fill: 'var(--bad)', 'font-weight': 700}, over,
         '\u26A0 violation');
  }
  cursorNodes = [
    el('line', {
      id: 'cursor-chart',
      y1: M.top - 4,
      y2: M.top + M.chart,
      stroke: '#000',
      'stroke-width': 1.5
    },
       over),
    el('line', {
      id: 'cursor-lanes',
      y1: lanesTop() - 4,
      y2: height() - 2,
      stroke: '#000',
      'stroke-width': 1.5
    },
       over),
    el('circle', {id: 'cursor-dot', r: 4, fill: '#000'}, over),
  ];
  byId('view-range').textContent = state.steps ?
      'steps (one a line of the log), showing lines ' + (Math.floor(view.from) + 1) + ' \u2013 ' +
          Math.min(nLines, Math.ceil(view.to)) + ' (' +
          clock(lineAt[lineAtPlace(view.from)], true) + ' \u2013 ' +
          clock(lineAt[lineAtPlace(view.to)], true) + ')' :
      'virtual time [h:]min:s, showing ' + clock(view.from, true) + ' \u2013 ' +
          clock(view.to, true) + ' (' + lasting(Math.round(view.to - view.from)) + ')';
}
