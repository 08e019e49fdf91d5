#!/usr/bin/env bash
# Load test of varnhold-server with wrk: small-node reads and durable writes, each with 64
# connections, reporting requests per second and latency percentiles (p50, p99).
#   bench/backend_wrk.sh [BUILD_DIR] [SECONDS]
# Signs up one account so that every request carries a real ID token through the shipped rules.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
seconds="${2:-10}"
server="$build/app/varnhold-server"
command -v wrk >/dev/null || { echo "wrk is not installed (apt-get install wrk)" >&2; exit 1; }
[ -x "$server" ] || { echo "no $server: build first" >&2; exit 1; }

work="$(mktemp -d)"
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
"$server" --data-dir "$work/data" --port 0 > "$work/out" 2> "$work/err" &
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
counter = 0
request = function()
  counter = counter + 1
  return wrk.format("PUT", wrk.path, nil, tostring(counter))
end
LUA

run() {
  local name="$1"; shift
  local out
  out="$(wrk -t4 -c64 -d"${seconds}s" --latency "$@")"
  local rate p50 p99 errors
  rate="$(printf '%s\n' "$out" | awk '/Requests\/sec/ {print $2}')"
  p50="$(printf '%s\n' "$out" | awk '$1 == "50%" {print $2}')"
  p99="$(printf '%s\n' "$out" | awk '$1 == "99%" {print $2}')"
  errors="$(printf '%s\n' "$out" | awk '/Non-2xx/ {print $NF}')"
  printf '%-28s %10s req/s   p50 %-9s p99 %-9s non-2xx %s\n' "$name" "$rate" "$p50" "$p99" "${errors:-0}"
}

echo "varnhold-server at $base, 64 connections, ${seconds}s each, $(nproc) cores"
run "read small node" "$base/users/$uid/username.json?auth=$token"
run "durable write (PUT)" -s "$work/write.lua" "$base/users/$uid/todayContent.json?auth=$token"
kill -TERM "$pid"; wait "$pid" || true
