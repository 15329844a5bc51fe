// The cursor's box: the house at the cursor's line (the count, the owner,
// who polls, waits and pauses); and the violation's box with its story.

let shownThreads = '';
const box = {};
for (const id
         of ['line', 'time', 'writer', 'count', 'house-count', 'owner', 'pollers', 'waiters',
             'pausers', 'flags', 'threads', 'text', 'why', 'unguarded'])
  box[id] = byId('state-' + id);
function drawCursorBox() {
  const i = state.cursor, s = stateOf[i];
  const owner = S.owner[s], waiters = S.waiters[s], pollers = S.pollers[s], pausers = S.pausers[s],
        unguarded = S.unguarded[s];
  box.line.textContent = String(i + 1);
  box.time.textContent = clock(lineAt[i], true);
  box.writer.textContent = writersOf(S.writers[s]);
  box.count.textContent = String(S.count[s]);
  // The house's own count, where its line says one that the rules do not.
  const says = houseSaysOfText[S.text[s]];
  box['house-count'].hidden = says === null || says === S.count[s];
  box['house-count'].textContent = says === null || says === S.count[s] ?
      '' :
      'the house\'s own line says ' + says + '; the rules expect ' + S.count[s];
  box.owner.textContent = owner >= 0 ? threads[owner].name : 'nobody';
  const polling = [];
  for (const t of laneOrder)
    if (pollers & (1 << t))
      polling.push(
          threads[t].name + (threads[t].kind === 'drive-out' ? ' (house empty)' : ' (house full)'));
  box.pollers.textContent = polling.join(', ') || 'nobody';
  box.waiters.textContent = namesOf(waiters) || 'nobody';
  box.pausers.textContent = namesOf(pausers) || 'nobody';
  const flags = S.flags[s];
  box.flags.textContent = 'fuld = ' + (flags & FULD ? 1 : 0) + ', tomt = ' + (flags & TOMT ? 1 : 0);
  box.unguarded.hidden = unguarded === 0;
  box.unguarded.textContent = unguarded === 0 ?
      '' :
      '\u26A0 ' + namesOf(unguarded, ' and ') + ' changed the count without owning the mutex' +
          (owner >= 0 ? ' (' + threads[owner].name + ' owns it)' : ' (nobody owns it)');
  // Every thread, in the lanes' order, with what it does at this line.
  const html =
      laneOrder
          .map((t) => {
            const bit = 1 << t;
            const lane = lanes[t];
            const k = lowerBound(lane.fromLine, i + 1) - 1;  // the last span begun by this line
            const inUnguarded = k >= 0 && lane.phase[k] === PHASE.unguarded && lane.toLine[k] > i;
            const doing = unguarded & bit ? 'changes the count without the mutex' :
                inUnguarded               ? 'has let go of the mutex and is changing the count' +
                    countLineAfter(t, i, lane.toLine[k]) :
                owner === t   ? 'owns the mutex' :
                waiters & bit ? 'waits for the mutex' :
                pollers & bit ? (threads[t].kind === 'drive-out' ? 'polls tomt (house empty)' :
                                                                   'polls fuld (house full)') :
                pausers & bit ? 'pauses' :
                t === 0       ? 'runs the program' :
                                'runs outside the mutex';
            return '<li data-thread="' + escapeHtml(threads[t].name) + '"' +
                (unguarded & bit || inUnguarded ? ' class="unguarded"' : '') + '><b>' +
                escapeHtml(threads[t].name) + '</b> ' + doing + '</li>';
          })
          .join('');
  // Most steps leave every thread as it was: the list is laid out anew only
  // when it changes.
  if (html !== shownThreads) {
    box.threads.innerHTML = html;
    shownThreads = html;
  }
  box.text.textContent = textOf(i);
  const k = violationAt.get(i);
  // On another violating line the box tells that one, unless the line is a
  // step of the story it tells.
  if (k !== undefined && !(violations[told]?.story || []).some((step) => step.line === i + 1))
    tellViolation(k);
  if (first) markStoryStep();
  box.why.hidden = k === undefined;
  box.why.textContent = k === undefined ?
      '' :
      violationsAt.get(i).map((j) => '\u26A0 The checker: ' + violations[j].what).join('\n');
  showViolationPlace();
}

// ", its count line is line N": the line at or after `from`, before `to`,
// with which thread t changed the count unguarded.
function countLineAfter(t, from, to) {
  for (let j = from; j < Math.min(to + 1, nLines); j++)
    if (S.unguarded[stateOf[j]] & (1 << t)) return ' (its count line is line ' + (j + 1) + ')';
  return '';
}

// The violation box tells one violation: the first, and then the one the
// cursor was last put on; its story is a list of links to its lines.
let told = -1;
function tellViolation(k) {
  if (k === told || !violations[k]) return;
  told = k;
  const v = violations[k];
  byId('violation-head').textContent = '\u26A0 ' +
      (k === 0 ? 'The checker\'s first violation' :
                 'Violation ' + (k + 1) + ' of ' + D.totalViolations);
  byId('violation-text').textContent = 'Line ' + v.line +
      (v.thread ? ', written by ' + v.thread : '') + ', at ' + clock(lineAt[v.index], true) + ': ' +
      v.what + '.';
  const story = v.story || [];
  byId('violation-story').hidden = story.length === 0;
  byId('violation-steps').innerHTML =
      story
          .map(
              (step) => '<li data-line="' + step.line + '"><a href="#line=' + step.line +
                  '" data-line="' + step.line + '">line ' + step.line + '</a>' +
                  (step.thread ? ' (' + escapeHtml(step.thread) + ')' : '') + ': ' +
                  escapeHtml(step.what) + '</li>')
          .join('');
  markStoryStep();
}
// The story's step at the cursor, if any, stands out.
function markStoryStep() {
  for (const li of byId('violation-steps').children)
    li.classList.toggle('here', Number(li.dataset.line) === state.cursor + 1);
}
byId('violation-steps').addEventListener('click', (e) => {
  const link = e.target.closest('a[data-line]');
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
  byId('prev-violation').disabled = before === 0;
  byId('next-violation').disabled = after === 0;
  const more = D.totalViolations > violations.length ? ' (the checker kept the first ' +
          violations.length + ' of ' + D.totalViolations + ' in detail)' :
                                                       '';
  byId('violation-pos').textContent =
      (here >= 0 ? 'violating line ' + (here + 1) + ' of ' + stops.length :
                   stops.length + ' violating line' + (stops.length === 1 ? '' : 's') + ': ' +
               before + ' before, ' + after + ' after the cursor') +
      more;
}
