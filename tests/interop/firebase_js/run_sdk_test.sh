#!/usr/bin/env bash
# Runs sdk_flows.mjs, the official Firebase JS SDK against a real varnhold-server:
#   run_sdk_test.sh SERVER [WORK_DIR]
# SERVER is the varnhold-server program. The test's npm packages are installed with `npm ci`
# (package-lock.json, from the npm registry) into WORK_DIR (default: a new temporary folder),
# the server is started on a free loopback port in a new data directory, the test runs, and the
# server is stopped. Exits non-zero when anything fails, the server's clean stop included.
set -euo pipefail

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 SERVER [WORK_DIR]" >&2
  exit 2
fi
server="$1"
here="$(cd "$(dirname "$0")" && pwd)"
if [ ! -x "$server" ]; then
  echo "run_sdk_test: $server is not an executable program" >&2
  exit 2
fi
for tool in node npm; do
  if ! command -v "$tool" >/dev/null; then
    echo "run_sdk_test: $tool is not installed" >&2
    exit 2
  fi
done

scratch="$(mktemp -d)"
work="${2:-$scratch/work}"
server_pid=""
cleanup() {
  if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then
    kill -TERM "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The packages, exactly as package-lock.json names them. Install scripts are not run: the SDK
# needs none.
mkdir -p "$work"
cp "$here/package.json" "$here/package-lock.json" "$here/sdk_flows.mjs" "$work/"
echo "run_sdk_test: npm ci in $work (node $(node --version), npm $(npm --version))"
if ! (cd "$work" && npm ci --no-audit --no-fund --ignore-scripts --loglevel=error); then
  echo "run_sdk_test: FAILED: npm ci could not install the Firebase JS SDK (is the npm registry reachable?)" >&2
  exit 1
fi

# The server, on a free port in a new data directory.
data="$scratch/data"
out="$scratch/server.out"
"$server" --data-dir "$data" --host 127.0.0.1 --port 0 --no-samples --min-free-disk 0 >"$out" 2>&1 &
server_pid=$!

base=""
for _ in $(seq 1 600); do
  line="$(grep -m1 '^varnhold-server listening on ' "$out" || true)"
  if [ -n "$line" ]; then
    base="$(printf '%s\n' "$line" | sed -E 's/^varnhold-server listening on (http:\/\/[^ ]+).*/\1/')"
    break
  fi
  if ! kill -0 "$server_pid" 2>/dev/null; then
    break
  fi
  sleep 0.1
done
if [ -z "$base" ]; then
  echo "run_sdk_test: FAILED: the server did not start; its output:" >&2
  cat "$out" >&2
  exit 1
fi
echo "run_sdk_test: server at $base"

status=0
(cd "$work" && VARNHOLD_BASE_URL="$base" VARNHOLD_DATA_DIR="$data" node --test sdk_flows.mjs) || status=$?

# A clean stop: SIGTERM, then the server's own exit code.
kill -TERM "$server_pid"
server_status=0
wait "$server_pid" || server_status=$?
server_pid=""
if [ "$server_status" != 0 ]; then
  echo "run_sdk_test: FAILED: the server exited with $server_status after SIGTERM" >&2
  status=1
fi
if [ "$status" != 0 ]; then
  echo "run_sdk_test: FAILED; the server's output:" >&2
  cat "$out" >&2
  exit 1
fi
echo "run_sdk_test: passed"
