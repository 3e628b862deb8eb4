"""tessarin.read_fwf and read_range against pandas' read_fwf, the command line and each other."""

import csv
import io
import os
import signal
import unittest

import pandas

import support
import tessarin


def pandas_rows(data, fields, encoding, trim):
    """pandas' reading of the same columns: no blank trimmed unless asked (a filler byte found
    nowhere), no value taken as missing, blank lines kept, quotes as data."""
    column_ranges = []
    for field in fields:
        first, _, last = field.partition("-")
        column_ranges.append((int(first) - 1, int(last or first)))
    frame = pandas.read_fwf(io.BytesIO(data), colspecs=column_ranges, header=None, dtype=str,
                            encoding=encoding, delimiter=" " if trim else "\x01",
                            keep_default_na=False, na_filter=False, skip_blank_lines=False,
                            quoting=csv.QUOTE_NONE)
    return frame.values.tolist()


def rows(frame):
    return frame.values.tolist()


class AgainstPandas(unittest.TestCase):
    # name, records, line end, fields, encoding, trim
    CASES = [
        ("ascii, CR LF, untrimmed", support.fixed_records(500, 1), "\r\n",
         ["1-5", "6-10", "11", "12-15", "16-27"], "utf-8", False),
        ("ascii, LF, trimmed", support.fixed_records(500, 2), "\n",
         ["1-5", "6-10", "11", "12-15", "16-27"], "utf-8", True),
        ("UTF-8 counted in characters", support.fixed_records(500, 3, accented=True), "\n",
         ["1-5", "6-10", "11", "12-15", "16-27"], "utf-8", False),
        ("Latin-1, fields out of order and overlapping",
         support.fixed_records(500, 4, alphabet="abc é", widths=(20,)), "\r\n",
         ["11-20", "1-5", "3-12", "20"], "latin1", True),
        ("fields past short records", ["12345678", "12", "", "1234567890123"], "\n",
         ["1-3", "5-9", "12-14"], "utf-8", False),
    ]

    def test_cases(self):
        for name, records, end, fields, encoding, trim in self.CASES:
            with self.subTest(name):
                data = "".join(r + end for r in records).encode(encoding)
                got = tessarin.read_fwf(data, fields=fields, encoding=encoding, trim=trim)
                self.assertEqual(list(got.columns), fields)
                self.assertEqual(rows(got), pandas_rows(data, fields, encoding, trim))
                self.assertTrue(all(type(v) is str for row in rows(got) for v in row))


class RepeatedValues(unittest.TestCase):
    """Values that repeat are shared, never mistaken for others of the same bytes but another
    length, or the same start: against Python's own slicing."""

    def test_near_values_stay_apart(self):
        import random
        rng = random.Random(21)
        lines = ["".join(rng.choice("a\x00 b") for _ in range(rng.randint(0, 40)))
                 for _ in range(20000)]
        fields = ["1-2", "3-9", "10-17", "18-33", "34-40"]
        spans = [(0, 2), (2, 9), (9, 17), (17, 33), (33, 40)]
        data = "".join(line + "\n" for line in lines).encode()
        for trim in (False, True):
            with self.subTest(trim=trim):
                expected = [[line[a:b].strip(" ") if trim else line[a:b] for a, b in spans]
                            for line in lines]
                got = tessarin.read_fwf(data, fields=fields, trim=trim)
                self.assertEqual(rows(got), expected)


class LargeReads(unittest.TestCase):
    """Reads of many megabytes of strings: their cells stay whole however the frames around
    them are freed, and a freed frame's memory is given back."""

    FIELDS = ["1-7", "8-8", "9-20", "21-40"]
    SPANS = [(0, 7), (7, 8), (8, 20), (20, 40)]

    @staticmethod
    def lines(seed, count, width=40, letters="ab0z é"):
        import random
        letters = letters.encode("latin1")
        table = bytes(letters[i % len(letters)] for i in range(256))
        text = random.Random(seed).randbytes(count * width).translate(table).decode("latin1")
        return [text[i:i + width] for i in range(0, len(text), width)]

    def expected(self, lines):
        return [[line[a:b] for a, b in self.SPANS] for line in lines]

    def read(self, lines):
        return tessarin.read_fwf("".join(line + "\n" for line in lines).encode(),
                                 fields=self.FIELDS)

    def test_cells_outlive_the_frames_read_and_freed_around_them(self):
        first_lines, second_lines, third_lines = (self.lines(s, 200_000) for s in (1, 2, 3))
        first = self.read(first_lines)
        second = self.read(second_lines)
        del first
        third = self.read(third_lines)
        import gc
        gc.collect()
        self.assertEqual(rows(second), self.expected(second_lines))
        self.assertEqual(rows(third), self.expected(third_lines))

    def test_a_cell_kept_alone_outlives_its_frame(self):
        lines = self.lines(4, 200_000)
        frame = self.read(lines)
        kept = [frame.iat[i, 2] for i in range(0, 200_000, 997)]
        del frame
        import gc
        gc.collect()
        again = self.read(self.lines(5, 200_000))
        self.assertEqual(kept, [lines[i][8:20] for i in range(0, 200_000, 997)])
        self.assertEqual(len(again), 200_000)

    def test_large_ranges_give_the_records_of_the_whole_file(self):
        import tempfile
        lines = self.lines(7, 300_000)
        expected = self.expected(lines)
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "in.txt")
            with open(path, "wb") as f:
                f.write("".join(line + "\n" for line in lines).encode())
            size = os.path.getsize(path)  # over 12 MB: each part is large from its start
            for parts in (1, 2, 3):
                with self.subTest(parts=parts):
                    bounds = [size * i // parts for i in range(parts + 1)]
                    frames = [tessarin.read_range(path, start, end, fields=self.FIELDS,
                                                  ctrl_z="data")
                              for start, end in zip(bounds, bounds[1:])]
                    self.assertEqual([row for frame in frames for row in rows(frame)],
                                     expected)

    def test_the_memory_of_freed_frames_is_given_back(self):
        def resident_bytes():
            with open("/proc/self/statm") as f:
                return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")

        data = "".join(line + "\n" for line in self.lines(6, 100_000, 400, "ab0z ")).encode()
        # Values of 20 characters, seldom the same: 2 million strings, over 140 MB.
        fields = [f"{i * 20 + 1}-{i * 20 + 20}" for i in range(20)]
        frame = tessarin.read_fwf(data, fields=fields)
        del frame
        after_one = resident_bytes()
        for _ in range(3):
            frame = tessarin.read_fwf(data, fields=fields)
            del frame
        self.assertLess(resident_bytes() - after_one, 32 << 20)


def rdw(record):
    """A variable record behind its record descriptor word: its length with the word's four
    bytes, big-endian, then two zero bytes."""
    return (len(record) + 4).to_bytes(2, "big") + b"\0\0" + record


VARIABLE = rdw(b"abcdefghij") + rdw(b"") + rdw(b"k\nl\r") + rdw(b"mnopqrstuvwxyz")


class AgainstTheCommandLine(support.TempDirTest):
    """The cells are what tessarin-convert writes as standard CSV with the same options."""

    # name, bytes, read_fwf options, command line options
    CASES = [
        ("latin1 bytes, the command line's reading", "Zürich  12\r\nMalmö    3\r\n".encode("latin1"),
         dict(fields="1-8,9-10", encoding="latin1", units="bytes"),
         ["-f", "1-8,9-10", "--encoding=latin1"]),
        ("cp1252 in characters, trimmed", "€uro  x\nŒuvre y\n".encode("cp1252"),
         dict(fields="1-6,7", encoding="cp1252", units="chars", trim=True),
         ["-f", "1-6,7", "--encoding=cp1252", "--units=chars", "--trim"]),
        ("EBCDIC lines", "ABC  12\nDEF  34\n".encode("cp037").replace(b"\x25", b"\x15"),
         dict(fields="1-3,6-7", encoding="ibm037", units="bytes"),
         ["-f", "1-3,6-7", "--encoding=ibm037"]),
        ("invalid UTF-8 replaced", b"ab\xffcd\n\xe2\x82xyz\n",
         dict(fields="1-3,4-5", encoding_errors="replace"),
         ["-f", "1-3,4-5", "--units=chars", "--encoding-errors=replace"]),
        ("a Ctrl-Z ends the input", b"aaa\nbbb\x1accc\nddd\n", dict(fields="1-3"),
         ["-f", "1-3", "--units=chars"]),
        ("a byte order mark is no column", b"\xef\xbb\xbfabc\nxyz\n", dict(fields="1-2"),
         ["-f", "1-2", "--units=chars"]),
        ("a Ctrl-Z as data", b"aaa\nb\x1ab\nccc\n", dict(fields="1-3", ctrl_z="data"),
         ["-f", "1-3", "--units=chars", "--ctrl-z=data"]),
        ("fixed-length records, CR and LF as data", b"ab\r\nc" b"12345" b"xyz",
         dict(fields="1-2,3-5", record_length=5),
         ["-f", "1-2,3-5", "--units=chars", "--record-length=5"]),
        ("header and trailer records skipped", b"HDR\n1\n2\n3\nTRL1\nTRL2\n",
         dict(fields="1-4", skip_first=1, skip_last=2),
         ["-f", "1-4", "--units=chars", "--skip-first=1", "--skip-last=2"]),
        ("variable records", VARIABLE, dict(fields="1-3,4-9", record_format="v"),
         ["-f", "1-3,4-9", "--units=chars", "--record-format=v"]),
        ("fixed-length EBCDIC records skipped at both ends",
         "HEAD0ABCDEFGHIJTAIL0".encode("cp037"),
         dict(fields="1-2,3-5", encoding="ibm037", units="bytes", record_length=5, skip_first=1,
              skip_last=1),
         ["-f", "1-2,3-5", "--encoding=ibm037", "--record-length=5", "--skip-first=1",
          "--skip-last=1"]),
    ]

    def test_cases(self):
        import warnings
        for name, data, options, args in self.CASES:
            with self.subTest(name), warnings.catch_warnings():
                warnings.simplefilter("ignore", tessarin.TessarinWarning)
                path = self.write("in.txt", data)
                frame = tessarin.read_fwf(path, **options)
                status, out, err = support.run_convert(
                    [*args, "--quote=rfc4180", "-c", "--eol=lf", path])
                self.assertEqual(status, 0, err)
                expected = list(csv.reader(io.StringIO(out.decode("utf-8"), newline="")))
                # An empty line stands for one empty piece ("") in standard CSV.
                self.assertEqual(rows(frame), expected)
                self.assertEqual(rows(tessarin.read_fwf(data, **options)), expected)

    def test_schema_names_the_columns(self):
        schema = self.write("layout.csv", b"column,start,length\nid,1,3\nname,4,5\n")
        frame = tessarin.read_fwf(b"001Alice\n002Bob  \n", schema=schema, trim=True)
        self.assertEqual(list(frame.columns), ["id", "name"])
        self.assertEqual(rows(frame), [["001", "Alice"], ["002", "Bob"]])
        renamed = tessarin.read_fwf(b"001Alice\n", schema=schema, names=["a", "b"])
        self.assertEqual(list(renamed.columns), ["a", "b"])

    def test_a_file_object_in_binary_mode(self):
        frame = tessarin.read_fwf(io.BytesIO(b"abc\n"), fields="1-2")
        self.assertEqual(rows(frame), [["ab"]])

    def test_a_named_pipe_is_read_whole(self):
        import subprocess
        fifo = os.path.join(self.dir, "fifo")
        os.mkfifo(fifo)
        source = self.write("in.txt", b"abc\ndef\n" * 50000)
        writer = subprocess.Popen(["sh", "-c", 'cat "$1" > "$2"', "sh", source, fifo])
        try:
            frame = tessarin.read_fwf(fifo, fields="1-2")
        finally:
            writer.wait()
        self.assertEqual(rows(frame), [["ab"], ["de"]] * 50000)

    def test_no_record_gives_the_columns(self):
        frame = tessarin.read_fwf(b"", fields="1-2,3")
        self.assertEqual(list(frame.columns), ["1-2", "3"])
        self.assertEqual(len(frame), 0)


class Errors(support.TempDirTest):
    """Every failure says what the command line says for the same options."""

    def test_refusals_are_value_errors_with_the_command_lines_text(self):
        schema = self.write("bad.csv", b"column,start,length\nid,x,3\n")
        # name, read_fwf options, the command line's options
        cases = [
            ("no field list", {}, []),
            ("both field lists", dict(fields="1-2", schema=schema), ["-f", "1-2", "-F", schema]),
            ("a bad field", dict(fields="1-2,7-3"), ["-f", "1-2,7-3"]),
            ("a bad schema row", dict(schema=schema), ["-F", schema]),
            ("an unknown character set", dict(fields="1", encoding="no-such-set"),
             ["-f", "1", "--encoding=no-such-set"]),
            ("a set that is refused", dict(fields="1", encoding="utf-16"),
             ["-f", "1", "--encoding=utf-16"]),
            ("bad units", dict(fields="1", units="bits"), ["-f", "1", "--units=bits"]),
            ("bad errors", dict(fields="1", encoding_errors="ignore"),
             ["-f", "1", "--encoding-errors=ignore"]),
            ("schema base without a schema", dict(fields="1", schema_base=0),
             ["-f", "1", "--schema-base=0"]),
            ("no record length", dict(fields="1", record_length=0),
             ["-f", "1", "--record-length=0"]),
            ("a record length past the largest", dict(fields="1", record_length=2**31),
             ["-f", "1", "--record-length=2147483648"]),
            ("a record length that is no number", dict(fields="1", record_length="80"),
             ["-f", "1", "--record-length=80x"]),
            ("a negative count of records", dict(fields="1", skip_first=-1),
             ["-f", "1", "--skip-first=-1"]),
            ("both record options", dict(fields="1", record_length=5, record_format="v"),
             ["-f", "1", "--record-length=5", "--record-format=v"]),
            ("an unknown record format", dict(fields="1", record_format="u"),
             ["-f", "1", "--record-format=u"]),
            ("a Ctrl-Z of fixed-length records", dict(fields="1", record_length=5, ctrl_z="data"),
             ["-f", "1", "--record-length=5", "--ctrl-z=data"]),
            ("a bad Ctrl-Z rule", dict(fields="1", ctrl_z="stop"), ["-f", "1", "--ctrl-z=stop"]),
        ]
        data = self.write("in.txt", b"abc\n")
        for name, options, args in cases:
            with self.subTest(name):
                with self.assertRaises(tessarin.ArgumentError) as caught:
                    tessarin.read_fwf(data, **options)
                self.assertIsInstance(caught.exception, ValueError)
                self.assertIsInstance(caught.exception, tessarin.Error)
                self.assertEqual(str(caught.exception), support.convert_message([*args, data]))

    def test_failures_while_reading_are_errors_with_the_command_lines_text(self):
        missing = os.path.join(self.dir, "missing.txt")
        bad = self.write("bad.txt", b"abc\nd\xffe\n")
        cases = [
            ("a missing input", missing, dict(fields="1"), ["-f", "1", "--units=chars", missing]),
            ("a piece that does not decode", bad, dict(fields="1,2-3"),
             ["-f", "1,2-3", "--units=chars", bad]),
            ("a folder", self.dir, dict(fields="1"), ["-f", "1", "--units=chars", self.dir]),
        ]
        for name, source, options, args in cases:
            with self.subTest(name):
                with self.assertRaises(tessarin.Error) as caught:
                    tessarin.read_fwf(source, **options)
                self.assertNotIsInstance(caught.exception, ValueError)
                self.assertEqual(str(caught.exception), support.convert_message(args))

    def test_a_malformed_record_is_an_error_with_the_command_lines_text(self):
        bad = self.write("bad.dat", rdw(b"abc") + b"\x00\x02\x00\x00")
        with self.assertRaises(tessarin.Error) as caught:
            tessarin.read_fwf(bad, fields="1-3", record_format="v")
        self.assertEqual(str(caught.exception), support.convert_message(
            ["-f", "1-3", "--units=chars", "--record-format=v", bad]))

    def test_warnings_are_the_command_lines(self):
        path = self.write("in.txt", b"abcdefg")
        with self.assertWarns(tessarin.TessarinWarning) as caught:
            tessarin.read_fwf(path, fields="1-2", record_length=5)
        import subprocess
        shown = subprocess.run([support.CONVERT, "-f", "1-2", "--record-length=5", path],
                               capture_output=True)
        self.assertEqual(f"tessarin-convert: {caught.warning}\n".encode(), shown.stderr)

    def test_names_must_match_the_fields(self):
        with self.assertRaises(tessarin.ArgumentError):
            tessarin.read_fwf(b"abc\n", fields="1,2", names=["a"])

    def test_ctrl_c_interrupts_a_long_read(self):
        data = b"0123456789" * 12 + b"\n"
        data *= 200_000
        fired = []

        def interrupt(signum, frame):
            fired.append(signum)
            raise KeyboardInterrupt

        old = signal.signal(signal.SIGALRM, interrupt)
        try:
            signal.setitimer(signal.ITIMER_REAL, 0.02)
            with self.assertRaises(KeyboardInterrupt):
                tessarin.read_fwf(data, fields=[f"{i}-{i}" for i in range(1, 101)])
        finally:
            signal.setitimer(signal.ITIMER_REAL, 0)
            signal.signal(signal.SIGALRM, old)
        self.assertEqual(fired, [signal.SIGALRM])


class Ranges(support.TempDirTest):
    """Ranges that cover a file give every record once, in order, as one read does."""

    FILES = [
        ("CR LF", "".join(r + "\r\n" for r in support.fixed_records(300, 7)).encode()),
        ("LF, no last line end", "\n".join(support.fixed_records(300, 8)).encode()),
        ("empty lines and CRs", b"abc\n\n\r\n\rx\rz\n\n\nlast"),
        ("UTF-8", "".join(r + "\n" for r in support.fixed_records(300, 9, accented=True))
         .encode()),
        ("one long line", b"x" * 1_000_000 + b"\nshort\n"),
        ("empty", b""),
    ]

    def test_every_split(self):
        fields = "1-3,5-9"
        for name, data in self.FILES:
            with self.subTest(name):
                path = self.write("in.txt", data)
                whole = rows(tessarin.read_fwf(path, fields=fields))
                self.assertEqual(rows(tessarin.read_range(path, 0, None, fields=fields)), whole)
                size = len(data)
                for parts in (2, 3, 7, 64):
                    bounds = sorted({size * i // parts for i in range(parts + 1)})
                    got = []
                    for start, end in zip(bounds, bounds[1:]):
                        got += rows(tessarin.read_range(path, start, end, fields=fields,
                                                        ctrl_z="data"))
                    self.assertEqual(got, whole, f"{parts} parts")

    def test_every_split_of_records_skipped_at_both_ends(self):
        # name, bytes, options
        cases = [
            ("lines", "".join(r + "\n" for r in support.fixed_records(200, 14)).encode(),
             dict(fields="1-3,5-9", skip_first=3, skip_last=5, ctrl_z="data")),
            ("lines, no last line end", "\n".join(support.fixed_records(200, 15)).encode(),
             dict(fields="1-3,5-9", skip_first=1, skip_last=1, ctrl_z="data")),
            ("lines, more skipped than there are", b"a\nb\nc\n",
             dict(fields="1", skip_first=2, skip_last=2, ctrl_z="data")),
            ("EBCDIC lines", "".join(r + "\n" for r in support.fixed_records(
                200, 16, alphabet="ABC123 ")).encode("cp037").replace(b"\x25", b"\x15"),
             dict(fields="1-3,5-9", encoding="ibm037", skip_first=2, skip_last=2)),
            ("fixed-length records", "".join(support.fixed_records(200, 17, widths=(13,)))
             .encode() + b"short",
             dict(fields="1-3,5-13", record_length=13)),
            ("fixed-length records skipped", "".join(support.fixed_records(
                200, 18, widths=(13,))).encode(),
             dict(fields="1-3,5-13", record_length=13, skip_first=4, skip_last=7)),
        ]
        import warnings
        for name, data, options in cases:
            with self.subTest(name), warnings.catch_warnings():
                warnings.simplefilter("ignore", tessarin.TessarinWarning)
                path = self.write("in.txt", data)
                whole = rows(tessarin.read_fwf(path, **options))
                size = len(data)
                for parts in (2, 5, 31):
                    bounds = sorted({size * i // parts for i in range(parts + 1)})
                    got = []
                    for start, end in zip(bounds, bounds[1:]):
                        got += rows(tessarin.read_range(path, start, end, **options))
                    self.assertEqual(got, whole, f"{parts} parts")

    def test_variable_records_are_read_whole_only(self):
        path = self.write("in.dat", VARIABLE)
        whole = rows(tessarin.read_fwf(path, fields="1-3", record_format="v"))
        self.assertEqual(rows(tessarin.read_range(path, 0, len(VARIABLE), fields="1-3",
                                                  record_format="v")), whole)
        with self.assertRaises(tessarin.ArgumentError):
            tessarin.read_range(path, 0, 10, fields="1-3", record_format="v", ctrl_z="end")

    def test_a_range_starts_at_a_record(self):
        path = self.write("in.txt", b"aa\nbb\ncc\n")
        cases = [((0, 1), ["aa"]), ((0, 3), ["aa"]), ((0, 4), ["aa", "bb"]), ((1, 3), []),
                 ((1, 4), ["bb"]), ((3, 4), ["bb"]),
                 ((4, 9), ["cc"]), ((6, 7), ["cc"]), ((7, 9), []), ((9, 100), []), ((2, 2), [])]
        for (start, end), expected in cases:
            with self.subTest(f"[{start}, {end})"):
                got = tessarin.read_range(path, start, end, fields="1-2", ctrl_z="data")
                self.assertEqual(got["1-2"].tolist(), expected)

    def test_a_range_of_a_file_read_to_ctrl_z_is_refused(self):
        path = self.write("in.txt", b"aa\nbb\n")
        with self.assertRaises(tessarin.ArgumentError) as caught:
            tessarin.read_range(path, 0, 3, fields="1-2")
        self.assertIn('ctrl_z="data"', str(caught.exception))
        # The whole file is one range, read as read_fwf reads it.
        self.assertEqual(rows(tessarin.read_range(path, 0, 6, fields="1-2")), [["aa"], ["bb"]])

    def test_a_backwards_range_is_refused(self):
        path = self.write("in.txt", b"aa\n")
        for start, end in ((2, 1), (-1, 2)):
            with self.assertRaises(tessarin.ArgumentError):
                tessarin.read_range(path, start, end, fields="1", ctrl_z="data")


class ReadmeExample(unittest.TestCase):
    """The README's example session gives what it shows."""

    def test_the_session(self):
        import doctest
        import re
        with open(os.path.join(support.SOURCE_DIR, "README.md"), encoding="utf-8") as f:
            readme = f.read()
        session = re.search(r"```python\n(>>> import tessarin\n.*?)```", readme, re.S).group(1)
        test = doctest.DocTestParser().get_doctest(session, {}, "README", "README.md", 0)
        runner = doctest.DocTestRunner(verbose=False, optionflags=doctest.NORMALIZE_WHITESPACE)
        old = os.getcwd()
        os.chdir(support.SOURCE_DIR)
        try:
            runner.run(test, out=self.fail_with)
        finally:
            os.chdir(old)
        self.assertEqual(runner.failures, 0)
        self.assertGreater(runner.tries, 5)

    def fail_with(self, text):
        self.fail(text)


if __name__ == "__main__":
    unittest.main()
