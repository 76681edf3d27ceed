#!/usr/bin/env bash
# Builds the control-file fuzzer with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs it for a few seconds on a copy of the seed corpus.
# Usage: run_fuzzer.sh <clang++> <source dir> <work dir> <seconds>
set -euo pipefail
CXX="$1"; SRC="$2"; WORK="$3"; SECONDS_TO_RUN="$4"
mkdir -p "$WORK"
BIN="$WORK/control_file_fuzzer"
SOURCES=(
  "$SRC/tests/converter/fuzz/ControlFileFuzzer.cpp"
  "$SRC/converter/jobs/ControlFile.cpp"
  "$SRC/converter/core/ConverterUtils.cpp"
  "$SRC/converter/core/AnsiText.cpp"
  "$SRC/converter/core/Clock.cpp"
  "$SRC/converter/core/RunTempFiles.cpp"
  "$SRC/platform/text/Text.cpp"
  "$SRC/platform/ini/IniFile.cpp"
)
newest=$(stat -c %Y "${SOURCES[@]}" "$SRC/converter/jobs/ControlFile.h" \
         "$SRC/converter/jobs/BatchParams.h" "$SRC/converter/core/ConverterUtils.h" | sort -n | tail -1)
if [ ! -x "$BIN" ] || [ "$(stat -c %Y "$BIN")" -lt "$newest" ]; then
  "$CXX" -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$SRC" "${SOURCES[@]}" -o "$BIN.new"
  mv "$BIN.new" "$BIN"
fi
CORPUS="$WORK/corpus"
mkdir -p "$CORPUS"
cp -n "$SRC/tests/converter/fuzz/corpus/"* "$CORPUS/" 2>/dev/null || true
cd "$WORK"
"$BIN" -max_total_time="$SECONDS_TO_RUN" -timeout=10 -rss_limit_mb=2048 "$CORPUS"
