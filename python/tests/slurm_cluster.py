"""A one-node SLURM cluster for the tests: munged, slurmctld and slurmd
with their configuration, keys, state and logs in a folder of the test's
own, in a network namespace of their own (so that their fixed ports meet
no other daemon), all stopped by :meth:`Slurm.close`. It runs as root,
as the daemons' user."""

from __future__ import annotations

import os
import shutil
import signal
import socket
import subprocess
import time
from pathlib import Path
from typing import Dict, List, Optional

import netns_cluster as nc

NODE = "node1"
START_SECONDS = 60.0


def available() -> Optional[str]:
    """None when a SLURM cluster can be started here, else why not."""
    missing = [tool for tool in ("munged", "mungekey", "slurmctld", "slurmd", "sbatch", "srun",
                                 "nsenter") if shutil.which(tool) is None]
    if missing:
        return f"not installed: {', '.join(missing)} (Debian: slurm-wlm, munge, util-linux)"
    if not any(line.split()[1].startswith("/sys/fs/cgroup")
               for line in Path("/proc/mounts").read_text().splitlines()):
        # A bare chroot (of a fresh machine's test) has no /sys mounted.
        return "slurmd needs the cgroup file systems under /sys/fs/cgroup, which are not mounted"
    return nc.namespaces_available()


class Slurm:
    def __init__(self, directory: Path, cpus: int = 4) -> None:
        self.directory = Path(directory)
        self.cpus = cpus
        self.namespace = f"{nc.PREFIX}-{os.getpid()}-slurm{os.urandom(2).hex()}"
        self.processes: Dict[str, subprocess.Popen] = {}
        self.made_namespace = False
        self.conf = self.directory / "slurm.conf"
        self.env = dict(os.environ, SLURM_CONF=str(self.conf))

    def command(self, command: List[str]) -> List[str]:
        # nsenter, not ip netns exec: the latter mounts a /sys of its own,
        # without the cgroups that slurmd reads.
        return ["nsenter", f"--net=/run/netns/{self.namespace}"] + command

    def run(self, command: List[str], timeout: float = 60.0, check: bool = True
            ) -> subprocess.CompletedProcess:
        return subprocess.run(self.command(command), capture_output=True, text=True,
                              timeout=timeout, env=self.env, check=check)

    def start(self) -> "Slurm":
        try:
            nc.clean_stale()
            subprocess.run(["ip", "netns", "add", self.namespace], check=True, timeout=30)
            self.made_namespace = True
            subprocess.run(["ip", "-n", self.namespace, "link", "set", "lo", "up"], check=True,
                           timeout=30)
            # An address beside loopback's: the daemons look up where to
            # listen with AI_ADDRCONFIG, which finds nothing on loopback alone.
            for command in (["link", "add", "eth0", "type", "veth", "peer", "name", "eth1"],
                            ["addr", "add", "10.213.1.1/24", "dev", "eth0"],
                            ["link", "set", "eth0", "up"], ["link", "set", "eth1", "up"]):
                subprocess.run(["ip", "-n", self.namespace] + command, check=True, timeout=30)
            self._munge()
            self._configure()
            self._spawn("slurmctld", ["slurmctld", "-D", "-f", str(self.conf)])
            self._spawn("slurmd", ["slurmd", "-D", "-N", NODE, "-f", str(self.conf)])
            self._wait_idle()
        except BaseException:
            self.close()
            raise
        return self

    def _munge(self) -> None:
        munge = self.directory / "munge"
        munge.mkdir(mode=0o700)
        key = munge / "munge.key"
        subprocess.run(["mungekey", "--create", "--keyfile", str(key)], check=True,
                       capture_output=True, timeout=30)
        os.chmod(key, 0o600)
        self.munge_socket = munge / "munge.socket"
        self._spawn("munged", ["munged", "-F", "--force", f"--key-file={key}",
                               f"--socket={self.munge_socket}", f"--pid-file={munge / 'munged.pid'}",
                               f"--log-file={munge / 'munged.log'}",
                               f"--seed-file={munge / 'munged.seed'}"])
        self._wait(lambda: self.munge_socket.exists(), "munged")

    def _configure(self) -> None:
        d = self.directory
        for name in ("state", "spool"):
            (d / name).mkdir()
        self.conf.write_text(f"""\
ClusterName=corrkit
SlurmctldHost={socket.gethostname().split('.')[0]}(127.0.0.1)
MailProg=/bin/true
SlurmdParameters=config_overrides
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket={self.munge_socket}
StateSaveLocation={d / 'state'}
SlurmdSpoolDir={d / 'spool'}
SlurmctldPidFile={d / 'slurmctld.pid'}
SlurmdPidFile={d / 'slurmd.pid'}
SlurmctldLogFile={d / 'slurmctld.log'}
SlurmdLogFile={d / 'slurmd.log'}
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
MpiDefault=none
ReturnToService=2
SlurmctldTimeout=30
SlurmdTimeout=30
NodeName={NODE} NodeHostname=localhost NodeAddr=127.0.0.1 CPUs={self.cpus} State=UNKNOWN
PartitionName=debug Nodes=ALL Default=YES MaxTime=INFINITE State=UP
""")

    def _spawn(self, name: str, command: List[str]) -> None:
        log = open(self.directory / f"{name}.out", "ab")
        self.processes[name] = subprocess.Popen(self.command(command), stdout=log,
                                                stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                                env=self.env, start_new_session=True,
                                                preexec_fn=nc._die_with_parent)
        log.close()

    def _wait(self, ready, what: str, seconds: float = START_SECONDS) -> None:
        deadline = time.monotonic() + seconds
        while not ready():
            for name, process in self.processes.items():
                if process.poll() is not None:
                    raise RuntimeError(f"{name} stopped ({process.returncode}):\n{self.logs()}")
            if time.monotonic() > deadline:
                raise RuntimeError(f"{what} not ready within {seconds:.0f} s:\n{self.logs()}")
            time.sleep(0.1)

    def _wait_idle(self) -> None:
        def idle() -> bool:
            done = self.run(["sinfo", "-h", "-N", "-o", "%t"], check=False, timeout=20)
            return done.returncode == 0 and done.stdout.strip().startswith("idle")
        self._wait(idle, "the SLURM node")

    def logs(self) -> str:
        text = []
        for log in sorted(list(self.directory.glob("*.log")) + list(self.directory.glob("*.out"))
                          + list(self.directory.glob("munge/*.log"))):
            text.append(f"--- {log.name}\n" + log.read_text(errors="replace")[-1500:])
        return "\n".join(text)

    def close(self) -> None:
        # Jobs first (their steps run under slurmd), then the daemons.
        if "slurmctld" in self.processes and self.processes["slurmctld"].poll() is None:
            self.run(["scancel", "--full", "--quiet", "-u", "root"], check=False, timeout=20)
        for name in ("slurmd", "slurmctld", "munged"):
            process = self.processes.get(name)
            if process is None or process.poll() is not None:
                continue
            try:
                os.killpg(process.pid, signal.SIGTERM)
                process.wait(timeout=15)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait(timeout=15)
            except ProcessLookupError:
                pass
        if self.made_namespace:
            # Whatever a job left running inside goes with the namespace.
            pids = subprocess.run(["ip", "netns", "pids", self.namespace], capture_output=True,
                                  text=True, timeout=30).stdout.split()
            for pid in pids:
                try:
                    os.kill(int(pid), signal.SIGKILL)
                except ProcessLookupError:
                    pass
            subprocess.run(["ip", "netns", "del", self.namespace], timeout=30)
            self.made_namespace = False
