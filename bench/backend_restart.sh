#!/usr/bin/env bash
# Restart time of varnhold-server after a burst of logged writes: WRITES puts of new nodes
# (PUT /w/nN.json?print=silent from 8 wrk threads, open rules), then SIGKILL, then the time until
# the restarted server listens, and how long a SIGTERM sent right after the start takes to end it.
#   bench/backend_restart.sh [BUILD_DIR] [WRITES]
# Environment: SNAPSHOT_EVERY=N passes --snapshot-every N.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
writes="${2:-110000}"
server="$build/app/varnhold-server"
command -v wrk >/dev/null || { echo "wrk is not installed (apt-get install wrk)" >&2; exit 1; }
[ -x "$server" ] || { echo "no $server: build first" >&2; exit 1; }

work="$(mktemp -d)"
pid=""
trap '[ -n "$pid" ] && kill -9 "$pid" 2>/dev/null; rm -rf "$work"' EXIT
echo '{"rules": {".read": true, ".write": true}}' > "$work/open.json"
args=(--data-dir "$work/data" --port 0 --rules "$work/open.json" --no-samples)
[ -n "${SNAPSHOT_EVERY:-}" ] && args+=(--snapshot-every "$SNAPSHOT_EVERY")

start() {
  : > "$work/out"
  "$server" "${args[@]}" > "$work/out" 2>> "$work/err" &
  pid=$!
}
wait_listening() {
  while ! grep -q "listening on" "$work/out" 2>/dev/null; do
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.01
  done
}
now() { date +%s.%N; }

start
wait_listening
base="$(sed -n 's/.*listening on \([^ ]*\).*/\1/p' "$work/out")"
cat > "$work/put.lua" <<LUA
local threads = 0
setup = function(thread)
  thread:set("first", threads * 100000000)
  threads = threads + 1
end
init = function()
  counter = first
  left = math.ceil(${writes} / 8)
end
request = function()
  counter = counter + 1
  return wrk.format("PUT", "/w/n" .. counter .. ".json?print=silent", nil, tostring(counter))
end
response = function()
  left = left - 1
  if left == 0 then
    wrk.thread:stop()
    local f = io.open("$work/done", "a")
    f:write("x")
    f:close()
  end
end
LUA
# wrk runs for its whole duration even when every thread stopped: it is ended once all are done.
wrk -t8 -c8 -d600s -s "$work/put.lua" "$base/" > "$work/wrk" &
wrk_pid=$!
until [ "$(cat "$work/done" 2>/dev/null | wc -c)" -ge 8 ]; do sleep 0.05; done
kill "$wrk_pid"; wait "$wrk_pid" 2>/dev/null || true
kill -9 "$pid"; wait "$pid" 2>/dev/null || true
rows="$(sqlite3 -readonly "$work/data/backend.sqlite" 'SELECT count(*) FROM log' 2>/dev/null || echo '?')"

t0="$(now)"; start; wait_listening; t1="$(now)"
kill -TERM "$pid"; wait "$pid" || true
t2="$(now)"; start; sleep 0.02; kill -TERM "$pid"; wait "$pid" || true; t3="$(now)"
echo "$writes writes, $rows log rows at the kill," \
  "load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "restart after SIGKILL: $(echo "$t1 - $t0" | bc) s; SIGTERM 0.02 s into a start ends it after $(echo "$t3 - $t2" | bc) s"
