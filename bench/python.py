#!/usr/bin/python3
"""tessarin.read_fwf against pandas.read_fwf, and read_range over two partitions on two cores
against one plain read, on the bench's file (20 MB, BENCH_MB), narrow and wide.

    bench/python.py [BUILD_DIR]     (default: build; the data goes to bench/data or BENCH_DIR)

Both readers give a DataFrame of Python strings, timed in this one process with the frame's
building included, the best of BENCH_REPEATS runs, and the values are checked equal: pandas is
given the same colspecs and what equal values need, header=None, dtype=str (no number is
parsed), keep_default_na=False (a blank piece is "", not NaN) and delimiter=" " (blanks trimmed
from both ends, as tessarin.read_fwf's trim=True does). The two partitions are read in two
worker processes, one each; it prints the processors it may use and the load, and
`taskset -c 0,1 bench/python.py` gives it two.
"""

import gc
import multiprocessing
import os
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
sys.path.insert(0, os.path.join(BUILD, "python"))

import pandas  # noqa: E402

import tessarin  # noqa: E402

MEGABYTES = int(os.environ.get("BENCH_MB", "20"))
REPEATS = int(os.environ.get("BENCH_REPEATS", "3"))
DATA = os.environ.get("BENCH_DIR", os.path.join(ROOT, "bench", "data"))

NARROW = ["1-5", "6-10", "11", "12-15"]
WIDE = [f"{i * 5 + 1}-{i * 5 + 5}" for i in range(20)]


def colspecs(fields):
    column_ranges = []
    for field in fields:
        first, _, last = field.partition("-")
        column_ranges.append((int(first) - 1, int(last or first)))
    return column_ranges


def best(run, prepare=None):
    """The best wall-clock seconds and the best CPU seconds (this process's, the kernel's work
    for it included) of REPEATS runs, and what the last one gave."""
    walls, cpus = [], []
    result = None
    for _ in range(REPEATS):
        result = None  # the last frame is freed before the next run, not during it
        if prepare:
            prepare()
        gc.collect()
        start, start_cpu = time.perf_counter(), time.process_time()
        result = run()
        walls.append(time.perf_counter() - start)
        cpus.append(time.process_time() - start_cpu)
    return min(walls), min(cpus), result


def read_pandas(path, fields):
    return pandas.read_fwf(path, colspecs=colspecs(fields), header=None, dtype=str,
                           keep_default_na=False, delimiter=" ")


_part = None  # a worker's partition


def read_part(path, start, end, fields):
    # The partition stays where it was read, as a Dask worker keeps it: only its size returns,
    # and it is freed before the next run, as the one read's frame is.
    global _part
    _part = tessarin.read_range(path, start, end, fields=fields, ctrl_z="data", trim=True)
    return len(_part)


def free_part():
    global _part
    _part = None
    gc.collect()


def main():
    os.makedirs(DATA, exist_ok=True)
    path = os.path.join(DATA, f"fixed-{MEGABYTES}mb.txt")
    if not os.path.exists(path) or os.path.getsize(path) == 0:
        subprocess.run([os.path.join(BUILD, "bench", "tessarin-bench-gen"), path,
                        str(MEGABYTES)], check=True)
    size = os.path.getsize(path)
    with open(path, "rb") as f:
        f.read()  # every reader then reads from the page cache
    print(f"{size / 1e6:.0f} MB ({path}), best of {REPEATS}, one process, frames built; "
          f"{len(os.sched_getaffinity(0))} processors, load {os.getloadavg()[0]:.2f}")
    print(f"  {'fields':8} {'tessarin s':>11} {'pandas s':>9} {'ratio':>6} {'CPU ratio':>9}  "
          f"{'2 ranges s':>11} {'ratio':>6}")
    # One worker process a partition, each up before the timing.
    workers = [multiprocessing.get_context("fork").Pool(1) for _ in range(2)]
    for worker in workers:
        worker.apply(read_part, (path, 0, 0, NARROW))

    def read_halves(halves):
        started = [w.apply_async(read_part, half) for w, half in zip(workers, halves)]
        return [part.get() for part in started]

    def free_halves():
        for worker in workers:
            worker.apply(free_part)

    for name, fields in (("narrow", NARROW), ("wide", WIDE)):
        t_tessarin, cpu_tessarin, ours = best(
            lambda: tessarin.read_fwf(path, fields=fields, trim=True))
        t_pandas, cpu_pandas, theirs = best(lambda: read_pandas(path, fields))
        if ours.values.tolist() != theirs.values.tolist():
            sys.exit(f"{name}: tessarin.read_fwf and pandas.read_fwf give different values")
        halves = [(path, 0, size // 2, fields), (path, size // 2, size, fields)]
        t_ranges, _, counts = best(lambda: read_halves(halves), free_halves)
        if sum(counts) != len(ours):
            sys.exit(f"{name}: the two ranges give {sum(counts)} records, not {len(ours)}")
        print(f"  {name:8} {t_tessarin:11.3f} {t_pandas:9.3f} {t_pandas / t_tessarin:6.1f} "
              f"{cpu_pandas / cpu_tessarin:9.1f}  {t_ranges:11.3f} {t_tessarin / t_ranges:6.2f}")
    free_halves()
    for worker in workers:
        worker.close()
    print(f"load {os.getloadavg()[0]:.2f}; ratio: pandas.read_fwf's wall-clock time over"
          " tessarin.read_fwf's (CPU ratio: their CPU times); 2 ranges: read_range over the two"
          " halves in two processes, against one tessarin.read_fwf of the whole file")


if __name__ == "__main__":
    main()
