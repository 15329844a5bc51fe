// The log beside the picture, the cursor's line marked in it.
//
// Only the lines in view are laid out: a run of a hundred hours has almost
// a million. Each line is one row of ROW_PX; past MAX_PX of rows the
// scroll bar stands for the lines in proportion instead of one to one.

const logEl = byId('log');
const spaceEl = byId('log-space');
const rowsEl = byId('log-rows');
const ROW_PX = 17;        // the height of a line of the log, as the style sets it
const MAX_PX = 16000000;  // well inside what a browser lays out (some 33 million)
const direct = nLines * ROW_PX <= MAX_PX;
spaceEl.style.height = (direct ? nLines * ROW_PX : MAX_PX) + 'px';
// The number and time columns as wide as the run's longest.
logEl.style.setProperty('--no-width', Math.max(3, String(nLines).length) + 0.6 + 'ch');
logEl.style.setProperty('--tm-width', Math.max(9, clock(duration, true).length) + 0.6 + 'ch');
let logFollow = 'centre';  // how the log follows the cursor at its next drawing
let logShown = '', logFrom = 0, logTo = 0;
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
  const why = k === undefined ?
      '' :
      violationsAt.get(i)
          .map(
              (j) => '<span class="why">&#9888; ' + (j === 0 ? 'first violation' : 'violation') +
                  (violations[j].thread ? ' (' + escapeHtml(violations[j].thread) + ')' : '') +
                  ': ' + escapeHtml(violations[j].what) + '</span>')
          .join('');
  const s = stateOf[i];
  const cls = 'ln' + (k === undefined ? '' : ' bad') + (S.unguarded[s] ? ' unguarded' : '') +
      (i === state.cursor ? ' cur' : '');
  return '<div class="' + cls + '" id="ln-' + i + '" data-i="' + i + '" role="option"' +
      (i === state.cursor ? ' aria-selected="true"' : ' aria-selected="false"') + '>' +
      '<span class="no">' + (i + 1) + '</span><span class="tm">' + clock(lineAt[i], true) +
      '</span><span class="wr">' + writersOf(S.writers[s]) + '</span><span class="tx">' +
      escapeHtml(textOf(i)) + '</span>' + why + '</div>';
}
function drawLog() {
  if (nLines === 0) return;
  const inView = rowsInView();
  if (logFollow) {
    // Bring the cursor's line into view: to the middle after a jump, just
    // inside the edge after a step.
    const top = firstLineAtScroll();
    let want = top;
    if (logFollow === 'centre')
      want = state.cursor - Math.floor(inView / 2);
    else if (state.cursor < top)
      want = state.cursor;
    else if (state.cursor >= top + inView)
      want = state.cursor - inView + 1;
    if (want !== top) logEl.scrollTop = scrollForFirstLine(want);
    logFollow = null;
  }
  const top = Math.max(0, Math.min(firstLineAtScroll(), Math.max(0, nLines - inView)));
  // The rows laid out reach some way past the view, so that most steps and
  // small scrolls find their rows there: the rows then only move, and the
  // cursor's mark with them.
  if (!(top >= logFrom && top + inView <= logTo) || logShown === '') {
    logFrom = Math.max(0, top - 40);
    logTo = Math.min(nLines, top + inView + 40);
    const html = [];
    for (let i = logFrom; i < logTo; i++) html.push(rowHtml(i));
    rowsEl.innerHTML = html.join('');
    logShown = 'rows';
  } else {
    const was = rowsEl.querySelector('.ln.cur');
    const now = state.cursor >= logFrom && state.cursor < logTo ?
        rowsEl.children[state.cursor - logFrom] :
        null;
    if (was !== now) {
      if (was) {
        was.classList.remove('cur');
        was.setAttribute('aria-selected', 'false');
      }
      if (now) {
        now.classList.add('cur');
        now.setAttribute('aria-selected', 'true');
      }
    }
  }
  // One to one, the rows stand where their lines are; in proportion, the
  // view's first line stands at the top of the view.
  rowsEl.style.transform = 'translateY(' +
      (direct ? logFrom * ROW_PX : logEl.scrollTop - (top - logFrom) * ROW_PX) + 'px)';
  markActiveRow();
}
logEl.addEventListener('scroll', () => requestDraw(['log']), {passive: true});
