#!/usr/bin/env bash
# Runs the fuzzers of the DTAUS, DTAZV, IBAN-hin, camt and pain readers and of the KONVERT and
# CSV line readers one after the other, each
# until it has made the given number of executions (default 10 million) or found a
# fault. A crash leaves its input as crash-* in the work folder; it becomes a test.
# Usage: run_readers_long.sh [executions] [work dir]
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
SRC="$(cd "$HERE/../../.." && pwd)"
RUNS="${1:-10000000}"
WORK="${2:-$SRC/build/fuzz-readers}"
CXX="$(command -v clang++ || command -v clang++-14)"
for reader in dta dtazv zka camt pain konvert csv; do
  bash "$HERE/run_reader_fuzzer.sh" "$CXX" "$SRC" "$WORK" 86400 "$reader" -runs="$RUNS"
done
