#!/usr/bin/env bash
# Runs gallery_pages.mjs, the web gallery of a real varnhold-server in Debian's headless chromium
# driven by puppeteer-core:
#   run_gallery_test.sh SERVER [WORK_DIR]
# SERVER is the varnhold-server program. puppeteer-core is installed with `npm ci`
# (package-lock.json, from the npm registry) into WORK_DIR (default: a new temporary folder); it
# drives the system's chromium (VARNHOLD_CHROMIUM, default: chromium on the PATH), which
# scripts/setup installs. Without a chromium that starts the test fails: it never skips. The
# server is started on a free loopback port in a new data directory with the sample levels and
# an operator's token (the test writes a hostile level and takes a level down with it). The
# pages' screenshots go to VARNHOLD_GALLERY_SHOTS (default WORK_DIR/screenshots). Exits non-zero
# when anything fails, the server's clean stop included.
set -euo pipefail

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 SERVER [WORK_DIR]" >&2
  exit 2
fi
server="$1"
here="$(cd "$(dirname "$0")" && pwd)"
if [ ! -x "$server" ]; then
  echo "run_gallery_test: $server is not an executable program" >&2
  exit 2
fi
for tool in node npm; do
  if ! command -v "$tool" >/dev/null; then
    echo "run_gallery_test: $tool is not installed" >&2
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

chromium="${VARNHOLD_CHROMIUM:-$(command -v chromium || true)}"
if [ -z "$chromium" ] || [ ! -x "$chromium" ]; then
  echo "run_gallery_test: FAILED: no chromium (scripts/setup installs Debian's chromium; VARNHOLD_CHROMIUM names another)" >&2
  exit 1
fi

# The packages, exactly as package-lock.json names them. Install scripts are not run:
# puppeteer-core downloads no browser of its own.
mkdir -p "$work"
cp "$here/package.json" "$here/package-lock.json" "$here/gallery_pages.mjs" "$work/"
echo "run_gallery_test: npm ci in $work (node $(node --version), npm $(npm --version))"
if ! (cd "$work" && npm ci --no-audit --no-fund --ignore-scripts --loglevel=error); then
  echo "run_gallery_test: FAILED: npm ci could not install puppeteer-core (is the npm registry reachable?)" >&2
  exit 1
fi
token="gallery-browser-operator-$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')"
printf '%s\n' "$token" >"$scratch/token"
chmod 600 "$scratch/token"

# The server, on a free port in a new data directory.
data="$scratch/data"
out="$scratch/server.out"
"$server" --data-dir "$data" --host 127.0.0.1 --port 0 --min-free-disk 0 --admin-token-file "$scratch/token" >"$out" 2>&1 &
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
  echo "run_gallery_test: FAILED: the server did not start; its output:" >&2
  cat "$out" >&2
  exit 1
fi
echo "run_gallery_test: server at $base"

status=0
shots="${VARNHOLD_GALLERY_SHOTS:-$work/screenshots}"
mkdir -p "$shots"
(cd "$work" && VARNHOLD_BASE_URL="$base" VARNHOLD_ADMIN_TOKEN="$token" VARNHOLD_CHROMIUM="$chromium" \
   VARNHOLD_SAMPLES="$here/../../../assets/levels/samples" VARNHOLD_GALLERY_SHOTS="$shots" \
   node --test --test-concurrency=1 gallery_pages.mjs) || status=$?

# A clean stop: SIGTERM, then the server's own exit code.
kill -TERM "$server_pid"
server_status=0
wait "$server_pid" || server_status=$?
server_pid=""
if [ "$server_status" != 0 ]; then
  echo "run_gallery_test: FAILED: the server exited with $server_status after SIGTERM" >&2
  status=1
fi
if [ "$status" != 0 ]; then
  echo "run_gallery_test: FAILED; the server's output:" >&2
  cat "$out" >&2
  exit 1
fi
echo "run_gallery_test: passed"
