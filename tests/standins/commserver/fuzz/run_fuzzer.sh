#!/usr/bin/env bash
# Builds the server-request fuzzer with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs it for a few seconds on a copy of the seed corpus.
# The seed is fixed (FUZZ_SEED overrides it) so that a red run can be repeated.
# Usage: run_fuzzer.sh <clang++> <source dir> <work dir> <seconds>
set -euo pipefail
CXX="$1"; SRC="$2"; WORK="$3"; SECONDS_TO_RUN="$4"
mkdir -p "$WORK"
BIN="$WORK/comm_request_fuzzer"
SOURCES=(
  "$SRC/tests/standins/commserver/fuzz/CommRequestFuzzer.cpp"
  "$SRC/standins/commserver/CommProtocol.cpp"
  "$SRC"/platform/db/*.cpp
)
newest=$(stat -c %Y "${SOURCES[@]}" "$SRC/standins/commserver/CommProtocol.h" "$SRC"/platform/db/*.h | sort -n | tail -1)
if [ ! -x "$BIN" ] || [ "$(stat -c %Y "$BIN")" -lt "$newest" ]; then
  "$CXX" -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$SRC" -I/usr/include/firebird "${SOURCES[@]}" -lfbclient -o "$BIN.new"
  mv "$BIN.new" "$BIN"
fi
CORPUS="$WORK/corpus"
mkdir -p "$CORPUS"
cp -n "$SRC/tests/standins/commserver/fuzz/corpus/"* "$CORPUS/" 2>/dev/null || true
cd "$WORK"
"$BIN" -max_total_time="$SECONDS_TO_RUN" -seed="${FUZZ_SEED:-1}" -timeout=10 -rss_limit_mb=2048 "$CORPUS"
