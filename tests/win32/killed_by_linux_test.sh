#!/usr/bin/env bash
# A Wine process that owns a named mutex, killed with kill -9 from the Linux
# side (no Windows code runs on its way out), abandons the mutex to a waiter
# in another Wine process. Run by CTest on the build machine, not under Wine.
#   killed_by_linux_test.sh MUTEX_TOOL_EXE
set -euo pipefail
tool=$1
run="$(dirname "$0")/wine-run.sh"
name="phus-killed-by-linux-$$"
dir=$(mktemp -d)
trap 'kill -9 "${owner:-}" "${waiter:-}" 2>/dev/null || true; wait 2>/dev/null; rm -rf "$dir"' EXIT
mkfifo "$dir/owner.in" "$dir/owner.out" "$dir/waiter.in" "$dir/waiter.out"

"$run" "$tool" "$name" <"$dir/owner.in" >"$dir/owner.out" 2>/dev/null &
owner=$!
exec 3>"$dir/owner.in" 4<"$dir/owner.out"
"$run" "$tool" "$name" <"$dir/waiter.in" >"$dir/waiter.out" 2>/dev/null &
waiter=$!
exec 5>"$dir/waiter.in" 6<"$dir/waiter.out"

# expect IN OUT COMMAND ANSWER: one command and the answer it must give. The
# patience is only spent when a tool is stuck.
expect() {
  local answer
  echo "$3" >&"$1"
  IFS= read -r -t 120 answer <&"$2" || answer="<no answer>"
  if [[ "$answer" != "$4" ]]; then
    echo "FAIL: '$3' answered '$answer', expected '$4'" >&2
    exit 1
  fi
  echo "ok: $3 -> $answer"
}

expect 3 4 "open" created
expect 5 6 "open" existed
expect 3 4 "lock inf" signalled
expect 5 6 "lock 0" timedout
# The pid of the background job is the Wine process itself: each launcher
# execs the next, down to Wine's loader, which becomes the Windows process.
echo "lock 60000" >&5
kill -9 "$owner"
wait "$owner" 2>/dev/null || true
IFS= read -r -t 120 answer <&6 || answer="<no answer>"
if [[ "$answer" != "abandoned" ]]; then
  echo "FAIL: the waiter got '$answer' after the owner's kill -9, expected 'abandoned'" >&2
  exit 1
fi
echo "ok: waiter -> abandoned"
expect 5 6 "unlock" released
expect 5 6 "lock 0" signalled
# The waiter ends at the end of its input.
exec 5>&- 6<&-
wait "$waiter"
waiter=""
