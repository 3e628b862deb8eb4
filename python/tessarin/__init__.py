"""Fixed-column files read into pandas, and converted, by the core of tessarin-convert.

Every option means what the command line's option of that name means (``fields`` is ``-f``,
``schema`` is ``-F``, ``encoding`` is ``--encoding``...), and every failure is a
``tessarin.Error`` whose message is the command line's; arguments that cannot be followed raise
``tessarin.ArgumentError``, which is also a ``ValueError``.

    >>> import tessarin
    >>> df = tessarin.read_fwf("people.txt", schema="layout.csv", trim=True)

The read functions count columns as pandas does, in characters of UTF-8 text; pass
``encoding="latin1", units="bytes"`` for the command line's own reading of bytes.
"""

import os
import warnings

import pandas

from . import _tessarin
from ._tessarin import ArgumentError, Error

__all__ = ["read_fwf", "read_range", "convert", "Error", "ArgumentError", "TessarinWarning"]


class TessarinWarning(UserWarning):
    """What the command line tells on standard error and goes on: a short last record, bytes
    after a Ctrl-Z that ended the input, a schema whose ends look exclusive."""


def _warn(texts):
    for text in texts:
        warnings.warn(text, TessarinWarning, stacklevel=3)


def _read_options(fields, schema, schema_base, encoding, units, encoding_errors, record_length,
                  record_format, skip_first, skip_last, ctrl_z, trim):
    return {
        "fields": fields,
        "schema": _path(schema) if schema is not None else None,
        "schema_base": None if schema_base is None else str(schema_base),
        "encoding": encoding,
        "units": units,
        "encoding_errors": encoding_errors,
        "record_length": record_length,
        "record_format": record_format,
        "skip_first": skip_first,
        "skip_last": skip_last,
        "ctrl_z": ctrl_z,
        "trim": bool(trim),
    }


def _path(path):
    return os.fsdecode(os.fspath(path))


def _source(path_or_bytes):
    if isinstance(path_or_bytes, (bytes, bytearray, memoryview)):
        return bytes(path_or_bytes)
    if hasattr(path_or_bytes, "read"):
        data = path_or_bytes.read()
        if not isinstance(data, (bytes, bytearray)):
            raise ArgumentError("a file object given to read_fwf must be opened in binary mode")
        return bytes(data)
    return _path(path_or_bytes)


def _frame(names, cells, given_names):
    columns = list(names)
    if given_names is not None:
        columns = list(given_names)
        if len(columns) != cells.shape[1]:
            raise ArgumentError(
                f"names= gives {len(columns)} names for {cells.shape[1]} fields")
    # dtype=object keeps every cell the string it is: no column is guessed to hold dates.
    return pandas.DataFrame(cells, columns=columns, dtype=object, copy=False)


def read_fwf(path_or_bytes, fields=None, schema=None, encoding="utf-8", units="chars",
             encoding_errors="strict", record_length=None, record_format=None, skip_first=0,
             skip_last=0, ctrl_z="end", trim=False, names=None, schema_base=None):
    """Reads a fixed-column file (a path, or its bytes) into a DataFrame of Python strings.

    One column per field, named from the schema or the definitions as written (``names``
    overrides them); one row per record. ``fields`` is a list of definitions ("1-5", "6-10",
    "11") or one text of them separated by commas; ``schema`` a field file: a list, or a CSV
    schema with the columns column, start and length.
    """
    options = _read_options(fields, schema, schema_base, encoding, units, encoding_errors,
                            record_length, record_format, skip_first, skip_last, ctrl_z, trim)
    row_names, cells, told = _tessarin.read_rows(_source(path_or_bytes), 0, None, options)
    _warn(told)
    return _frame(row_names, cells, names)


def read_range(path, start, end, fields=None, schema=None, encoding="utf-8", units="chars",
               encoding_errors="strict", record_length=None, record_format=None, skip_first=0,
               skip_last=0, ctrl_z="end", trim=False, names=None, schema_base=None):
    """The records whose first byte lies at an offset in [start, end), as read_fwf gives them.

    Ranges that cover a file give every record exactly once, in order. With ``record_length``
    the offsets are rounded up to records' starts; ``skip_first`` and ``skip_last`` leave out
    records of the whole file, not of each range. Variable records (``record_format``) can only
    be read whole, and a Ctrl-Z ends the whole file, so a range of lines other than the whole
    file needs ``ctrl_z="data"``.
    """
    options = _read_options(fields, schema, schema_base, encoding, units, encoding_errors,
                            record_length, record_format, skip_first, skip_last, ctrl_z, trim)
    row_names, cells, told = _tessarin.read_rows(_source(path), int(start),
                                                 None if end is None else int(end), options)
    _warn(told)
    return _frame(row_names, cells, names)


def convert(inputs, output, fields=None, schema=None, schema_base=None, format=None,
            delimiter=None, quote=None, trim=False, header=False, eol=None, bom=False,
            encoding=None, units=None, encoding_errors=None, record_length=None,
            record_format=None, skip_first=0, skip_last=0, ctrl_z="end", jobs=None):
    """Converts the inputs into OUTPUT as tessarin-convert does with the same options.

    ``jobs`` is --jobs: the threads that convert a regular file's chunks (None chooses as the
    command line does); the output is the same bytes for every number.

    ``delimiter`` is "\\t" (-t, the default), "," (-c) or another byte (--delimiter); the
    defaults are the command line's: bytes as they are, columns counted in bytes. An existing
    OUTPUT is replaced only once the conversion has succeeded; "-" is standard input or output.
    Gives the number of sequences written as U+FFFD.
    """
    if isinstance(inputs, (str, bytes, os.PathLike)):
        inputs = [inputs]
    options = _read_options(fields, schema, schema_base, encoding, units, encoding_errors,
                            record_length, record_format, skip_first, skip_last, ctrl_z, trim)
    options.update({"format": format, "delimiter": delimiter, "quote": quote,
                    "header": bool(header), "eol": eol, "bom": bool(bom), "jobs": jobs})
    replaced, told = _tessarin.convert([_path(p) for p in inputs], _path(output), options)
    _warn(told)
    return replaced


def __getattr__(name):
    # tessarin.dask is imported on first use: dask is needed only by those who use it.
    if name == "dask":
        import importlib
        return importlib.import_module(".dask", __name__)
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
