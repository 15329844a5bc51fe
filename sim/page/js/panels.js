// What is drawn once: the title, the command, the summary, the violation's
// panel or the clean run's, and the picture's key.

byId('title').textContent = D.title;
byId('command').textContent = D.command;
// A short screen shows the command on one line; the whole of it is its title.
byId('command').title = D.command;
byId('goto-line').max = String(Math.max(1, nLines));
byId('summary').textContent = D.summary;
byId('state-places').textContent = D.pladser;
if (first) {
  byId('violation').hidden = false;
  tellViolation(0);
  // The lesson's `code` as code, not as backticks.
  byId('violation-fault').innerHTML = D.fault ?
      'Broken on purpose: ' + escapeHtml(D.fault).replace(/`([^`]+)`/g, '<code>$1</code>') +
          '.<span class="fault-how"> Jump to the violation, then step back with \u2190 through the lines that led to it.</span>' :
      '';
  byId('violation-more').textContent = D.totalViolations > violations.length ?
      D.totalViolations + ' violations in all; the checker kept the first ' + violations.length +
          ' in detail, and the log marks those.' :
      violations.length > 1 ? violations.length +
          ' violations, each marked in the log; Next violation (n) and Previous violation (p) go through them.' :
                              '';
  byId('jump-violation').hidden = false;
  byId('violation-nav').hidden = false;
} else {
  // A clean run says so where the eye lands first, with the two moments a
  // student looks for in a run that went right.
  byId('clean').hidden = false;
  byId('clean-text').textContent = 'Checked: ' + D.linesChecked + ' lines, no violation.';
  // A house broken on purpose whose run happens to go right: that is luck,
  // not a mended house, and a sweep finds a run that shows the fault.
  if (D.fault) {
    const named = /--broken[ =](\S+)/.exec(D.command);
    const house = named ? named[1] : 'NAME';
    const broken = byId('clean-broken');
    broken.hidden = false;
    broken.innerHTML = '<strong>This house is broken on purpose</strong>: ' +
        escapeHtml(D.fault).replace(/`([^`]+)`/g, '<code>$1</code>') +
        '. Only some runs show it, and this one does not. A sweep finds one that does: <code>phus-sim --broken ' +
        escapeHtml(house) + ' --seeds 100</code> lists the seeds that break it, and <code>--shrink</code> finds its shortest run.';
  }
  const firstWith = (test) => {
    const ids = new Set();
    texts.forEach((t, k) => {
      if (test(t)) ids.add(k);
    });
    for (let i = 0; i < nLines; i++)
      if (ids.has(S.text[stateOf[i]])) return i;
    return -1;
  };
  const offer = (id, index) => {
    if (index < 0) return;
    const button = byId(id);
    button.hidden = false;
    button.textContent += ' (line ' + (index + 1) + ')';
    button.addEventListener('click', () => showLine(index));
  };
  offer('first-full', firstWith((l) => l === 'P-hus fuld'));
  offer('first-wait', firstWith((l) => / venter$/.test(l)));
}
// The key of the lanes' colours.
{
  const swatch = (fill, label, cls) => '<span' + (cls ? ' class="' + cls + '"' : '') +
      '><svg width="22" height="12" aria-hidden="true"><rect width="22" height="12" fill="' + fill +
      '"/></svg>' + label + '</span>';
  const parts = [];
  D.phases.forEach((name, p) => {
    if (name === 'unguarded' && !anyUnguarded) return;
    parts.push(swatch(LOOK[p].fill, LOOK[p].name, name === 'unguarded' ? 'key-unguarded' : ''));
  });
  parts.push(swatch('var(--full)', 'house full'), swatch('var(--empty)', 'house empty'));
  if (first)
    parts.push(
        '<span><svg width="22" height="12" aria-hidden="true"><line x1="11" x2="11" y1="0" y2="12" stroke="var(--bad)" stroke-width="3" stroke-dasharray="3 2"/></svg>violation</span>');
  if ((D.choices || []).length > 0)
    parts.push(
        '<span class="key-choice"><svg width="22" height="12" aria-hidden="true"><path d="M7,2L15,2L11,9Z" fill="var(--choice)"/></svg>a choice that is not the plainest (its words on hover)</span>');
  parts.push(
      '<span><svg width="22" height="12" aria-hidden="true"><line x1="11" x2="11" y1="0" y2="12" stroke="#000" stroke-width="2"/></svg>cursor</span>');
  // The key's swatches use the chart's patterns, which live in its <defs>.
  const defs = '<svg width="0" height="0" aria-hidden="true" style="position:absolute"><defs>' +
      '<pattern id="key-hatch-poll" width="6" height="6" patternUnits="userSpaceOnUse" patternTransform="rotate(45)"><rect width="6" height="6" fill="var(--poll)"/><rect width="2" height="6" fill="#7a4a00"/></pattern>' +
      '<pattern id="key-hatch-unguarded" width="6" height="6" patternUnits="userSpaceOnUse" patternTransform="rotate(-45)"><rect width="6" height="6" fill="var(--unguarded)"/><rect width="3" height="6" fill="#000"/></pattern></defs></svg>';
  byId('key').innerHTML = defs + parts.join('').replace(/url\(#hatch-/g, 'url(#key-hatch-');
}
