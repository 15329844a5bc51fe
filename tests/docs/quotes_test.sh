#!/usr/bin/env bash
# The logs that the documents quote are still what phus-sim gives. Before each
# quoted block a document names where it comes from:
#
#   <!-- quote: ARGUMENTS | lines FIRST-LAST -->
#   ```
#   ...those lines of `phus-sim ARGUMENTS` (standard output, ø as UTF-8)...
#   ```
#
#   tests/docs/quotes_test.sh PHUS_SIM DOCUMENT...
set -euo pipefail
sim=$1
shift
failures=0
quotes=0
for document in "$@"; do
  line_number=0
  pending=""
  in_block=no
  block=""
  while IFS= read -r line || [[ -n $line ]]; do
    line_number=$((line_number + 1))
    if [[ $in_block == yes ]]; then
      if [[ $line == '```' ]]; then
        in_block=no
        read -r -a args <<<"${pending%% | lines *}"
        range=${pending##* | lines }
        first=${range%-*}
        last=${range#*-}
        status=0
        got=$("$sim" "${args[@]}" 2>/dev/null | sed -n "${first},${last}p" |
          LC_ALL=C sed 's/\xf8/\xc3\xb8/g') || status=$?
        quotes=$((quotes + 1))
        if [[ $got != "${block%$'\n'}" ]]; then
          echo "$document:$quote_line: phus-sim $pending no longer gives the quoted lines:" >&2
          diff <(printf '%s' "${block%$'\n'}") <(printf '%s' "$got") >&2 || true
          failures=$((failures + 1))
        fi
        pending=""
      else
        block+="$line"$'\n'
      fi
    elif [[ $line =~ ^'<!-- quote: '(.*)' -->'$ ]]; then
      pending=${BASH_REMATCH[1]}
      quote_line=$line_number
      [[ $pending == *' | lines '[0-9]*-[0-9]* ]] ||
        { echo "$document:$line_number: a quote needs 'ARGUMENTS | lines A-B'" >&2; exit 2; }
    elif [[ -n $pending && $line == '```' ]]; then
      in_block=yes
      block=""
    fi
  done <"$document"
  [[ -z $pending ]] || { echo "$document: a quote marker without its block" >&2; exit 2; }
done
[[ $quotes -gt 0 ]] || { echo "no quotes found in $*" >&2; exit 2; }
[[ $failures -eq 0 ]] || exit 1
echo "$quotes quoted logs are what phus-sim gives"
