#!/usr/bin/env bash
# Runs every libFuzzer harness of a fuzz build: RUNS executions each (or for
# SECONDS each when given), new inputs kept in the build folder, the seed corpus
# read from the repo.  A crash stops with its input saved under fuzz-artifacts/.
set -euo pipefail
build=${1:?build folder}
runs=${2:-1000000}
seconds=${3:-}
root="$(cd "$(dirname "$0")/.." && pwd)"
limit=(-runs="$runs")
[ -n "$seconds" ] && limit=(-max_total_time="$seconds")
status=0
for bin in "$build"/fuzz/fuzz_*; do
    name=$(basename "$bin"); name=${name#fuzz_}
    work="$build/fuzz-corpus/$name"; artifacts="$build/fuzz-artifacts"
    mkdir -p "$work" "$artifacts"
    echo "== $name"
    if ! "$bin" "${limit[@]}" -print_final_stats=1 -artifact_prefix="$artifacts/$name-" \
        "$work" "$root/tests/fuzz/corpus/$name" >"$build/fuzz-$name.log" 2>&1; then
        echo "   crashed: see $build/fuzz-$name.log and $artifacts/"
        status=1
    fi
    grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$build/fuzz-$name.log" | sed 's/^/   /' || true
done
exit $status
