#!/usr/bin/env bash
# Memory of varnhold-server while many clients upload at once: CONNECTIONS connections (default
# 300) each send the header and all but the last byte of a 1 MiB body, and hold. Reports the
# server's resident memory (VmRSS) before and while they hold, its peak (VmHWM), and how the
# requests were answered once their last byte came (503: turned away by --body-memory; the
# bodies are not JSON, so those the database took are answered 400).
#   bench/backend_body_memory.sh [BUILD_DIR] [CONNECTIONS] [SERVER_OPTIONS...]
# SERVER_OPTIONS go to the server (e.g. --body-memory 256); SERVER=/path/to/varnhold-server
# measures another build of it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
connections="${2:-300}"
shift $(($# > 2 ? 2 : $#))
server="${SERVER:-$build/app/varnhold-server}"
[ -x "$server" ] || { echo "no $server: build first" >&2; exit 1; }

work="$(mktemp -d)"
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
"$server" --data-dir "$work/data" --port 0 --no-samples "$@" > "$work/out" 2> "$work/err" &
pid=$!
for _ in $(seq 100); do grep -q "listening on" "$work/out" 2>/dev/null && break; sleep 0.05; done
port="$(sed -n 's/.*listening on http:\/\/[^:]*:\([0-9]*\).*/\1/p' "$work/out")"
[ -n "$port" ] || { cat "$work/err" >&2; exit 1; }

memory() { awk -v k="$1:" '$1 == k { printf "%.0f", $2 / 1024 }' "/proc/$pid/status"; }
size=$((1 << 20))
head -c $((size - 1)) /dev/zero | tr '\0' 'x' > "$work/body"
echo "connections: $connections x 1 MiB, server options: ${*:-(defaults)}"
echo "before:  VmRSS $(memory VmRSS) MiB"

fds=()
writers=()
for i in $(seq "$connections"); do
  exec {fd}<>"/dev/tcp/127.0.0.1/$port"
  fds+=("$fd")
  printf 'PUT /held/n%d.json HTTP/1.1\r\nHost: x\r\nContent-Length: %d\r\n\r\n' "$i" "$size" >&"$fd"
  # In the background: a server that stops reading must not stall the script.
  (timeout 60 cat "$work/body" >&"$fd" 2>/dev/null || true) &
  writers+=($!)
done
# The writers end once their bodies are in the server or were refused (60 s at most).
wait "${writers[@]}" || true
sleep 1
echo "holding: VmRSS $(memory VmRSS) MiB (peak VmHWM $(memory VmHWM) MiB)"

declare -A answers=()
for fd in "${fds[@]}"; do
  printf 'x' >&"$fd" 2>/dev/null || true
done
for fd in "${fds[@]}"; do
  status="$(timeout 10 head -c 12 <&"$fd" 2>/dev/null | cut -c10-12 || true)"
  answers[${status:-none}]=$(( ${answers[${status:-none}]:-0} + 1 ))
  exec {fd}<&-
done
for status in "${!answers[@]}"; do echo "answered $status: ${answers[$status]}"; done
echo "after:   VmRSS $(memory VmRSS) MiB (peak VmHWM $(memory VmHWM) MiB)"
