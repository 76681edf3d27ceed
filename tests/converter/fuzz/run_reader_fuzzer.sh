#!/usr/bin/env bash
# Builds one fuzzer of the converter's file readers (dta, dtazv, zka, camt, pain) or of the
# jobs' line readers (konvert, csv) with clang
# (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) and runs it on a copy of
# its seed corpus for the given number of seconds. Further arguments go to libFuzzer
# (for a long run: -runs=10000000).
# Usage: run_reader_fuzzer.sh <clang++> <source dir> <work dir> <seconds> <dta|dtazv|zka|camt|pain|konvert|csv> [args...]
set -euo pipefail
CXX="$1"; SRC="$2"; WORK="$3"; SECONDS_TO_RUN="$4"; TARGET="$5"; shift 5
case "$TARGET" in
  dta) MAIN=DtaReaderFuzzer.cpp ;;
  zka) MAIN=ZkaFuzzer.cpp ;;
  camt) MAIN=CamtFuzzer.cpp ;;
  dtazv) MAIN=DtazvFuzzer.cpp ;;
  pain) MAIN=PainReaderFuzzer.cpp ;;
  konvert) MAIN=KonvertLineFuzzer.cpp ;;
  csv) MAIN=CsvLineFuzzer.cpp ;;
  *) echo "unknown fuzzer $TARGET" >&2; exit 2 ;;
esac
mkdir -p "$WORK/obj"
FLAGS=(-std=c++20 -O1 -g -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
       -I"$SRC")
# The readers with everything they link against: the converter core, the job files
# the readers live in, and the platform layers they use.
JOBS=()
for s in "$SRC"/converter/jobs/*.cpp; do
  [ "$(basename "$s")" = ZahllaufMain.cpp ] || JOBS+=("$s")
done
SOURCES=("$SRC"/converter/core/*.cpp "${JOBS[@]}"
         "$SRC/platform/text/Text.cpp" "$SRC/platform/ini/IniFile.cpp" "$SRC/platform/zip/Zip.cpp")
HEADERS=("$SRC"/converter/core/*.h "$SRC"/converter/jobs/*.h "$SRC"/platform/*/*.h)
newestHeader=$(stat -c %Y "${HEADERS[@]}" | sort -n | tail -1)
# The fuzz tests run side by side; one builds the shared objects at a time.
exec 9>"$WORK/build.lock"
flock 9
OBJECTS=()
failed=0
jobs=0
for s in "${SOURCES[@]}" "$SRC/tests/converter/fuzz/$MAIN"; do
  o="$WORK/obj/$(echo "${s#$SRC/}" | tr '/' '_').o"
  OBJECTS+=("$o")
  if [ ! -f "$o" ] || [ "$(stat -c %Y "$o")" -lt "$(stat -c %Y "$s")" ] ||
     [ "$(stat -c %Y "$o")" -lt "$newestHeader" ]; then
    ( "$CXX" "${FLAGS[@]}" -c "$s" -o "$o.tmp" && mv "$o.tmp" "$o" ) &
    jobs=$((jobs + 1))
    if [ "$jobs" -ge "$(nproc)" ]; then
      wait -n || failed=1
      jobs=$((jobs - 1))
    fi
  fi
done
while [ "$jobs" -gt 0 ]; do
  wait -n || failed=1
  jobs=$((jobs - 1))
done
[ "$failed" -eq 0 ] || { echo "building the $TARGET fuzzer failed" >&2; exit 1; }
BIN="$WORK/${TARGET}_fuzzer"
"$CXX" -fsanitize=fuzzer,address,undefined "${OBJECTS[@]}" -o "$BIN.new" \
  -lsqlite3 -lpugixml -lzip
mv "$BIN.new" "$BIN"
flock -u 9
CORPUS="$WORK/corpus-$TARGET"
mkdir -p "$CORPUS"
cp -n "$SRC/tests/converter/fuzz/corpus-$TARGET/"* "$CORPUS/" 2>/dev/null || true
cd "$WORK"
"$BIN" -max_total_time="$SECONDS_TO_RUN" -seed="${FUZZ_SEED:-1}" -timeout=10 -rss_limit_mb=2048 "$@" "$CORPUS"
