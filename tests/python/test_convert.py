"""tessarin.convert writes what tessarin-convert writes with the same options."""

import os
import unittest

import support
import tessarin

DATA = ("12345Zürich    X,y \r\n" "67890Malmö     \"q\"\r\n" "\r\n" "short\n").encode("latin1")


class SameBytes(support.TempDirTest):
    # name, convert's options, the command line's options
    CASES = [
        ("the defaults", dict(fields="1-5,6-15,16,17-20"), ["-f", "1-5,6-15,16,17-20"]),
        ("comma, trimmed, header", dict(fields="1-5,6-15", delimiter=",", trim=True, header=True),
         ["-f", "1-5,6-15", "-c", "--trim", "--header"]),
        ("standard CSV, LF", dict(fields="1-5,6-15,16-20", delimiter=",", quote="rfc4180",
                                  eol="lf"),
         ["-f", "1-5,6-15,16-20", "-c", "--quote=rfc4180", "--eol=lf"]),
        ("a delimiter of one's own", dict(fields="1-5,6-20", delimiter="|", quote="none"),
         ["-f", "1-5,6-20", "--delimiter=|", "--quote=none"]),
        ("JSON Lines in characters", dict(fields="1-5,6-15", format="jsonl", encoding="latin1",
                                          trim=True),
         ["-f", "1-5,6-15", "--format=jsonl", "--encoding=latin1", "--trim"]),
        ("decoded, with a byte order mark", dict(fields="1-5,6-15", encoding="latin1",
                                                 units="chars", bom=True),
         ["-f", "1-5,6-15", "--encoding=latin1", "--units=chars", "--bom"]),
        ("fixed-length records", dict(fields="1-4,5-8", record_length=8, quote="rfc4180",
                                      delimiter=","),
         ["-f", "1-4,5-8", "--record-length=8", "--quote=rfc4180", "-c"]),
        ("records skipped at both ends", dict(fields="1-5", skip_first=1, skip_last=1),
         ["-f", "1-5", "--skip-first=1", "--skip-last=1"]),
        ("a Ctrl-Z as data", dict(fields="1-5", ctrl_z="data"), ["-f", "1-5", "--ctrl-z=data"]),
    ]

    def test_cases(self):
        path = self.write("in.txt", DATA)
        for name, options, args in self.CASES:
            with self.subTest(name):
                out = os.path.join(self.dir, "out.txt")
                tessarin.convert(path, out, **options)
                status, expected, err = support.run_convert([*args, path])
                self.assertEqual(status, 0, err)
                self.assertEqual(self.read("out.txt"), expected)

    def test_several_inputs_into_one_output(self):
        first = self.write("a.txt", b"aaa\n")
        second = self.write("b.txt", b"bbb\r\n")
        out = os.path.join(self.dir, "out.txt")
        tessarin.convert([first, second], out, fields="1-2", header=True)
        self.assertEqual(self.read("out.txt"), support.run_convert(
            ["-f", "1-2", "--header", first, second])[1])

    def test_schema_names_the_header(self):
        schema = self.write("layout.csv", b"column,start,length\nid,1,5\ncity,6,10\n")
        path = self.write("in.txt", DATA)
        out = os.path.join(self.dir, "out.txt")
        tessarin.convert(path, out, schema=schema, header=True, delimiter=",")
        self.assertEqual(self.read("out.txt"),
                         support.run_convert(["-F", schema, "--header", "-c", path])[1])

    def test_several_jobs_write_what_one_writes(self):
        # Larger than a chunk, so that the file is cut; its lines of every length.
        lines = [(b"%07d" % i) + b"x," * (i % 23) + (b"\r\n" if i % 3 else b"\n")
                 for i in range(400000)]
        path = self.write("big.txt", b"".join(lines))
        out = os.path.join(self.dir, "out.txt")
        tessarin.convert(path, out, fields="1-4,5-9,10-30", jobs=3)
        status, expected, err = support.run_convert(["-f", "1-4,5-9,10-30", "--jobs=1", path])
        self.assertEqual(status, 0, err)
        self.assertEqual(self.read("out.txt"), expected)

    def test_replacements_are_counted(self):
        path = self.write("in.txt", b"a\xffb\n")
        out = os.path.join(self.dir, "out.txt")
        self.assertEqual(tessarin.convert(path, out, fields="1-3", units="chars",
                                          encoding_errors="replace"), 1)


class Failures(support.TempDirTest):
    def test_refusals_say_what_the_command_line_says(self):
        path = self.write("in.txt", DATA)
        out = os.path.join(self.dir, "out.txt")
        cases = [
            ("jsonl with a header", dict(fields="1", format="jsonl", header=True),
             ["-f", "1", "--format=jsonl", "--header"]),
            ("a bom without decoding", dict(fields="1", bom=True), ["-f", "1", "--bom"]),
            ("a delimiter with the window's quoting", dict(fields="1", delimiter="|"),
             ["-f", "1", "--delimiter=|"]),
            ("a bad delimiter", dict(fields="1", delimiter="ab", quote="none"),
             ["-f", "1", "--delimiter=ab", "--quote=none"]),
            ("an unknown format", dict(fields="1", format="xml"), ["-f", "1", "--format=xml"]),
            ("a bad quoting rule", dict(fields="1", quote="all"), ["-f", "1", "--quote=all"]),
            ("a bad line end", dict(fields="1", eol="cr"), ["-f", "1", "--eol=cr"]),
            ("no jobs", dict(fields="1", jobs=0), ["-f", "1", "--jobs=0"]),
            ("jobs not a number", dict(fields="1", jobs="2"), ["-f", "1", "--jobs=2x"]),
            ("the output is the input", dict(fields="1", output=path), ["-f", "1", "-o", path]),
            ("JSON Lines' names twice", dict(fields="1,1", format="jsonl"),
             ["-f", "1,1", "--format=jsonl"]),
        ]
        for name, options, args in cases:
            with self.subTest(name):
                target = options.pop("output", out)
                with self.assertRaises(tessarin.ArgumentError) as caught:
                    tessarin.convert(path, target, **options)
                self.assertEqual(str(caught.exception), support.convert_message([*args, path]))
                self.assertEqual(self.read("in.txt"), DATA)
                self.assertFalse(os.path.exists(out))

    def test_a_failed_run_leaves_the_old_output(self):
        path = self.write("in.txt", b"good\nba\xffd\n")
        out = self.write("out.txt", b"the old output\n")
        cases = [
            ("a piece that does not decode", dict(fields="1-4", units="chars"),
             ["-f", "1-4", "--units=chars"]),
            ("a piece that would split its line", dict(fields="1-4", delimiter="o", quote="none"),
             ["-f", "1-4", "--delimiter=o", "--quote=none"]),
        ]
        for name, options, args in cases:
            with self.subTest(name):
                with self.assertRaises(tessarin.Error) as caught:
                    tessarin.convert(path, out, **options)
                self.assertEqual(str(caught.exception), support.convert_message([*args, path]))
                self.assertEqual(self.read("out.txt"), b"the old output\n")
                self.assertEqual(sorted(os.listdir(self.dir)), ["in.txt", "out.txt"])

    def test_a_missing_input_touches_no_output(self):
        missing = os.path.join(self.dir, "missing.txt")
        out = self.write("out.txt", b"kept\n")
        with self.assertRaises(tessarin.Error) as caught:
            tessarin.convert(missing, out, fields="1")
        self.assertEqual(str(caught.exception), support.convert_message(["-f", "1", missing]))
        self.assertEqual(self.read("out.txt"), b"kept\n")


if __name__ == "__main__":
    unittest.main()
