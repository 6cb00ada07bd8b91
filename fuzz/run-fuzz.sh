#!/bin/sh
# Runs one fuzz target as the suite does: every input of its corpus once, then a short run of
# new inputs (the corpus read-only, new ones kept in a throw-away folder).
#   run-fuzz.sh FUZZER CORPUS_DIR SECONDS
# A crash prints the input in base64: put it in the corpus (decoded) to keep it as a case.
set -eu
fuzzer=$1
corpus=$2
seconds=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/pag-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/new"

status=0
"$fuzzer" -runs=0 -artifact_prefix="$work/" "$corpus" >"$work/log" 2>&1 || status=$?
if [ "$status" -eq 0 ]; then
    "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
        -artifact_prefix="$work/" "$work/new" "$corpus" >>"$work/log" 2>&1 || status=$?
fi
if [ "$status" -ne 0 ]; then
    tail -n 60 "$work/log"
    for f in "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*; do
        [ -e "$f" ] || continue
        echo "entrada que falhou ($(basename "$f")), em base64:"
        base64 "$f"
    done
    exit "$status"
fi
grep -E "^(stat::number_of_executed_units|stat::new_units_added|Done )" "$work/log" || true
