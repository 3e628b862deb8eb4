"""The recipes of the README that split one conversion over many workers, run as written: each
gives the records of one plain run, in order, byte for byte once joined."""

import glob
import os
import shutil
import subprocess
import unittest

import support
import tessarin

FIELDS = "1-5,6-10,11,12-15,90-100"


def make_input(dir, megabytes, name="in.txt"):
    """The bench's file: lines of 100 bytes and CR LF, commas in some."""
    path = os.path.join(dir, name)
    subprocess.run([support.GENERATE, path, str(megabytes)], check=True)
    return path


class Dask(support.TempDirTest):
    """tessarin.dask.read_fwf on a LocalCluster of two worker processes."""

    @classmethod
    def setUpClass(cls):
        import tempfile

        from distributed import Client, LocalCluster
        cls.workers_dir = tempfile.TemporaryDirectory()
        # The loopback address only, no dashboard: nothing is offered to the network.
        cls.cluster = LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                   host="127.0.0.1", dashboard_address=None,
                                   local_directory=cls.workers_dir.name)
        cls.client = Client(cls.cluster)

    @classmethod
    def tearDownClass(cls):
        cls.client.close()
        cls.cluster.close()
        cls.workers_dir.cleanup()

    def check(self, paths, blocksize, least_partitions, **options):
        import tessarin.dask
        frame = tessarin.dask.read_fwf(paths, blocksize=blocksize, **options)
        self.assertGreaterEqual(frame.npartitions, least_partitions)
        got = frame.compute().values.tolist()
        expected = []
        for path in sorted(glob.glob(paths)) if isinstance(paths, str) else paths:
            expected += tessarin.read_fwf(path, **options).values.tolist()
        self.assertEqual(len(got), len(expected))
        self.assertEqual(got, expected)
        return frame

    def test_a_file_of_many_partitions(self):
        path = make_input(self.dir, 2)
        frame = self.check(path, 64 * 1024, 30, fields=FIELDS, trim=True)
        self.assertEqual(list(frame.columns), FIELDS.split(","))

    def test_files_by_a_pattern_in_characters(self):
        for i, seed in enumerate((11, 12, 13)):
            records = support.fixed_records(3000, seed, widths=(5, 20, 3), accented=True)
            self.write(f"part{i}.txt", "".join(r + "\n" for r in records).encode())
        self.check(os.path.join(self.dir, "part*.txt"), "16KiB", 9, fields="1-5,6-25,26-28",
                   encoding="utf-8", units="chars")

    def test_a_file_ended_by_ctrl_z_is_one_partition(self):
        path = self.write("in.txt", b"abcde\n" * 20000 + b"\x1a" + b"never\n" * 100)
        frame = self.check(path, 4096, 1, fields="1-3")
        self.assertEqual(frame.npartitions, 1)
        self.assertEqual(len(frame.compute()), 20000)

    def test_fixed_length_records_skipped_at_both_ends(self):
        path = make_input(self.dir, 1)
        self.check(path, 50_000, 15, fields="1-5,6-10", record_length=51, skip_first=3,
                   skip_last=2)

    def test_the_columns_of_a_schema(self):
        schema = self.write("layout.csv", b"column,start,length\nid,1,5\ncode,6,5\n")
        path = make_input(self.dir, 1)
        frame = self.check(path, 100_000, 10, schema=schema, ctrl_z="data")
        self.assertEqual(list(frame.columns), ["id", "code"])


@unittest.skipUnless(shutil.which("parallel"), "GNU parallel is needed (tools/deps.sh --test)")
class GnuParallel(support.TempDirTest):
    """parallel --pipepart hands each job a block of whole lines of the file."""

    def test_blocks_joined_are_one_run(self):
        path = make_input(self.dir, 2)
        options = f"-q -c --quote=rfc4180 --eol=lf -f {FIELDS}"
        # The recipe: the header once, from no input, then the blocks in order (-k).
        recipe = (f"{{ '{support.CONVERT}' --header {options} /dev/null; "
                  f"parallel --pipepart -a '{path}' --block 60k -k "
                  f"'{support.CONVERT}' {options}; }} > '{self.dir}/joined.csv'")
        subprocess.run(["bash", "-c", recipe], check=True)
        status, plain, err = support.run_convert(["--header", *options.split(), path])
        self.assertEqual(status, 0, err)
        joined = self.read("joined.csv")
        self.assertEqual(len(joined), len(plain))
        self.assertEqual(joined, plain)
        # Many blocks, so that the joins were tried.
        jobs = subprocess.run(["bash", "-c", f"parallel --pipepart -a '{path}' --block 60k -k "
                               "echo"], capture_output=True, check=True).stdout.count(b"\n")
        self.assertGreater(jobs, 20)


class StreamingCommandLine(support.TempDirTest):
    """Hadoop Streaming and Spark's RDD.pipe are not packaged here: the splits they give the
    command are made as their line reader makes them (each line without its LF or CR LF,
    written with an LF), and the command of the recipe is run on each."""

    COMMAND = ["-q", "-c", "--quote=rfc4180", "--eol=lf", "-f", FIELDS]

    def splits(self, data, count):
        lines = data.split(b"\n")
        if lines[-1] == b"":
            lines.pop()
        lines = [line[:-1] if line.endswith(b"\r") else line for line in lines]
        step = -(-len(lines) // count)
        return [b"".join(line + b"\n" for line in lines[i:i + step])
                for i in range(0, len(lines), step)]

    def test_splits_joined_are_one_run(self):
        path = make_input(self.dir, 1)
        with open(path, "rb") as f:
            data = f.read()
        _, plain, _ = support.run_convert([*self.COMMAND, path])
        for count in (2, 7, 40):
            with self.subTest(f"{count} splits"):
                joined = b""
                for split in self.splits(data, count):
                    status, out, err = support.run_convert(self.COMMAND, stdin=split)
                    self.assertEqual(status, 0, err)
                    joined += out
                self.assertEqual(joined, plain)


if __name__ == "__main__":
    unittest.main()
