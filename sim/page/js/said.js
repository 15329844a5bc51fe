// What a screen reader hears: one short sentence for each step of the
// cursor, and the violation once when the page opens and again whenever the
// cursor reaches one. The cursor's box itself is no live region: read out at
// every step, its forty words would drown the line that matters.

const saidEl = byId('said');
function say(text) {
  saidEl.textContent = text;
}
const cars = (n) => n + (n === 1 ? ' car' : ' cars');
// "Line 4172, 11 cars, written by ind1+ind2." and, on a violating line,
// what the checker says of it (of each rule it breaks).
function sayStep() {
  if (!ready) return;
  const i = state.cursor, broken = violationsAt.get(i) || [];
  say('Line ' + (i + 1) + ', ' + cars(countOf(i)) + ', written by ' +
      writersOf(S.writers[stateOf[i]]) + '.' +
      (broken.length === 0 ? '' :
                             ' Violation: ' + broken.map((k) => violations[k].what).join('; ') + '.'));
}
// The page's verdict, said once the page is open (a live region speaks a
// change, not what it held when the page was read).
function sayOpening() {
  const text = first ?
      'The checker found ' +
          (D.totalViolations === 1 ? 'a violation' : D.totalViolations + ' violations') +
          '; the first at line ' + first.line + ': ' + first.what + '. Press v to go to it.' :
      'Checked: ' + D.linesChecked + ' lines, no violation.' +
          (D.fault ? ' This house is broken on purpose, but this run does not show it.' : '');
  setTimeout(() => {
    if (saidEl.textContent === '') say(text);
  }, 200);
}

// The log's row at the cursor is its active option, where it is laid out.
function markActiveRow() {
  const row = document.getElementById('ln-' + state.cursor);
  if (row)
    logEl.setAttribute('aria-activedescendant', row.id);
  else
    logEl.removeAttribute('aria-activedescendant');
}

// The writer column as wide as the run's longest writer ("ind1+ind2").
logEl.style.setProperty(
    '--wr-width', Math.max(4, ...S.writers.map((w) => writersOf(w).length)) + 0.6 + 'ch');
