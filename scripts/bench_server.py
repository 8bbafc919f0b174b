"""velmo as a child process of a benchmark script (scripts/bench, scripts/bench-hall).

Server(velmo, folder) starts the executable on port 0 over the database
`velmo.db` in `folder` (or the file given as `db`), with one fixed address
unless discovery is wanted, reads back the port the server tells it got,
waits until it answers GET `ready` and stops it when the `with` block is left,
however it is left. A `launcher` runs the executable (Wine for the Windows
one, which stops cleanly on SIGINT). No port is probed and given up
beforehand, so benchmarks and tests side by side never race for one.
"""

import os
import re
import signal
import subprocess
import time
import urllib.error
import urllib.parse
import urllib.request


_LISTENING = re.compile(r"Naslouchá na portu (\d+)\.\r?\n")


def told_port(process, output, deadline, name):
    """The port that `process` tells in the line "Naslouchá na portu N." of the file `output` it writes to."""
    while True:
        with open(output, encoding="utf-8", errors="replace") as written:
            told = _LISTENING.search(written.read())
        if told:
            return int(told.group(1))
        if process.poll() is not None:
            raise RuntimeError(f"{name} ended at start with {process.returncode}")
        if time.perf_counter() > deadline:
            raise RuntimeError(f"{name} did not tell its port in time")
        time.sleep(0.002)


class _NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args):
        return None


_OPENER = urllib.request.build_opener(_NoRedirect)


class Server:
    """`started` is the time from exec to the first answered GET `ready` in seconds."""

    def __init__(self, velmo, folder, db=None, discover=False, ready="/", wait=15, launcher=(),
                 stop_signal=signal.SIGTERM):
        self.stop_signal = stop_signal
        env = dict(os.environ, VELMO_PORT="0", VELMO_DB=db or os.path.join(folder, "velmo.db"))
        env.pop("VELMO_HOST", None)
        if not discover:  # one fixed address: discovery is not what is measured
            env["VELMO_HOST"] = "127.0.0.1"
        output = os.path.join(folder, "velmo.out")
        began = time.perf_counter()
        with open(output, "wb") as out:
            self.process = subprocess.Popen([*launcher, os.path.abspath(velmo)], env=env, cwd=folder,
                                            stdout=out, stderr=subprocess.DEVNULL)
        try:
            self.port = told_port(self.process, output, began + wait, "velmo")
            self._await_first_answer(ready, began + wait)
        except BaseException:
            self.stop()
            raise
        self.started = time.perf_counter() - began

    def _await_first_answer(self, path, deadline):
        while True:
            try:
                self.get(path, timeout=5)
                return
            except OSError:
                if self.process.poll() is not None:
                    raise RuntimeError(f"velmo ended at start with {self.process.returncode}")
                if time.perf_counter() > deadline:
                    raise RuntimeError("velmo did not answer in time")
                time.sleep(0.002)

    def url(self, path):
        return f"http://127.0.0.1:{self.port}{path}"

    def get(self, path, timeout=60):
        """The body of a GET; raises urllib.error.HTTPError on any status but 2xx."""
        with urllib.request.urlopen(self.url(path), timeout=timeout) as answer:
            return answer.read()

    def post(self, path, fields):
        """Posts a form and gives the redirect: (Location, body size)."""
        try:
            _OPENER.open(self.url(path), data=urllib.parse.urlencode(fields).encode(), timeout=10)
        except urllib.error.HTTPError as answer:  # the 302 of every action
            if answer.code == 302:
                return answer.headers["Location"], len(answer.read())
            raise
        raise RuntimeError(f"POST {path} was not redirected")

    def peak_memory_kb(self):
        """The server's peak resident memory so far (VmHWM), in kB."""
        with open(f"/proc/{self.process.pid}/status") as status:
            return int(next(line for line in status if line.startswith("VmHWM:")).split()[1])

    def cpu_seconds(self):
        """The processor time the server has used so far (user and system), in seconds."""
        with open(f"/proc/{self.process.pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(self.stop_signal)
        self.process.wait(timeout=10)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.stop()
