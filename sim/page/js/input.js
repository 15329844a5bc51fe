// Input: the buttons, the keys, the pointer on the picture (click, drag,
// pinch, wheel), the window's size and printing; then the page's start.

const svgX = (e) => e.clientX - svg.getBoundingClientRect().left;
const click = (id, f) => byId(id).addEventListener('click', f);
click('zoom-in', () => zoom(0.5, centreForZoom()));
click('zoom-out', () => zoom(2, centreForZoom()));
click('pan-left', () => pan(-0.4));
click('pan-right', () => pan(0.4));
click('whole-run', () => setView(0, extent()));
click('axis-steps', () => setSteps(!state.steps));
click('jump-violation', jumpToViolation);
click('prev-violation', () => stepViolation(false));
click('next-violation', () => stepViolation(true));
click('step-back', () => moveCursor(state.cursor - 1, 'key'));
click('step-on', () => moveCursor(state.cursor + 1, 'key'));
click('play', togglePlay);
click('copy-link', () => {
  const link = location.href.replace(/#.*$/, '') + '#' + address();
  const field = byId('link');
  const status = byId('link-status');
  field.value = link;
  field.hidden = false;
  measureHeader();
  field.focus();
  field.select();
  // The clipboard may be closed to a page from file://; the link then waits
  // selected in its field.
  const copied = () => {
    status.textContent = 'Link copied.';
  };
  const byHand = () => {
    status.textContent =
        document.execCommand('copy') ? 'Link copied.' : 'Copy the link from the field.';
  };
  if (navigator.clipboard && navigator.clipboard.writeText)
    navigator.clipboard.writeText(link).then(copied, byHand);
  else
    byHand();
});
byId('goto').addEventListener('submit', (e) => {
  e.preventDefault();
  const field = byId('goto-line');
  const n = Math.round(Number(field.value));
  if (!Number.isFinite(n) || field.value.trim() === '' || nLines === 0) return;
  showLine(Math.max(0, Math.min(nLines - 1, n - 1)));
  field.value = String(state.cursor + 1);
  field.select();
});
window.addEventListener('hashchange', () => {
  if (location.hash !== written) openAddress();
});

logEl.addEventListener('click', (e) => {
  const row = e.target.closest('.ln');
  if (row) moveCursor(Number(row.dataset.i), 'log');
});

plot.addEventListener('wheel', (e) => {
  e.preventDefault();
  const x = svgX(e);
  if (e.shiftKey || Math.abs(e.deltaX) > Math.abs(e.deltaY)) {
    pan((e.shiftKey ? e.deltaY : e.deltaX) / plotWidth());
  } else {
    // A pinch on a touchpad arrives as a wheel with ctrlKey and small steps.
    const factor = Math.exp(Math.max(-1, Math.min(1, e.deltaY * (e.ctrlKey ? 0.01 : 0.002))));
    zoom(factor, Math.max(state.view.from, Math.min(state.view.to, placeAtX(x))));
  }
}, {passive: false});

// One pointer drags the axis (or clicks, if it hardly moved); two on a
// touch screen pinch it, around the moment between the fingers.
let drag = null, pinch = null;
const pointers = new Map();
plot.addEventListener('pointerdown', (e) => {
  if (e.pointerType === 'mouse' && e.button !== 0) return;
  pointers.set(e.pointerId, e.clientX);
  plot.setPointerCapture(e.pointerId);
  if (pointers.size === 2) {
    const [a, b] = [...pointers.values()];
    const left = svg.getBoundingClientRect().left;
    pinch = {
      span: Math.abs(a - b) || 1,
      around: placeAtX((a + b) / 2 - left),
      share: ((a + b) / 2 - left - M.left) / plotWidth(),
      width: state.view.to - state.view.from
    };
    drag = null;
  } else if (pointers.size === 1) {
    drag = {x: e.clientX, from: state.view.from, to: state.view.to, moved: false};
  }
});
plot.addEventListener('pointermove', (e) => {
  if (!pointers.has(e.pointerId)) return;
  pointers.set(e.pointerId, e.clientX);
  if (pinch && pointers.size === 2) {
    const [a, b] = [...pointers.values()];
    const next =
        Math.min(extent(), Math.max(MIN_SPAN(), pinch.width * pinch.span / (Math.abs(a - b) || 1)));
    setView(pinch.around - pinch.share * next, pinch.around - pinch.share * next + next);
    return;
  }
  if (!drag) return;
  const dx = e.clientX - drag.x;
  if (Math.abs(dx) > 3) {
    drag.moved = true;
    plot.classList.add('dragging');
  }
  if (drag.moved) {
    const shift = (-dx / plotWidth()) * (drag.to - drag.from);
    setView(drag.from + shift, drag.to + shift);
  }
});
const lift = (e, isClick) => {
  if (!pointers.delete(e.pointerId)) return;
  if (pinch) {
    if (pointers.size === 0) pinch = null;
    return;
  }
  const wasDrag = drag;
  drag = null;
  plot.classList.remove('dragging');
  if (!isClick || !wasDrag || wasDrag.moved) return;
  const x = svgX(e);
  if (x < M.left || x > M.left + plotWidth()) return;
  moveCursor(lineAtPlace(placeAtX(x)), 'chart');
};
plot.addEventListener('pointerup', (e) => lift(e, true));
plot.addEventListener('pointercancel', (e) => lift(e, false));

// Until the person does anything but play and stop, Space plays and stops
// even on the Jump button that has the focus; after that, Space on a button
// presses that button.
let opening = true;
document.addEventListener('pointerdown', () => {
  opening = false;
}, true);
document.addEventListener('keydown', (e) => {
  const wasOpening = opening;
  if (e.key !== ' ') opening = false;
  if (e.altKey || e.ctrlKey || e.metaKey) return;
  // The link's field and the speed's list take their own keys.
  if (e.target.closest && e.target.closest('input, select')) return;
  const key = e.key, c = state.cursor;
  let handled = true;
  if ((key === 'ArrowLeft' || key === 'ArrowRight') && e.shiftKey)
    pan(key === 'ArrowLeft' ? -0.25 : 0.25);
  else if (key === 'ArrowRight' || key === 'ArrowDown')
    moveCursor(c + 1, 'key');
  else if (key === 'ArrowLeft' || key === 'ArrowUp')
    moveCursor(c - 1, 'key');
  else if (key === 'PageDown')
    moveCursor(c + 20, 'key');
  else if (key === 'PageUp')
    moveCursor(c - 20, 'key');
  else if (key === 'Home')
    moveCursor(0, 'key');
  else if (key === 'End')
    moveCursor(nLines - 1, 'key');
  else if (key === '+' || key === '=')
    zoom(0.5, centreForZoom());
  else if (key === '-' || key === '_')
    zoom(2, centreForZoom());
  else if (key === '0')
    setView(0, extent());
  else if (key === 's' || key === 'S')
    setSteps(!state.steps);
  else if (key === 'v' || key === 'V')
    jumpToViolation();
  else if (key === 'n' || key === 'N')
    stepViolation(true);
  else if (key === 'p' || key === 'P')
    stepViolation(false);
  else if (key === 'g' || key === 'G') {
    byId('goto-line').focus();
    byId('goto-line').select();
  } else if (key === ' ' &&
             (wasOpening || !(e.target.closest && e.target.closest('button'))))
    togglePlay();
  else
    handled = false;
  if (handled) e.preventDefault();
});

// When the page is taller than the screen, the chart, the box and the log
// come into view together; the page scrolls no further than it must, so
// that the toolbar and the violation's box above stay in view where the
// screen is tall enough.
function bringMainIntoView() {
  const r = mainEl.getBoundingClientRect();
  if (r.top < 0)
    window.scrollBy(0, r.top);
  else if (r.bottom > window.innerHeight)
    window.scrollBy(0, Math.min(r.top, r.bottom - window.innerHeight));
}

let resizeTimer = 0;
window.addEventListener('resize', () => {
  clearTimeout(resizeTimer);
  resizeTimer = setTimeout(() => {
    logShown = '';
    requestDraw(['picture', 'log']);
  }, 60);
});
// A print is laid out at once, without waiting for a frame.
const printMedia = window.matchMedia('print');
const setPrinting = (on) => {
  if (state.printing === on) return;
  state.printing = on;
  dirty.picture = true;
  draw();
};
printMedia.addEventListener('change', (e) => setPrinting(e.matches));
window.addEventListener('beforeprint', () => setPrinting(true));
window.addEventListener('afterprint', () => setPrinting(printMedia.matches));

// The decoded log, for a person at the browser's console and for the
// page's tests: line(i) as the log lists it.
window.phusLog = {
  count: nLines,
  line: (i) => (
      {no: i + 1, tm: clock(lineAt[i], true), wr: writersOf(S.writers[stateOf[i]]), tx: textOf(i)}),
};

if (openAddress()) {
  // A link opens at its line with the toolbar and the story in view.
  window.scrollTo(0, 0);
} else {
  moveCursor(0, 'key');
  if (first) byId('jump-violation').focus();
}
draw();
ready = true;
sayOpening();
// For the browser tests and the benchmark: the page is drawn.
document.body.dataset.ready = 'true';
