#!/usr/bin/env bash
# Starts the local cloud simulator, waits until it listens, then starts the
# program pointed at it; stops the simulator when the program ends.  The
# build's own tunnel service listens on a socket in the build folder for the
# console connections (it runs as root: sudo asks once when needed).
set -euo pipefail
build=${1:-build}
bin="$build/bin"
log="$build/cloud-sim.log"
: >"$log"
# Each region and static host of the development build has its own port.
ports=()
for p in $(seq 18443 18450); do ports+=(--port "$p"); done
# The version file offers nothing newer than this build.
"$bin/tessaro-cloud-sim" "${ports[@]}" --state "$build/cloud-sim-state.json" \
  --version-file "$build/cloud-sim/app_version.json" >"$log" 2>&1 &
sim=$!
svc=
socket=
trap 'kill $sim 2>/dev/null || true; [ -z "$svc" ] || kill $svc 2>/dev/null || true; [ -z "$socket" ] || rm -f "$socket"' EXIT
for _ in $(seq 1 100); do
  grep -q '^listening on' "$log" && break
  kill -0 $sim 2>/dev/null || { cat "$log"; exit 1; }
  sleep 0.1
done
echo "Cloud simulator: $(grep -m1 '^listening on' "$log") (log: $log)"

# The tunnel service as systemd runs it, one service per connection, on a
# socket only this user can reach (its folder is the user's, 0700).
run_dir="$(cd "$build" && pwd)/run"
mkdir -p "$run_dir"
chmod 0700 "$run_dir"
socket="$run_dir/tunnel.sock"
rm -f "$socket"
as_root=()
if [ "$(id -u)" != 0 ]; then
  if command -v sudo >/dev/null && sudo -v; then
    as_root=(sudo -n)
  else
    as_root=(none)
  fi
fi
if [ "${as_root[0]:-}" = none ]; then
  echo "Tunnel service: not started (it needs root); console connections will fail" >&2
else
  "${as_root[@]}" sh -c 'umask 0; exec systemd-socket-activate --inetd --accept --listen="$1" "$2"' \
    sh "$socket" "$(cd "$bin" && pwd)/tessaro-tunnel-service" &
  svc=$!
  for _ in $(seq 1 50); do [ -S "$socket" ] && break; sleep 0.1; done
  echo "Tunnel service: $socket"
  export TESSARO_TUNNEL_SERVICE_SOCKET="$socket"
fi

# The console's web engine will not start as root with its sandbox on.
if [ "$(id -u)" = 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
"$bin/tessaro"
