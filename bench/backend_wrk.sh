#!/usr/bin/env bash
# Load test of varnhold-server with wrk: small-node reads and durable writes, each with 64
# connections, reporting requests per second and latency percentiles (p50, p99).
#   bench/backend_wrk.sh [BUILD_DIR] [SECONDS]
# Environment: THREADS=N starts the server with --threads N; CPUS=LIST pins the server to those
# cores with taskset (CPUS=0,1 THREADS=2 stands for a 2-core machine); CONNECTIONS (default 64).
# Signs up one account so that every request carries a real ID token through the shipped rules.
# The writes go to one node (the player's sample of the server's clock, through the rules) and to
# many different nodes (a new node per request with the operator's token, which the rules let
# through, so the tree grows as on a busy server and the log is folded into snapshots).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
seconds="${2:-10}"
connections="${CONNECTIONS:-64}"
server="$build/app/varnhold-server"
command -v wrk >/dev/null || { echo "wrk is not installed (apt-get install wrk)" >&2; exit 1; }
[ -x "$server" ] || { echo "no $server: build first" >&2; exit 1; }

work="$(mktemp -d)"
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
admin="bench-operator-token-$$-$RANDOM"
printf '%s\n' "$admin" > "$work/admin.token"
chmod 600 "$work/admin.token"
args=(--data-dir "$work/data" --port 0 --no-samples --admin-token-file "$work/admin.token")
[ -n "${THREADS:-}" ] && args+=(--threads "$THREADS")
[ -n "${SNAPSHOT_EVERY:-}" ] && args+=(--snapshot-every "$SNAPSHOT_EVERY")
pin=()
[ -n "${CPUS:-}" ] && pin=(taskset -c "$CPUS")
"${pin[@]}" "$server" "${args[@]}" > "$work/out" 2> "${ERRLOG:-$work/err}" &
pid=$!
for _ in $(seq 100); do grep -q "listening on" "$work/out" 2>/dev/null && break; sleep 0.05; done
base="$(sed -n 's/.*listening on \([^ ]*\).*/\1/p' "$work/out")"
[ -n "$base" ] || { cat "$work/err" >&2; exit 1; }

answer="$(curl -s -X POST "$base/identitytoolkit.googleapis.com/v1/accounts:signUp?key=bench" \
  -H 'Content-Type: application/json' \
  -d '{"email":"bench@example.com","password":"bench-password-1","returnSecureToken":true}')"
token="$(printf '%s' "$answer" | sed -n 's/.*"idToken" *: *"\([^"]*\)".*/\1/p')"
uid="$(printf '%s' "$answer" | sed -n 's/.*"localId" *: *"\([^"]*\)".*/\1/p')"
[ -n "$token" ] || { echo "sign-up failed: $answer" >&2; exit 1; }
curl -s -X PUT "$base/users/$uid.json?auth=$token" \
  -d '{"username":"Bench","email":"bench@example.com","totalContent":0,"rank":0,"todayContent":0,"lastUploadTime":-1,"dailyUploadLimit":10}' >/dev/null

cat > "$work/write.lua" <<'LUA'
request = function()
  return wrk.format("PUT", wrk.path, nil, '{".sv":"timestamp"}')
end
LUA

# Each wrk thread rates its own range of levels: every request writes a node of its own.
cat > "$work/ratings.lua" <<LUA
local threads = 0
setup = function(thread)
  thread:set("first", threads * 100000000)
  threads = threads + 1
end
init = function()
  counter = first
end
request = function()
  counter = counter + 1
  local path = "/bench/${uid}_Level " .. counter .. "/${uid}.json?print=silent"
  return wrk.format("PUT", path:gsub(" ", "%%20"), {["Authorization"] = "Bearer ${admin}"},
                    '{"rating":' .. (counter % 5 + 1) .. '}')
end
LUA

run() {
  local name="$1"; shift
  local out
  out="$(wrk -t4 -c"$connections" -d"${seconds}s" --latency "$@")"
  local rate p50 p99 errors
  rate="$(printf '%s\n' "$out" | awk '/Requests\/sec/ {print $2}')"
  p50="$(printf '%s\n' "$out" | awk '$1 == "50%" {print $2}')"
  p99="$(printf '%s\n' "$out" | awk '$1 == "99%" {print $2}')"
  errors="$(printf '%s\n' "$out" | awk '/Non-2xx/ {print $NF}')"
  printf '%-28s %10s req/s   p50 %-9s p99 %-9s non-2xx %s\n' "$name" "$rate" "$p50" "$p99" "${errors:-0}"
}

echo "varnhold-server at $base, $connections connections, ${seconds}s each, $(nproc) cores," \
  "threads ${THREADS:-default}, cpus ${CPUS:-all}, load $(cut -d' ' -f1-3 /proc/loadavg)"
run "read small node" "$base/users/$uid/username.json?auth=$token"
run "durable write, one node" -s "$work/write.lua" "$base/serverTime/$uid/time.json?auth=$token"
run "durable write, many nodes" -s "$work/ratings.lua" "$base/"
echo "files: $(cd "$work/data" && ls -s --block-size=M backend.sqlite* | tr '\n' ' ')"
kill -TERM "$pid"; wait "$pid" || true
