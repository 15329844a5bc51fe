// The page's texts: times and lengths as a clock shows them, threads' names,
// HTML escaped; and the search in a sorted column.

function clock(ms, withMs) {
  // Rounded first, so that .9996 s reads as the next second, not as ".1000".
  ms = withMs ? Math.round(ms) : Math.floor(ms);
  const h = Math.floor(ms / 3600000), m = Math.floor(ms / 60000) % 60,
        s = Math.floor(ms / 1000) % 60;
  let text =
      (h ? h + ':' + String(m).padStart(2, '0') : String(m)) + ':' + String(s).padStart(2, '0');
  if (withMs) text += '.' + String(Math.round(ms % 1000)).padStart(3, '0');
  return text;
}
function lasting(ms) {
  if (ms < 1000) return ms + ' ms';
  if (ms < 60000) return (ms / 1000).toFixed(ms < 10000 ? 2 : 1) + ' s';
  return clock(ms, false) + (ms < 3600000 ? ' min' : ' h');
}
function namesOf(mask, sep) {
  const names = [];
  for (const t of laneOrder)
    if (mask & (1 << t)) names.push(threads[t].name);
  return names.join(sep || ', ');
}
const writersOf = (mask) => {
  const names = [];
  for (let t = 0; t < threads.length; t++)
    if (mask & (1 << t)) names.push(threads[t].name);
  return names.join('+') || '-';
};
function escapeHtml(text) {
  return text.replace(
      /[&<>"]/g, (c) => ({'&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;'})[c]);
}
// The first index whose value is >= v (values sorted).
function lowerBound(values, v, lo = 0, hi = values.length) {
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (values[mid] < v)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}
const byId = (id) => document.getElementById(id);
