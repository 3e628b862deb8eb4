"""tessarin.dask.read_fwf: a Dask DataFrame whose partitions are ranges of the files.

Each partition is tessarin.read_range over one block of one file, so the partitions together
hold every record once, in order, as tessarin.read_fwf would read each file. Every partition's
index counts from 0, as its own read_fwf would.
"""

import glob
import os

import dask
import dask.dataframe
import dask.utils

import tessarin

__all__ = ["read_fwf"]

_CTRL_Z = b"\x1a"
_SCAN_BLOCK = 16 << 20


def _files(paths):
    if isinstance(paths, (str, bytes, os.PathLike)):
        paths = [paths]
    found = []
    for path in paths:
        path = os.fsdecode(os.fspath(path))
        matches = sorted(glob.glob(path)) if glob.has_magic(path) else [path]
        if not matches:
            raise tessarin.ArgumentError(f"{path}: no file matches")
        found.extend(matches)
    return found


def _holds_ctrl_z(path):
    with open(path, "rb") as f:
        while True:
            block = f.read(_SCAN_BLOCK)
            if not block:
                return False
            if _CTRL_Z in block:
                return True


def _ranges(path, blocksize, ctrl_z, options):
    """The ranges of one file, and the ctrl_z each is read with."""
    size = os.path.getsize(path)
    # Where a variable record starts is known only from the file's start.
    if blocksize is None or size <= blocksize or options.get("record_format") is not None:
        return [(0, None, ctrl_z)]
    # A Ctrl-Z ends the whole file of lines: a file holding one is read whole. One without any
    # reads the same with ctrl_z="data", which lets it be split.
    if ctrl_z == "end" and options.get("record_length") is None:
        if _holds_ctrl_z(path):
            return [(0, None, ctrl_z)]
        ctrl_z = "data"
    return [(start, min(start + blocksize, size), ctrl_z) for start in range(0, size, blocksize)]


def _part(path, start, end, ctrl_z, options):
    return tessarin.read_range(path, start, end, ctrl_z=ctrl_z, **options)


def read_fwf(paths, blocksize="64MiB", ctrl_z="end", **options):
    """A Dask DataFrame of the records of the files (paths, or glob patterns), in order.

    ``blocksize`` (bytes, or a text such as "64MiB"; None for one partition a file) sets the
    ranges (of fixed-length records, rounded to them); every other option is
    tessarin.read_fwf's, and records skipped are those of each whole file. Variable records are
    read one file a partition. With ``ctrl_z="end"`` (the default) each file of lines is first
    scanned for a Ctrl-Z, which ends it and keeps it whole in one partition; ``ctrl_z="data"``
    saves that scan.
    """
    if isinstance(blocksize, str):
        blocksize = dask.utils.parse_bytes(blocksize)
    if blocksize is not None and blocksize <= 0:
        raise tessarin.ArgumentError("blocksize must be a positive number of bytes")
    files = _files(paths)
    if not files:
        raise tessarin.ArgumentError("no input file given")
    # No record: the columns and their names, from the options alone.
    meta = tessarin.read_fwf(b"", ctrl_z=ctrl_z, **options)
    parts = []
    for path in files:
        for start, end, part_ctrl_z in _ranges(path, blocksize, ctrl_z, options):
            parts.append(dask.delayed(_part)(path, start, end, part_ctrl_z, options))
    return dask.dataframe.from_delayed(parts, meta=meta, verify_meta=False)
