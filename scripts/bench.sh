#!/usr/bin/env bash
# Prints the bench figures of one run on this machine (nothing is asserted):
# the shell's idle memory and start next to a plain Qt Widgets window, the
# console's road in the device lab (root only), and the log's size bound.
set -euo pipefail
build=${1:-build}
out=$(mktemp)
trap 'rm -f "$out"' EXIT
TESSARO_BENCH=1 "$build/tests/lab/lab_bench" --gtest_filter='BenchPlain.*:Bench.*' >"$out" 2>&1 || {
  cat "$out"
  exit 1
}
echo "Tessaro bench, $(nproc) cores, $(date -u '+%Y-%m-%d %H:%M UTC')"
sed -n 's/^figure /  /p' "$out"
# A part that cannot run here says why.
grep -A1 ': Skipped$' "$out" | grep -v -e ': Skipped$' -e '^--$' | sed 's/^/  skipped: /' || true
