#!/bin/bash
# Rounds of four copies of phus in every combination of PID namespaces (their
# own, or one shared), /proc seen or hidden, and user namespaces (root; nobody
# at none, one or two levels), all on one private /dev/shm. Each copy must
# end with 0 and a legal log, a copy alone in its PID namespace must meet
# nobody, and root's phus must run normally after every round. A soak for
# `make soak`, not part of `make test`. Needs root.
#
#   tests/battery/containers_soak.sh [BUILD_DIR] [ROUNDS]
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-"$root/build/debug"}
rounds=${2:-200}
phus="$build/driver/phus"
check="$build/checker/phus-logcheck"
if [ "$(id -u)" -ne 0 ]; then
  echo "containers_soak.sh needs root (namespaces, another user)"
  exit 1
fi
if [ -z "${PHUS_SOAK_INSIDE:-}" ]; then
  exec env PHUS_SOAK_INSIDE=1 unshare -m --propagation private "$0" "$build" "$rounds"
fi
mount -t tmpfs tmpfs /dev/shm
work=$(mktemp -d /tmp/phus-containers-soak.XXXXXX)
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT

hide_proc="unshare --mount --propagation private sh -c 'mount -t tmpfs tmpfs /proc && exec \"\$@\"' sh"
users=("" "setpriv --reuid=65534 --regid=65534 --clear-groups"
  "setpriv --reuid=65534 --regid=65534 --clear-groups unshare -U -r"
  "setpriv --reuid=65534 --regid=65534 --clear-groups unshare -U -r unshare -U -r")
# The cars run a little while after their start; the stop and the end then
# come when phus asks for them (it reads them as it reaches its prompts).
feed() { echo s; sleep 1.5; echo x; echo q; }

failures=0
for ((round = 1; round <= rounds; round++)); do
  unshare --pid --fork --kill-child sleep 1000 &
  holder=$!
  until init=$(pgrep -P "$holder" -x sleep); do :; done
  declare -A pidns=()
  pids=()
  for copy in 0 1 2 3; do
    own=$((RANDOM % 2))
    hidden=$((RANDOM % 2))
    user=${users[$((RANDOM % 4))]}
    prefix=""
    if [ "$own" -eq 1 ]; then
      prefix="unshare --pid --fork --kill-child"
      pidns[$copy]="own"
    else
      prefix="nsenter --pid=/proc/$init/ns/pid_for_children"
      pidns[$copy]="shared"
    fi
    # Hidden as root before setpriv, which leaves no right to mount; but after
    # unshare -r, which needs /proc to write its maps and may mount then.
    if [ "$hidden" -eq 1 ] && [[ $user != *"unshare -U"* ]]; then
      prefix="$prefix $hide_proc $user"
    elif [ "$hidden" -eq 1 ]; then
      prefix="$prefix $user $hide_proc"
    else
      prefix="$prefix $user"
    fi
    echo "$prefix" >"$work/how.$copy"
    feed | eval "$prefix $phus" >"$work/log.$copy" 2>"$work/err.$copy" &
    pids+=($!)
  done
  shared=0
  for copy in 0 1 2 3; do [ "${pidns[$copy]}" = shared ] && shared=$((shared + 1)); done
  for copy in 0 1 2 3; do
    wait "${pids[$copy]}"
    status=$?
    problem=""
    [ "$status" -ne 0 ] && problem="status $status"
    "$check" "$work/log.$copy" >"$work/check.$copy" 2>&1 || problem="$problem; log: $(head -3 "$work/check.$copy")"
    if { [ "${pidns[$copy]}" = own ] || [ "$shared" -eq 1 ]; } && grep -q "^Remark" "$work/log.$copy"; then
      problem="$problem; met a copy of another PID namespace"
    fi
    if [ -n "$problem" ]; then
      failures=$((failures + 1))
      echo "round $round copy $copy ($(cat "$work/how.$copy")): $problem"
    fi
  done
  kill -KILL "$holder" 2>/dev/null  # its --kill-child ends the namespace's init
  wait "$holder" 2>/dev/null
  printf 's\nx\nq\n' | "$phus" >"$work/root.log" 2>"$work/root.err"
  status=$?
  if [ "$status" -ne 0 ] || [ -s "$work/root.err" ] || ! "$check" "$work/root.log" >/dev/null 2>&1; then
    failures=$((failures + 1))
    echo "round $round: root's phus afterwards: status $status, $(cat "$work/root.err")"
  fi
done
echo "$rounds rounds of four copies: $failures problems"
[ "$failures" -eq 0 ]
