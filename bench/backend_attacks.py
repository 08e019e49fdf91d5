#!/usr/bin/env python3
"""Attacks on a fresh varnhold-server while an honest player reads and writes.

    bench/backend_attacks.py [BUILD_DIR] [--seconds N] [--only NAME ...]

Each attack runs against the same server for a few seconds while one honest client reads a
small node (a new connection each time) and writes its own name (one keep-alive connection),
every few milliseconds. The server runs with a file limit of 4096 (--server-fds).
Per attack it prints what the attacker got (answered, refused, closed), the honest client's
latency (p50, p99) and errors, the server's CPU and largest resident memory, and how much
server.log grew. At the end it checks that the honest client's last acknowledged write is what
the server holds, after the attacks and after a restart.

The attacks:
  big-update     one signed-in PATCH of 200 000 paths (a 12 MB body)
  flood          20 000 connections opened and held, no account needed
  held-bodies    eight connections that each declare 8 MiB of body (64 MiB in all) and send nothing
  slow-body      connections that send their body a byte a second
  disk           40 uploads of 10 MiB by one player
Needs only Python 3 and the built server.
"""
import argparse
import http.client
import json
import os
import resource
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The attacker's connections come from another loopback address than the honest player's, as
# they would from another machine.
ATTACKER = "127.0.0.2"


class Server:
    def __init__(self, binary, work):
        self.binary = binary
        self.work = work
        self.data = os.path.join(work, "data")
        self.admin = "bench-operator-token-%d" % os.getpid()
        token_file = os.path.join(work, "admin.token")
        with open(token_file, "w") as f:
            f.write(self.admin + "\n")
        os.chmod(token_file, 0o600)
        self.args = [binary, "--data-dir", self.data, "--port", "0", "--no-samples",
                     "--admin-token-file", token_file]
        self.proc = None
        self.fds = 4096

    def start(self, port=0):
        args = list(self.args)
        args[args.index("--port") + 1] = str(port)
        out = open(os.path.join(self.work, "server.out"), "w")
        fds = self.fds

        def limit():
            # The server's own file limit, as a typical machine sets it.
            hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
            resource.setrlimit(resource.RLIMIT_NOFILE, (min(fds, hard), hard))
        self.proc = subprocess.Popen(args, stdout=out, stderr=subprocess.STDOUT, preexec_fn=limit)
        for _ in range(400):
            time.sleep(0.05)
            with open(os.path.join(self.work, "server.out")) as f:
                for line in f:
                    if "listening on http://" in line:
                        url = line.split("listening on ")[1].split()[0]
                        self.host, port = url[len("http://"):].split(":")
                        self.port = int(port)
                        return
        raise SystemExit("the server did not start: " + open(os.path.join(self.work, "server.out")).read())

    def stop(self):
        if self.proc:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                print("the server did not stop within 30 s of SIGTERM: killed")
                self.proc.kill()
                self.proc.wait()
            self.proc = None

    def cpu_seconds(self):
        with open("/proc/%d/stat" % self.proc.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def rss_mb(self):
        with open("/proc/%d/status" % self.proc.pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) / 1024
        return 0

    def log_bytes(self):
        total = 0
        for name in ("server.log", "server.log.1"):
            try:
                total += os.path.getsize(os.path.join(self.data, name))
            except OSError:
                pass
        return total

    def request(self, method, path, body=None, headers=None, timeout=60):
        c = http.client.HTTPConnection(self.host, self.port, timeout=timeout)
        try:
            c.request(method, path, body=body, headers=headers or {})
            r = c.getresponse()
            return r.status, r.read()
        finally:
            c.close()

    def sign_up(self, email):
        status, body = self.request(
            "POST", "/identitytoolkit.googleapis.com/v1/accounts:signUp?key=bench",
            json.dumps({"email": email, "password": "bench-password-1", "returnSecureToken": True}),
            {"Content-Type": "application/json"})
        if status != 200:
            raise SystemExit("sign-up failed: %d %s" % (status, body[:200]))
        j = json.loads(body)
        uid, token = j["localId"], j["idToken"]
        record = {"username": email.split("@")[0], "email": email, "totalContent": 0, "rank": 0,
                  "todayContent": 0, "lastUploadTime": -1, "dailyUploadLimit": 10}
        self.request("PUT", "/users/%s.json?auth=%s" % (uid, token), json.dumps(record))
        return uid, token


class Honest:
    """One reader, on a new connection for every request as new players come, and one writer on
    a keep-alive connection."""

    def __init__(self, server, uid, token):
        self.server, self.uid, self.token = server, uid, token
        self.lock = threading.Lock()
        self.latencies, self.errors = [], []
        self.last_acked = None
        self.written = 0
        self.stop = threading.Event()

    def _loop(self, write):
        conn = None
        n = 0
        while not self.stop.is_set():
            n += 1
            if not write and conn is not None:
                conn.close()  # the reader comes as a new player would: a new connection each time
                conn = None
            if conn is None:
                conn = http.client.HTTPConnection(self.server.host, self.server.port, timeout=10)
            if write:
                value = "Honest %d" % n
                method, path, body = "PUT", "/users/%s/username.json?auth=%s" % (self.uid, self.token), json.dumps(value)
            else:
                method, path, body = "GET", "/users/%s/username.json?auth=%s" % (self.uid, self.token), None
            t = time.monotonic()
            try:
                conn.request(method, path, body=body)
                r = conn.getresponse()
                r.read()
                ok = r.status == 200
                why = "HTTP %d" % r.status
            except Exception as e:  # a closed or refused connection is an error the player sees
                ok, why = False, type(e).__name__
                conn.close()
                conn = None
            ms = (time.monotonic() - t) * 1000
            with self.lock:
                self.latencies.append(ms)
                if ok and write:
                    self.last_acked = value
                    self.written += 1
                if not ok:
                    self.errors.append(why)
            time.sleep(0.005)
        if conn:
            conn.close()

    def start(self):
        self.threads = [threading.Thread(target=self._loop, args=(w,), daemon=True) for w in (False, True)]
        for t in self.threads:
            t.start()

    def take(self):
        with self.lock:
            lat, err = self.latencies, self.errors
            self.latencies, self.errors = [], []
        return lat, err

    def finish(self):
        self.stop.set()
        for t in self.threads:
            t.join()


def percentile(values, p):
    if not values:
        return float("nan")
    values = sorted(values)
    return values[min(len(values) - 1, int(len(values) * p / 100))]


# --- the attacks: each returns a line saying what the attacker got ---------------------------------

def big_update(server, uid, token, seconds):
    update = {"f_%d/%s" % (i, uid): {"rating": 5} for i in range(200000)}
    body = json.dumps(update)
    t = time.monotonic()
    try:
        status, answer = server.request("PATCH", "/ratings.json?auth=" + token, body, timeout=max(seconds, 30))
        text = " ".join(answer.decode(errors="replace").split())
        what = "answered %d in %.2f s (%s)" % (status, time.monotonic() - t, text[:40])
    except Exception as e:
        what = "%s after %.2f s" % (type(e).__name__, time.monotonic() - t)
    time.sleep(max(0, seconds - (time.monotonic() - t)))
    return "%d-byte body: %s" % (len(body), what)


def flood(server, uid, token, seconds, count=20000):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, count + 1000), hard))
    # This process keeps some room for the honest client's connections.
    count = min(count, min(hard, count + 1000) - 200)
    socks, failed = [], 0
    t = time.monotonic()
    for _ in range(count):
        try:
            s = socket.socket()
        except OSError:
            failed += 1
            break
        s.setblocking(False)
        try:
            s.bind((ATTACKER, 0))
            s.connect_ex((server.host, server.port))
            socks.append(s)
        except OSError:
            failed += 1
            s.close()
        if time.monotonic() - t > seconds:
            break
    time.sleep(max(1.0, seconds - (time.monotonic() - t)))
    held = answered = closed = 0
    for s in socks:
        try:
            data = s.recv(64, socket.MSG_PEEK)
            if data:
                answered += 1
            else:
                closed += 1
        except BlockingIOError:
            held += 1
        except OSError:
            closed += 1
    for s in socks:
        s.close()
    resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))
    return "%d opened (%d not by this machine): %d held open, %d answered, %d closed" % (
        len(socks), failed, held, answered, closed)


def open_bodies(server, uid, token, count, declared, timeout):
    """`count` connections that each send a request header declaring `declared` body bytes."""
    socks = []
    for _ in range(count):
        s = socket.create_connection((server.host, server.port), source_address=(ATTACKER, 0))
        s.sendall(("PUT /users/%s/username.json?auth=%s HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                   "Content-Length: %d\r\n\r\n" % (uid, token, declared)).encode())
        s.settimeout(timeout)
        socks.append(s)
    return socks


def watch(socks, seconds, poke=None, pause=0.0):
    """How many of the connections the server answered or closed within `seconds`; `poke` sends
    on each one still open between looks."""
    t = time.monotonic()
    ended = set()
    while time.monotonic() - t < seconds:
        for i, s in enumerate(socks):
            if i in ended:
                continue
            try:
                if poke:
                    s.send(poke)
                s.recv(4096)  # an answer (503, 413 ...) or the end of the connection
                ended.add(i)
            except socket.timeout:
                pass
            except OSError:
                ended.add(i)
        time.sleep(pause)
    for s in socks:
        s.close()
    return len(ended)


def held_bodies(server, uid, token, seconds, count=8, declared=8 << 20):
    ended = watch(open_bodies(server, uid, token, count, declared, 0.2), seconds)
    return "%d connections declaring %d MiB each: %d answered or closed within %d s" % (
        count, declared >> 20, ended, seconds)


def slow_body(server, uid, token, seconds, count=20):
    closed = watch(open_bodies(server, uid, token, count, 100000, 0.05), seconds, poke=b"x", pause=1)
    return "%d connections sending a byte a second: %d closed by the server within %d s" % (count, closed, seconds)


def disk(server, uid, token, seconds, count=40, size=10 << 20):
    blob = os.urandom(size)
    statuses = {}
    t = time.monotonic()
    for i in range(count):
        name = "Levels/%s/%s_Fill/f%d" % (uid, uid, i)
        path = "/v0/b/varnhold-local.appspot.com/o?name=" + name.replace("/", "%2F")
        try:
            status, _ = server.request("POST", path, blob, {"Authorization": "Firebase " + token,
                                                            "Content-Type": "application/octet-stream"})
        except Exception as e:
            status = type(e).__name__
        statuses[status] = statuses.get(status, 0) + 1
    time.sleep(max(0, seconds - (time.monotonic() - t)))
    return "%d uploads of %d MiB: %s" % (count, size >> 20, ", ".join("%s x%d" % kv for kv in sorted(statuses.items(), key=str)))


ATTACKS = [("big-update", big_update), ("flood", flood), ("held-bodies", held_bodies),
           ("slow-body", slow_body), ("disk", disk)]


def main():
    p = argparse.ArgumentParser()
    p.add_argument("build", nargs="?", default=os.path.join(ROOT, "build", "release"))
    p.add_argument("--seconds", type=int, default=10)
    p.add_argument("--only", nargs="*")
    p.add_argument("--server-fds", type=int, default=4096, help="the server's file limit")
    p.add_argument("--server-arg", action="append", default=[],
                   help="one more option for the server (repeat it), e.g. --server-arg=--max-connections-per-address=64")
    a = p.parse_args()
    binary = os.path.join(a.build, "app", "varnhold-server")
    if not os.access(binary, os.X_OK):
        raise SystemExit("no %s: build first" % binary)
    work = tempfile.mkdtemp(prefix="vh-attacks-")
    server = Server(binary, work)
    for arg in a.server_arg:
        server.args += arg.split("=", 1) if arg.startswith("--") and "=" in arg else [arg]
    server.fds = a.server_fds
    server.start()
    try:
        uid, token = server.sign_up("honest@example.com")
        auid, atoken = server.sign_up("attacker@example.com")
        honest = Honest(server, uid, token)
        honest.start()
        time.sleep(1)
        base_lat, base_err = honest.take()
        print("varnhold-server %s:%d, %d cores; honest client alone: p50 %.1f ms, p99 %.1f ms, %d errors" % (
            server.host, server.port, os.cpu_count(), percentile(base_lat, 50), percentile(base_lat, 99), len(base_err)))
        print("%-12s | %-70s | %8s | %8s | %6s | %6s | %7s | %9s" % (
            "attack", "attacker got", "p50 ms", "p99 ms", "errors", "CPU %", "RSS MB", "log +KB"))
        for name, attack in ATTACKS:
            if a.only and name not in a.only:
                continue
            cpu0, log0, t0 = server.cpu_seconds(), server.log_bytes(), time.monotonic()
            peak = [server.rss_mb()]
            sampling = threading.Event()

            def sample():
                while not sampling.is_set():
                    peak[0] = max(peak[0], server.rss_mb())
                    time.sleep(0.1)
            th = threading.Thread(target=sample, daemon=True)
            th.start()
            what = attack(server, auid, atoken, a.seconds)
            sampling.set()
            th.join()
            lat, err = honest.take()
            cpu = (server.cpu_seconds() - cpu0) / (time.monotonic() - t0) * 100
            kinds = {}
            for e in err:
                kinds[e] = kinds.get(e, 0) + 1
            print("%-12s | %-70s | %8.1f | %8.1f | %6s | %6.0f | %7.0f | %9.1f" % (
                name, what[:70], percentile(lat, 50), percentile(lat, 99),
                len(err) if not kinds else "%d %s" % (len(err), ",".join(kinds)), cpu, peak[0],
                (server.log_bytes() - log0) / 1024))
            time.sleep(1)
        honest.finish()
        status, body = server.request("GET", "/users/%s/username.json?auth=%s" % (uid, token))
        held = json.loads(body) if status == 200 else None
        port = server.port
        server.stop()
        server.start(port)
        status, body = server.request("GET", "/users/%s.json" % uid, headers={"Authorization": "Bearer " + server.admin})
        after = json.loads(body).get("username") if status == 200 else None
        print("honest writes acknowledged: %d; last one %r; held %r; after a restart %r: %s" % (
            honest.written, honest.last_acked, held, after,
            "kept" if honest.last_acked == held == after else "LOST"))
    finally:
        server.stop()
        subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    sys.exit(main())
