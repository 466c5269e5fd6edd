"""The inputs of a Dask call reach the cluster as one object each: a list
of event trains is one future that the tasks depend on, not one per train
(a thousand trains would be a thousand keys on the scheduler, each a
dependency of every task)."""

import numpy as np
import pytest

from corrkit import _distributed

distributed = pytest.importorskip("distributed")


def test_each_input_is_one_object_on_the_cluster():
    rng = np.random.default_rng(5)
    trains = [np.sort(rng.integers(0, 10**6, 50)) for _ in range(200)]
    channels = rng.standard_normal((3, 1000)).astype(np.float32)
    with distributed.Client(processes=False, n_workers=1, threads_per_worker=1,
                            dashboard_address=":0") as client:
        inputs = _distributed._Inputs(client, {"a": trains, "b": channels, "none": None})
        try:
            assert inputs.futures["none"] is None
            for name in ("a", "b"):
                assert isinstance(inputs.futures[name], distributed.Future), name
            keys = client.run_on_scheduler(lambda dask_scheduler: sorted(dask_scheduler.tasks))
            assert len(keys) == 2, keys
            stored = inputs.futures["a"].result(timeout=60)
            assert len(stored) == len(trains) and all(np.array_equal(x, y) for x, y in zip(stored, trains))
        finally:
            inputs.release()
