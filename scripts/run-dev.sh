#!/usr/bin/env bash
# Starts the local cloud simulator, waits until it listens, then starts the
# program pointed at it; stops the simulator when the program ends.
set -euo pipefail
build=${1:-build}
bin="$build/bin"
log="$build/cloud-sim.log"
: >"$log"
# Each region and static host of the development build has its own port.
ports=()
for p in $(seq 18443 18450); do ports+=(--port "$p"); done
"$bin/tessaro-cloud-sim" "${ports[@]}" --state "$build/cloud-sim-state.json" >"$log" 2>&1 &
sim=$!
trap 'kill $sim 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
  grep -q '^listening on' "$log" && break
  kill -0 $sim 2>/dev/null || { cat "$log"; exit 1; }
  sleep 0.1
done
echo "Cloud simulator: $(grep -m1 '^listening on' "$log") (log: $log)"
# The console's web engine will not start as root with its sandbox on.
if [ "$(id -u)" = 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
"$bin/tessaro"
