"""Ctrl-C during a long call: KeyboardInterrupt within a second, the worker
threads gone, and the next call unaffected."""

import os
import signal
import threading
import time

import numpy as np
import pytest

import corrkit


def task_count():
    return len(os.listdir("/proc/self/task"))


@pytest.mark.skipif(not os.path.isdir("/proc/self/task"), reason="needs /proc")
def test_sigint_stops_a_long_call_within_a_second():
    # 256 pairs of 10^6 samples at 401 lags: tens of seconds on two threads.
    x = np.random.default_rng(0).standard_normal((16, 1_000_000)).astype(np.float32)
    before = task_count()
    sent = []

    def interrupt():
        sent.append(time.monotonic())
        os.kill(os.getpid(), signal.SIGINT)

    timer = threading.Timer(0.5, interrupt)
    timer.start()
    with pytest.raises(KeyboardInterrupt):
        corrkit.scaled(x, segment=50, window=200, trials=20000, threads=2)
    stopped = time.monotonic()
    timer.join()
    assert sent and stopped - sent[0] < 1.0
    assert task_count() == before
    small = corrkit.scaled(x[:2, :4000], segment=50, window=20, trials=2000)
    assert np.isfinite(small.r).all()
