"""A Dask cluster of separate hosts on this machine, for the tests: every
host a network namespace with its own address, joined by a bridge in a
namespace of its own (nothing is added to the machine's own network), the
scheduler and the workers started with Dask's own commands as on real
machines, and the client a process in another namespace. Without
namespaces (``hosts=False``) the same cluster runs on loopback.

Everything a cluster starts it stops in :meth:`Cluster.close`, which the
tests' fixtures call as a finalizer, also when a test fails; namespaces
left by a run that was killed are removed by the next one (their names
carry the pid of the run that made them).

Run as a script, it is the client process (see :func:`client_main`).
"""

from __future__ import annotations

import json
import os
import queue
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time
import uuid
from pathlib import Path
from typing import Any, Dict, List, Optional

HERE = Path(__file__).resolve().parent
ROOT = HERE.parents[1]
PREFIX = "cknet"
SUBNET = "10.213.0"
PORT = 8786
# The bound of every wait of the harness: a cluster that does not come up
# in it fails the test instead of hanging it.
START_SECONDS = 60.0


def _die_with_parent() -> None:
    """In a child before it runs its command: SIGKILL when the process that
    started it dies, so that a test run killed before its finalizers leaves
    no scheduler or worker behind (ip netns exec keeps it across its exec)."""
    import ctypes
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


def _run(*command: str, check: bool = True) -> subprocess.CompletedProcess:
    return subprocess.run(list(command), check=check, capture_output=True, text=True,
                          timeout=30)


def namespaces_available() -> Optional[str]:
    """None when network namespaces can be made here, else why not."""
    if os.geteuid() != 0:
        return "network namespaces need root (CAP_NET_ADMIN)"
    for tool in ("ip", "nft"):
        if shutil.which(tool) is None:
            return f"{tool} is not installed (iproute2, nftables)"
    name = f"{PREFIX}-{os.getpid()}-probe"
    try:
        _run("ip", "netns", "add", name)
    except (subprocess.CalledProcessError, OSError) as error:
        detail = getattr(error, "stderr", "") or error
        return f"cannot make a network namespace here ({str(detail).strip()})"
    try:
        # Entering one mounts a /sys of its own: a chroot may not allow it.
        _run("ip", "netns", "exec", name, "true")
    except (subprocess.CalledProcessError, OSError) as error:
        detail = getattr(error, "stderr", "") or error
        return f"cannot enter a network namespace here ({str(detail).strip()})"
    finally:
        _run("ip", "netns", "del", name, check=False)
    return None


def dask_command(role: str) -> List[str]:
    """`dask scheduler` / `dask worker`, or the older dask-scheduler and
    dask-worker where the dask command lacks them."""
    if shutil.which("dask") and _run("dask", role, "--help", check=False).returncode == 0:
        return ["dask", role]
    return [f"dask-{role}"]


def clean_stale() -> None:
    """Removes the namespaces (and what runs in them) of harness runs whose
    process is gone."""
    listing = _run("ip", "netns", "list", check=False).stdout.split()
    for name in listing:
        parts = name.split("-")
        if len(parts) < 3 or parts[0] != PREFIX or not parts[1].isdigit():
            continue
        if Path(f"/proc/{parts[1]}").exists():
            continue
        for pid in _run("ip", "netns", "pids", name, check=False).stdout.split():
            try:
                os.kill(int(pid), signal.SIGKILL)
            except (ProcessLookupError, ValueError):
                pass
        _run("ip", "netns", "del", name, check=False)


class Host:
    def __init__(self, name: str, namespace: Optional[str], address: str) -> None:
        self.name = name
        self.namespace = namespace
        self.address = address

    def command(self, command: List[str]) -> List[str]:
        if self.namespace is None:
            return command
        return ["ip", "netns", "exec", self.namespace] + command


class Cluster:
    """A scheduler host, `workers` worker hosts and a client host.

    tls: the cluster runs with mutual TLS, certificates made by
    scripts/make-cluster-certs. delayed: the worker hosts (indices) whose
    link to the bridge goes through vde_switch and a wirefilter with the
    given delay (e.g. "20+5U", milliseconds) instead of a veth pair."""

    def __init__(self, directory: Path, *, workers: int = 3, threads: int = 1, hosts: bool = True,
                 tls: bool = True, delayed: Optional[Dict[int, str]] = None,
                 memory_limit: str = "0", env: Optional[Dict[str, str]] = None) -> None:
        self.directory = Path(directory)
        self.directory.mkdir(parents=True, exist_ok=True)
        self.n_workers = workers
        self.threads = threads
        self.hosts = hosts
        self.tls = tls
        self.delayed = delayed or {}
        self.memory_limit = memory_limit
        self.tag = f"{PREFIX}-{os.getpid()}-{uuid.uuid4().hex[:6]}"
        self.processes: Dict[str, subprocess.Popen] = {}
        self.namespaces: List[str] = []
        self.scheduler_file = self.directory / "scheduler.json"
        self.env = dict(os.environ)
        # The workers import corrkit from where the tests do; their logs
        # go to files, read when a test fails.
        self.env["PYTHONPATH"] = os.pathsep.join(p for p in sys.path if p)
        self.env.update(env or {})
        self.certs = self.directory / "certs"
        self._closed = False
        self.scheduler_host: Host
        self.worker_hosts: List[Host] = []
        self.client_host: Host

    # ------------------------------------------------------------ set-up

    def start(self) -> "Cluster":
        try:
            if self.hosts:
                clean_stale()
                self._network()
            else:
                self.scheduler_host = Host("scheduler", None, "127.0.0.1")
                self.worker_hosts = [Host(f"worker{i}", None, "127.0.0.1")
                                     for i in range(self.n_workers)]
                self.client_host = Host("client", None, "127.0.0.1")
            if self.tls:
                _run(str(ROOT / "scripts" / "make-cluster-certs"), str(self.certs))
            self.start_scheduler()
            for i in range(self.n_workers):
                self.start_worker(i)
            self.wait_for_workers(self.n_workers)
        except BaseException:
            self.close()
            raise
        return self

    def _network(self) -> None:
        switch = self._namespace("sw")
        _run("ip", "-n", switch, "link", "add", "br0", "type", "bridge")
        _run("ip", "-n", switch, "link", "set", "br0", "up")
        names = ["scheduler"] + [f"worker{i}" for i in range(self.n_workers)] + ["client"]
        hosts = []
        for index, name in enumerate(names):
            namespace = self._namespace(f"h{index}")
            address = f"{SUBNET}.{index + 1}"
            worker = index - 1
            if worker in self.delayed:
                self._vde_link(namespace, switch, index, self.delayed[worker])
                device = "tap0"
            else:
                device = "eth0"
                _run("ip", "-n", switch, "link", "add", f"p{index}", "type", "veth", "peer",
                     "name", device, "netns", namespace)
                _run("ip", "-n", switch, "link", "set", f"p{index}", "master", "br0")
                _run("ip", "-n", switch, "link", "set", f"p{index}", "up")
            _run("ip", "-n", namespace, "addr", "add", f"{address}/24", "dev", device)
            _run("ip", "-n", namespace, "link", "set", device, "up")
            hosts.append(Host(name, namespace, address))
        self.scheduler_host, self.worker_hosts, self.client_host = hosts[0], hosts[1:-1], hosts[-1]
        self._wait_link(self.client_host, self.scheduler_host)

    def _namespace(self, suffix: str) -> str:
        name = f"{self.tag}-{suffix}"
        _run("ip", "netns", "add", name)
        self.namespaces.append(name)
        _run("ip", "-n", name, "link", "set", "lo", "up")
        return name

    def _vde_link(self, namespace: str, switch: str, index: int, delay: str) -> None:
        """A host's link through two vde_switch instances (one with a tap in
        the host, one with a tap on the bridge) joined by a wirefilter."""
        vde = self.directory / f"vde{index}"
        vde.mkdir()
        for where, tap, name in ((namespace, "tap0", "host"), (switch, f"t{index}", "bridge")):
            self._spawn(f"vde-{name}{index}", ["ip", "netns", "exec", where, "vde_switch", "-t", tap,
                                               "-s", str(vde / f"{name}.ctl")])
            self._wait(lambda: (vde / f"{name}.ctl" / "ctl").exists(), f"vde_switch {name}")
            deadline = time.monotonic() + START_SECONDS
            while _run("ip", "-n", where, "link", "show", tap, check=False).returncode:
                if time.monotonic() > deadline:
                    raise RuntimeError(f"vde_switch made no {tap} in {where}")
                time.sleep(0.05)
        _run("ip", "-n", switch, "link", "set", f"t{index}", "master", "br0")
        _run("ip", "-n", switch, "link", "set", f"t{index}", "up")
        self._spawn(f"wire{index}", ["dpipe", "vde_plug", str(vde / "host.ctl"), "=", "wirefilter",
                                     "-d", delay, "=", "vde_plug", str(vde / "bridge.ctl")],
                    session=False)  # dpipe makes its own process group

    def _wait_link(self, source: Host, target: Host) -> None:
        """Waits for the bridge to forward (its ports start up learning)."""
        probe = [sys.executable, "-c", "import socket,sys\n"
                 "s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
                 "s.connect((sys.argv[1],9));s.send(b'x')", target.address]
        self._wait(lambda: subprocess.run(source.command(probe), capture_output=True,
                                          timeout=10).returncode == 0, "the bridge")

    def _spawn(self, name: str, command: List[str], session: bool = True) -> subprocess.Popen:
        log = open(self.directory / f"{name}.log", "ab")
        # An input that stays open: vde_switch in the foreground reads
        # commands from it and stops at its end.
        process = subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT,
                                   stdin=subprocess.PIPE, env=self.env, start_new_session=session,
                                   preexec_fn=_die_with_parent)
        log.close()
        self.processes[name] = process
        return process

    def _tls_options(self, member: str) -> List[str]:
        if not self.tls:
            return []
        return ["--tls-ca-file", str(self.certs / "ca.pem"),
                "--tls-cert", str(self.certs / f"{member}.pem"),
                "--tls-key", str(self.certs / f"{member}-key.pem")]

    @property
    def protocol(self) -> str:
        return "tls" if self.tls else "tcp"

    def start_scheduler(self) -> None:
        self.scheduler_file.unlink(missing_ok=True)
        host = self.scheduler_host
        port = str(PORT) if self.hosts else "0"
        command = dask_command("scheduler") + [
            "--host", host.address, "--port", port, "--protocol", self.protocol,
            "--no-dashboard", "--scheduler-file", str(self.scheduler_file)] + self._tls_options(
            "scheduler")
        self._spawn("scheduler", host.command(command))
        self._wait(lambda: self.scheduler_file.exists() and self.scheduler_file.stat().st_size,
                   "the scheduler")
        self.address = json.loads(self.scheduler_file.read_text())["address"]

    def start_worker(self, i: int, certificate: str = "worker", name: Optional[str] = None) -> None:
        host = self.worker_hosts[i]
        command = dask_command("worker") + [
            self.address, "--host", host.address, "--nthreads", str(self.threads), "--no-nanny",
            "--no-dashboard", "--memory-limit", self.memory_limit, "--name", name or host.name,
            "--death-timeout", "60"] + self._tls_options(certificate)
        self._spawn(name or host.name, host.command(command))

    def _wait(self, ready, what: str, seconds: float = START_SECONDS) -> None:
        deadline = time.monotonic() + seconds
        while not ready():
            if time.monotonic() > deadline:
                raise RuntimeError(f"{what} did not come up within {seconds:.0f} s; logs in "
                                   f"{self.directory}:\n{self.logs()}")
            time.sleep(0.05)

    def wait_for_workers(self, n: int) -> None:
        """Waits for `n` workers to be known to the scheduler (asked by a
        client on the client host)."""
        self.query(f"client.wait_for_workers({n}, timeout={START_SECONDS})")

    def query(self, expression: str, certificate: str = "client", timeout: float = START_SECONDS):
        """Evaluates `expression` (with `client` a connected Client) in a
        process on the client host; returns its value (JSON) or raises."""
        code = ("import json,sys\n"
                "sys.path.insert(0, %r)\n"
                "import netns_cluster as n\n"
                "client = n.connect(json.loads(sys.argv[1]))\n"
                "value = %s\n"
                "print('VALUE', json.dumps(value, default=str))\n"
                "client.close(timeout=10)\n") % (str(HERE), expression)
        completed = subprocess.run(self.client_host.command(
            [sys.executable, "-c", code, json.dumps(self.connection(certificate))]),
            capture_output=True, text=True, timeout=timeout + 30, env=self.env)
        for line in completed.stdout.splitlines():
            if line.startswith("VALUE "):
                return json.loads(line[6:])
        raise RuntimeError(f"query {expression!r} failed ({completed.returncode}):\n"
                           f"{completed.stderr[-3000:]}")

    def connection(self, certificate: Optional[str] = "client") -> Dict[str, Any]:
        """What a client needs: the address and, with TLS, its files."""
        connection: Dict[str, Any] = {"address": self.address}
        if self.tls and certificate is not None:
            connection["tls"] = {"ca": str(self.certs / "ca.pem"),
                                  "cert": str(self.certs / f"{certificate}.pem"),
                                  "key": str(self.certs / f"{certificate}-key.pem")}
        return connection

    # ------------------------------------------------------------ faults

    def kill(self, name: str) -> None:
        """SIGKILL to a process the cluster started (and its group)."""
        process = self.processes.get(name)
        if process is None or process.poll() is not None:
            return
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        process.wait(timeout=30)

    def partition(self, i: int) -> None:
        """Drops every packet to and from worker host i."""
        rules = ("table inet partition {\n chain input { type filter hook input priority 0; "
                 "policy drop; iif lo accept; }\n chain output { type filter hook output "
                 "priority 0; policy drop; oif lo accept; }\n}\n")
        subprocess.run(["ip", "netns", "exec", self.worker_hosts[i].namespace, "nft", "-f", "-"],
                       input=rules, text=True, check=True, capture_output=True, timeout=30)

    def heal(self, i: int) -> None:
        _run("ip", "netns", "exec", self.worker_hosts[i].namespace, "nft", "delete", "table",
             "inet", "partition")

    # ------------------------------------------------------------ clients

    def client(self, job: Dict[str, Any], certificate: Optional[str] = "client") -> "ClientProcess":
        """Starts a client process on the client host that runs `job` (see
        client_main)."""
        request = dict(job, connection=self.connection(certificate))
        path = self.directory / f"job-{uuid.uuid4().hex[:8]}.json"
        path.write_text(json.dumps(request))
        command = self.client_host.command([sys.executable, str(HERE / "netns_cluster.py"),
                                            str(path)])
        process = subprocess.Popen(command, stdout=subprocess.PIPE, stdin=subprocess.PIPE,
                                   stderr=open(str(path) + ".err", "wb"), env=self.env, text=True,
                                   start_new_session=True, preexec_fn=_die_with_parent)
        name = f"client-{path.stem}"
        self.processes[name] = process
        return ClientProcess(process, name, Path(str(path) + ".err"))

    def logs(self) -> str:
        text = []
        for log in sorted(self.directory.glob("*.log")):
            text.append(f"--- {log.name}\n" + log.read_text(errors="replace")[-1500:])
        return "\n".join(text)

    def close(self) -> None:
        if self._closed:
            return
        self._closed = True
        for name in list(self.processes):
            self.kill(name)
        for namespace in reversed(self.namespaces):
            # Anything still inside (nothing should be) goes with it.
            for pid in _run("ip", "netns", "pids", namespace, check=False).stdout.split():
                try:
                    os.kill(int(pid), signal.SIGKILL)
                except ProcessLookupError:
                    pass
            _run("ip", "netns", "del", namespace, check=False)


class ClientProcess:
    """A client process's lines, read with bounded waits."""

    def __init__(self, process: subprocess.Popen, name: str, errors: Path) -> None:
        self.process = process
        self.name = name
        self.errors = errors
        self.lines: "queue.Queue[Optional[str]]" = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self) -> None:
        for line in self.process.stdout:
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def expect(self, prefix: str, seconds: float = 120.0) -> str:
        """The next line starting with `prefix` (others are skipped)."""
        deadline = time.monotonic() + seconds
        while True:
            left = deadline - time.monotonic()
            try:
                line = self.lines.get(timeout=max(left, 0.01))
            except queue.Empty:
                raise AssertionError(f"no {prefix!r} from the client within {seconds:.0f} s:\n"
                                     f"{self.stderr()}") from None
            if line is None:
                raise AssertionError(f"the client ended ({self.process.wait(timeout=30)}) before "
                                     f"{prefix!r}:\n{self.stderr()}")
            if line.startswith(prefix):
                return line[len(prefix):].strip()

    def go(self) -> None:
        """Lets the client past the point it waits at."""
        self.process.stdin.write("go\n")
        self.process.stdin.flush()

    def finish(self, seconds: float = 180.0) -> Dict[str, Any]:
        """The client's outcome: {"ok": ...} or {"error": type, "message"}."""
        return json.loads(self.expect("DONE", seconds))

    def stderr(self) -> str:
        try:
            return self.errors.read_text(errors="replace")[-4000:]
        except OSError:
            return ""


# ---------------------------------------------------------------- the client

def connect(connection: Dict[str, Any], timeout: float = 30.0):
    import distributed

    security = None
    if "tls" in connection:
        tls = connection["tls"]
        security = distributed.Security(tls_ca_file=tls["ca"], tls_client_cert=tls["cert"],
                                        tls_client_key=tls["key"], require_encryption=True)
    return distributed.Client(connection["address"], security=security, timeout=timeout)


def make_data(recipe: Dict[str, Any]):
    """A recording from its description: the same arrays in every process."""
    import numpy as np

    rng = np.random.default_rng(recipe["seed"])
    if recipe["kind"] == "lfp":
        lfp = rng.standard_normal((recipe["channels"], recipe["length"]))
        lfp[1:] += 0.5 * np.roll(lfp[:-1], 3, axis=1)
        return lfp
    length, rate = recipe["length"], recipe.get("rate", 0.01)
    return [np.sort(rng.integers(0, length, rng.poisson(rate * length))) for _ in
            range(recipe["trains"])]


def run_call(call: Dict[str, Any], client=None, data=None, **extra):
    """The call of a job (its data made here unless given as (a, b))."""
    import corrkit

    function = getattr(corrkit, call["family"])
    a, b = data if data is not None else call_data(call)
    options = dict(call["options"], **extra)
    if client is not None:
        options["client"] = client
    else:  # the local call has no blocks
        options.pop("block_size", None)
    return function(a, b, **options)


def call_data(call: Dict[str, Any]):
    return make_data(call["a"]), (make_data(call["b"]) if call.get("b") else None)


def result_arrays(result) -> Dict[str, Any]:
    import numpy as np

    arrays = {}
    for name in ("r", "sum", "count", "trial_sum", "trial_count", "corrected"):
        value = getattr(result, name, None)
        if value is not None:
            arrays[name] = np.asarray(value[...])
    surrogate = getattr(result, "surrogate", None)
    if surrogate is not None:
        for name in ("mean", "lower", "upper", "global_lower", "global_upper", "p", "global_p"):
            if getattr(surrogate, name, None) is not None:
                arrays["surrogate." + name] = np.asarray(getattr(surrogate, name)[...])
    return arrays


_HOOKS_LOCK = threading.Lock()


def _once(hooks: set, name: str) -> bool:
    """Whether this is the first arrival at hook `name` (results are
    fetched on several threads: only one of them may stop there)."""
    with _HOOKS_LOCK:
        if name not in hooks:
            return False
        hooks.discard(name)
        return True


def _hook(name: str, info: str = "") -> None:
    print(f"HOOK {name} {info}", flush=True)
    sys.stdin.readline()


def client_main(path: str) -> int:
    """The client process: connects, runs the job's calls, saves each
    result's arrays, and prints DONE with the outcome. Where the job asks
    for hooks, it stops at those moments of the call (prints HOOK and waits
    for a line on its input), so that a test can strike at them."""
    import numpy as np

    import faulthandler
    import logging

    logging.basicConfig(stream=sys.stderr, format="%(asctime)s %(name)s %(message)s")
    logging.getLogger("corrkit.distributed").setLevel(logging.DEBUG)

    job = json.loads(Path(path).read_text())
    hooks = set(job.get("hooks", ()))
    # A client still running after this long shows where it waits (in its
    # error file, which a failing test prints).
    faulthandler.dump_traceback_later(job.get("dump_after", 100), exit=False)
    try:
        from corrkit import _distributed

        if hooks & {"scatter", "scattered"}:
            original = _distributed._Inputs.scatter

            def scatter(self):
                if _once(hooks, "scatter"):
                    _hook("scatter")
                original(self)
                if _once(hooks, "scattered"):
                    holders = self._client.who_has(list(f for f in self.futures.values() if f))
                    _hook("scattered", json.dumps(sorted({w for ws in holders.values() for w in ws})))

            _distributed._Inputs.scatter = scatter
        if "gather" in hooks:
            gather = _distributed._Job._gather

            def hooked(self, futures):
                if _once(hooks, "gather"):
                    holders = self._client.who_has(futures)
                    _hook("gather", json.dumps(sorted({w for ws in holders.values() for w in ws})))
                return gather(self, futures)

            _distributed._Job._gather = hooked
        if "marked" in hooks:
            from corrkit import _store

            mark = _store.BlockStore.mark
            marks = []

            def marking(self, k):
                mark(self, k)
                marks.append(k)
                if len(marks) == 3:
                    _hook("marked", json.dumps(marks))

            _store.BlockStore.mark = marking
        asked: List[int] = []
        run = _distributed._Job.run

        def counted(self, indices):
            indices = list(indices)
            asked.extend(indices)
            return run(self, indices)

        _distributed._Job.run = counted
        client = connect(job["connection"])
        print("CONNECTED", flush=True)
        if "connected" in hooks:
            _hook("connected")
        seconds = 0.0  # the calls' own time, without making their data
        for k, call in enumerate(job["calls"]):
            data = call_data(call)
            t0 = time.monotonic()
            result = run_call(call, client, data=data, **job.get("extra", {}))
            seconds += time.monotonic() - t0
            np.savez(f"{path}.{k}.npz", **result_arrays(result))
        client.close(timeout=10)
        print("DONE", json.dumps({"ok": True, "seconds": seconds, "asked": asked}), flush=True)
        return 0
    except BaseException as error:  # the test reads the outcome, whatever it is
        print("DONE", json.dumps({"error": type(error).__name__, "message": str(error)}),
              flush=True)
        return 3


def round_trip(host: str, port: int = PORT, count: int = 5) -> float:
    """The median time (ms) of a TCP connect to host:port."""
    times = []
    for _ in range(count):
        t0 = time.perf_counter()
        with socket.create_connection((host, port), timeout=10):
            times.append((time.perf_counter() - t0) * 1000)
    return sorted(times)[len(times) // 2]


def worker_round_trip(client, host: str) -> float:
    """round_trip measured on a worker."""
    return list(client.run(round_trip, host).values())[0]


if __name__ == "__main__":
    sys.exit(client_main(sys.argv[1]))
