#!/bin/sh
# Mutated run words against the real phus-sim: each replayed with --choices
# must end with 0 or 1 (a violation of its run), 2 (a malformed word, with
# the reason) or 4 (a run that cannot be carried out), never by a signal, and
# none may grow past the memory bound. A soak, not part of `make test`; the
# suite decodes a few hundred (tests/sim/ChoicesTest.cc).
#
#   sim/soak_choice_words.sh [BUILD_DIR] [WORDS]
#
# BUILD_DIR holds a built phus-sim (default build/debug); WORDS defaults to
# 10000. Runs as many at once as there are CPUs.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build/debug"}
count=${2:-10000}
sim="$build/sim/phus-sim"
most_kb=400000  # the bound on a replay's resident memory
work=$(mktemp -d "${TMPDIR:-/tmp}/phus-words.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

"$sim" --seed 3 --hours 0.5 --search --write-choices "$work/seed.word" >/dev/null
python3 - "$work/seed.word" "$count" "$work/words" <<'PY'
# Half the words mutated as text, half as the bytes the text spells (so that
# most of those still decode, into varints of any size).
import random, sys
alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"
word = open(sys.argv[1]).read().strip()
rng = random.Random(20270102)

def bytes_of(text):
    buffer = bits = 0
    out = bytearray()
    for c in text[3:]:
        buffer = (buffer << 6) | alphabet.index(c)
        bits += 6
        if bits >= 8:
            bits -= 8
            out.append((buffer >> bits) & 0xFF)
    return out

def text_of(data):
    text, buffer, bits = "c1-", 0, 0
    for b in data:
        buffer = (buffer << 8) | b
        bits += 8
        while bits >= 6:
            bits -= 6
            text += alphabet[(buffer >> bits) & 0x3F]
    if bits:
        text += alphabet[(buffer << (6 - bits)) & 0x3F]
    return text

def mutate(items, pick, first):
    for _ in range(rng.randint(1, 6)):
        if len(items) <= first + 1:
            break
        at = rng.randrange(first, len(items))
        kind = rng.randrange(4)
        if kind == 0:
            items[at] = pick()
        elif kind == 1:
            del items[at:at + rng.randint(1, 16)]
        elif kind == 2:
            items[at:at] = items[at:at + rng.randint(1, 16)]
        else:
            items[at:at] = [pick() for _ in range(rng.randint(1, 12))]
    return items

seed_bytes = bytes_of(word)
with open(sys.argv[3], "w") as out:
    for n in range(int(sys.argv[2])):
        if n % 2 == 0:
            w = "".join(mutate(list(word), lambda: rng.choice(alphabet), 3))
        else:
            w = text_of(mutate(bytearray(seed_bytes), lambda: rng.choice([0, 0x7F, 0xFF, rng.randrange(256)]), 1))
        out.write((w if len(w) > 3 else word) + "\n")
PY

# One word: "status max-resident-KB".
cat >"$work/one.sh" <<'SH'
#!/bin/sh
out=$(mktemp)
/usr/bin/time -f "%x %M" -o "$out" "$1" --choices "$2" --hours 0.5 >/dev/null 2>&1 || true
if grep -q "signal" "$out"; then echo "signal $(tr '\n' ' ' <"$out")"; else tail -1 "$out"; fi
rm -f "$out"
SH
chmod +x "$work/one.sh"
xargs -P "$(nproc)" -I{} "$work/one.sh" "$sim" {} <"$work/words" >"$work/results"

echo "$count mutated words of seed 3 (0.5 h, --search):"
awk '{print "  status " $1}' "$work/results" | sort | uniq -c
peak=$(awk 'BEGIN {m = 0} $2 + 0 > m {m = $2 + 0} END {print m}' "$work/results")
echo "  most resident memory: $peak KB"
bad=$(awk '$1 !~ /^(0|1|2|4)$/' "$work/results" | wc -l)
if [ "$bad" -ne 0 ] || [ "$peak" -gt "$most_kb" ]; then
  echo "FAILED: $bad words ended otherwise, or memory above $most_kb KB"
  exit 1
fi
echo "passed"
