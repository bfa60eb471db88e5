#!/usr/bin/env bash
# Starts the local cloud simulator, then the program pointed at it; stops the
# simulator when the program ends.
set -euo pipefail
build=${1:-build}
bin="$build/bin"
"$bin/tessaro-cloud-sim" --port 18443 &
sim=$!
trap 'kill $sim 2>/dev/null || true' EXIT
sleep 0.5
"$bin/tessaro"
