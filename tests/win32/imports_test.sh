#!/usr/bin/env bash
# An executable that runs on a bare Windows machine imports nothing but the
# system's own DLLs: the C and C++ runtimes and winpthread are linked in.
#   imports_test.sh OBJDUMP EXE
set -euo pipefail
objdump=$1
exe=$2
# KERNEL32 and msvcrt ship with every Windows; nothing else may be named.
allowed='^(KERNEL32|msvcrt)\.dll$'
found=$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
echo "$exe imports:" $found
bad=$(printf '%s\n' "$found" | grep -Eiv "$allowed" || true)
if [[ -n "$bad" ]]; then
  echo "FAIL: imports DLLs that are not the system's: $bad" >&2
  exit 1
fi
[[ -n "$found" ]] || { echo "FAIL: no imports found; not a PE executable?" >&2; exit 1; }
