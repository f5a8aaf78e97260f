"""Where a sweep's runs run: a Dask cluster reached or started, checked, and the runs sent to
it (or run in this process), stopped between frames when the sweep is asked to stop.

Nothing is uploaded to a cluster: its workers import this package from their own Python,
where it is installed beside the module (or on their PYTHONPATH), or the sweep is refused.
"""
import collections
import contextlib
import json
import logging
import multiprocessing.resource_tracker
import os
import re
import shlex
import signal
import site
import sys
import time
import uuid

from dask.distributed import Client, Event, LocalCluster, as_completed

import kavri
from kavri.sweep.plan import where_from
from kavri.sweep.task import (CANCELLED, RunCancelled, now_and_then, run_on_worker, run_one,
                              usable_cores)

# What every worker imports to run a sweep: the module, the runs' own code in this package,
# and what that imports.
NEEDED_MODULES = ("_cloth_sdk_core", "kavri.sweep.task", "kavri.pictures", "numpy",
                  "matplotlib")
# How long the runs going when the sweep is stopped get to say they stopped (each checks
# several times a second), so that the sweep's files stop changing before it exits.
STOP_WAIT_SECONDS = 20.0
POLL_SECONDS = 0.05
# host:port, [IPv6]:port or a name Dask resolves, without a protocol
BARE_ADDRESS = re.compile(r"(\[[0-9A-Fa-f:.]+\]|[A-Za-z0-9_.-]+):\d+")


class ClusterError(Exception):
    """The cluster asked for cannot be used: not reached, no workers, no scheduler file."""


class WorkersLackModules(Exception):
    """Workers that cannot import what the runs need; the message says how to start them."""


class StopRequest:
    """Ctrl-C as a sweep reads it, installed as the SIGINT handler: the first asks every
    run to stop, a second stops waiting for runs on a cluster to say they stopped. While
    `interruptible`, one Ctrl-C also raises KeyboardInterrupt, to cut short work of this
    process alone (drawing)."""

    def __init__(self):
        self.count = 0
        self.interruptible = False

    def __call__(self, signum, frame):
        self.count += 1
        if self.interruptible:
            self.interruptible = False
            raise KeyboardInterrupt

    def asked(self):
        return self.count > 0


# --- Reaching a cluster -------------------------------------------------------------------


def scheduler_address(value):
    """The scheduler address that --scheduler names: itself, or what its scheduler file holds."""
    if os.path.exists(value):
        try:
            with open(value, encoding="utf-8") as f:
                address = json.load(f).get("address")
        except (OSError, ValueError, AttributeError) as e:
            raise ClusterError(f"scheduler file {value} cannot be read{where_from(value)}: "
                               f"{e or type(e).__name__}") from None
        if not isinstance(address, str) or not address:
            raise ClusterError(f"scheduler file {value} holds no scheduler address"
                               f"{where_from(value)}")
        return address
    if "://" in value or BARE_ADDRESS.fullmatch(value):
        return value
    raise ClusterError(f"scheduler file {value} not found{where_from(value)}, and it is not "
                       "a scheduler address (such as tcp://host:8786)")


def connect(value, timeout):
    """A client of the scheduler --scheduler names, with at least one worker, within
    `timeout` seconds; ClusterError naming the address otherwise."""
    address = scheduler_address(value)
    shown = address if address == value else f"{address} (from the scheduler file {value})"
    start = time.monotonic()
    try:
        client = Client(address, timeout=timeout)
    except (OSError, ValueError, TypeError) as e:
        raise ClusterError(f"no scheduler reached at {shown}: {e}") from None
    try:
        client.wait_for_workers(1, timeout=max(0.1, timeout - (time.monotonic() - start)))
    except (OSError, TimeoutError):
        client.close()
        raise ClusterError(f"the scheduler at {shown} has no workers: none joined within "
                           f"{timeout:g} s") from None
    except BaseException:
        client.close()
        raise
    return client


def worker_command(value):
    """How to start a worker of this cluster, bound to this machine, with this Python, which
    has the module and this package (found where this process finds them)."""
    folder = os.path.dirname(os.path.dirname(os.path.abspath(kavri.__file__)))
    installed = {os.path.abspath(p) for p in site.getsitepackages() + [site.getusersitepackages()]}
    prefix = "" if folder in installed else f"PYTHONPATH={shlex.quote(folder)} "
    target = (f"--scheduler-file {shlex.quote(os.path.abspath(value))}" if os.path.exists(value)
              else shlex.quote(value))
    return (f"{prefix}{shlex.quote(sys.executable)} -m distributed.cli.dask_worker {target} "
            "--nthreads 1 --host 127.0.0.1 --dashboard-address 127.0.0.1:0")


def check_workers(client, value):
    """Raises WorkersLackModules naming every worker that cannot import NEEDED_MODULES."""
    # The builtin exec travels by name, so a worker without the example modules, or without
    # anything of ours, still answers.
    answers = client.run(exec, "import " + ", ".join(NEEDED_MODULES), on_error="return")
    lacking = {worker: answer for worker, answer in sorted(answers.items())
               if isinstance(answer, BaseException)}
    if lacking:
        lines = [f"  {worker}: {type(error).__name__}: {error}"
                 for worker, error in lacking.items()]
        raise WorkersLackModules(
            f"{len(lacking)} of {len(answers)} workers cannot import what the runs need "
            f"({', '.join(NEEDED_MODULES)}):\n" + "\n".join(lines) +
            "\nStart the workers with a Python that has them, as this one does:\n  " +
            worker_command(value))


def local_cluster(workers):
    """A cluster of worker processes on this machine, one run at a time each."""
    # The terminal's Ctrl-C goes to the workers too, but this process alone answers it: it
    # stops the runs and closes the workers in order. So the threads that start workers,
    # and the workers, begin with Ctrl-C blocked and keep it so; here it waits until the
    # cluster is up. Python's resource tracker unblocks Ctrl-C in the thread that first
    # needs it: started now, it is not started in a thread of Dask's.
    multiprocessing.resource_tracker.ensure_running()
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGINT})
    try:
        # Everything on this machine only: no dashboard, and the small web services of
        # the scheduler and the workers on free ports (not 8787, which another cluster
        # may hold).
        return LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                            host="127.0.0.1", dashboard_address=None,
                            worker_dashboard_address="127.0.0.1:0",
                            scheduler_kwargs={"dashboard_address": "127.0.0.1:0"},
                            silence_logs=logging.CRITICAL)
    finally:
        signal.pthread_sigmask(signal.SIG_UNBLOCK, {signal.SIGINT})


# --- Running them -------------------------------------------------------------------------


def thread_shares(client):
    """Solver threads per worker: its machine's cores over the task slots on that machine."""
    workers = client.scheduler_info()["workers"]
    cores = client.run(usable_cores)
    slots: collections.Counter[str] = collections.Counter()
    for info in workers.values():
        slots[info["host"]] += info["nthreads"]
    return {address: max(1, cores[address] // max(1, slots[info["host"]]))
            for address, info in workers.items() if address in cores}


def failure(error):
    text = f"{type(error).__name__}: {error}".strip()
    return {"error": " ".join(text.split())}  # one line in the table and the progress


def run_sweep(runs, frames, client=None, threads=None, on_result=None, stop=None,
              on_frame=None):
    """Runs every prepared run (run.dir set) on the client's cluster, or in this process
    when client is None, and returns {run name: figures, {"error": text} or CANCELLED},
    calling on_result(run, result) as each finishes and on_frame(run name, frames done)
    now and then while it goes (from another thread when the run is on a cluster).

    stop: a StopRequest. Once asked, runs not begun do not begin and runs going stop
    between two frames, each removing its partial archive and answering CANCELLED. A run
    on a cluster that has not answered within STOP_WAIT_SECONDS of the request (or by a
    second request) is left out of the result: it may still be writing.
    threads: solver threads of every run on the cluster; None gives each worker its share.
    """
    results = {}
    asked = stop.asked if stop is not None else None

    def finished(run, result):
        results[run.name] = result
        if on_result is not None:
            on_result(run, result)

    if client is None:
        for run in runs:
            told = None
            if on_frame is not None:
                told = now_and_then(lambda frame, name=run.name: on_frame(name, frame), frames)
            try:
                result = run_one(run.dir, frames, should_stop=asked, on_frame=told)
            except RunCancelled:
                result = CANCELLED
            except Exception as error:  # noqa: BLE001 - a failed run is a row, not an end
                result = failure(error)
            finished(run, result)
        return results

    shares = thread_shares(client) if threads is None else {}
    sweep_id = uuid.uuid4().hex
    # Set once, on the scheduler, for this sweep alone: every run reads it between frames.
    stop_event = Event(f"kavri-sweep-stop-{sweep_id}", client=client)
    topic = None
    if on_frame is not None:
        topic = f"kavri-sweep-progress-{sweep_id}"
        client.subscribe_topic(topic, lambda event: on_frame(*event[1]))
    futures = {client.submit(run_on_worker, run.dir, frames, shares, threads, stop_event.name,
                             None if topic is None else (topic, run.name), pure=False,
                             key=f"kavri-sweep-{run.name}-{uuid.uuid4().hex[:8]}"):
               run for run in runs}
    waiting = as_completed(futures)
    deadline = None
    try:
        while not waiting.is_empty():
            if deadline is None and stop is not None and stop.asked():
                stop_event.set()
                deadline = time.monotonic() + STOP_WAIT_SECONDS
                # Runs no worker holds yet will not run: the scheduler forgets them.
                held = {key for keys in client.processing().values() for key in keys}
                unsent = [f for f in futures if f.key not in held and not f.done()]
                client.cancel(unsent)
            if deadline is not None and (time.monotonic() > deadline or stop.count > 1):
                break
            ready = waiting.next_batch(block=False)
            if not ready:
                time.sleep(POLL_SECONDS)
            for future in ready:
                if future.cancelled():
                    result = CANCELLED
                else:
                    try:
                        result = future.result()
                    except Exception as error:  # noqa: BLE001 - a failed run is a row
                        result = failure(error)
                finished(futures[future], result)
                future.release()
    except BaseException:
        # Whatever ended the wait, nothing of this sweep goes on (if the scheduler hears).
        with contextlib.suppress(Exception):
            stop_event.set()
        raise
    finally:
        if topic is not None:
            with contextlib.suppress(Exception):
                client.unsubscribe_topic(topic)
    return results
