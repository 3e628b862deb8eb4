/*
 * Checks that the line reader cuts bytes into lines by fixed rules (CRs dropped, LF ends a line,
 * Ctrl-Z ends input, an unended last line kept). It checks that the reader gives the same lines
 * however reads are split, with a kept length, under a size limit and on every vector path. It
 * also covers how the writer writes lines, the open errors and the file locks. Test sources and
 * sinks come in through ByteSource and ByteSink subclasses that cap each read or make writes fail.
 * Expected lines come from ReadAllLines, from fixed tables, or from a plain byte-by-byte model of
 * the rules.
 */
#include "line_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "file_error.h"
#include "os_file.h"
#include "simd_path.h"
#include "test_support.h"

namespace tessarin {
namespace {

using namespace std::string_literals;

using namespace test;

// A file whose reads hand out at most `chunk` bytes, so lines straddle block boundaries; with
// 0, the reader reads the file's own descriptor.
class ChunkedFile : public ByteSource {
  public:
    // Opens the file with the locked reading open; chunk 0 is kept as is and handled by Open
    // rather than by Read.
    ChunkedFile(const std::string& path, size_t chunk)
        : fd_(OpenForReadingLocked(path)), chunk_(chunk), path_(path) {}
    // Caps each read at chunk_, so with chunk 1 even a CR LF pair arrives in two reads; returns
    // what read returns, 0 at the end and -1 on failure.
    ssize_t Read(void* buf, size_t count) override {
        return ::read(fd_.Get(), buf, std::min(count, chunk_));
    }
    // Chunk 0 cannot go through Read, where min(count, 0) would make every read look like the end
    // of input, so the reader is handed the descriptor instead.
    void Open(LineReader& reader) {
        if (chunk_ != 0)
            reader.ReadFrom(*this, path_);
        else
            reader.BorrowDescriptor(fd_.Get(), path_);
    }

  private:
    FileDescriptor fd_;
    // Largest read in bytes; 0 selects the descriptor path.
    size_t chunk_;
    std::string path_;
};

std::vector<std::string> ChunkedLines(const std::string& path, size_t chunk) {
    // Declared before the reader, so the reader, which reads through this object, is destroyed
    // first.
    ChunkedFile file(path, chunk);
    LineReader reader;
    file.Open(reader);
    std::vector<std::string> lines;
    while (!reader.AtEnd()) lines.emplace_back(reader.ReadLine());
    return lines;
}

// One table row: the raw file bytes and the lines the reader must give for them.
struct LineCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
};

class LineRules : public ::testing::TestWithParam<LineCase> {};

// Each case is read whole by ReadAllLines and then through reads of 1, 2, 3 and 7 bytes, so line
// ends, CR LF pairs and Ctrl-Z fall on every read boundary.
TEST_P(LineRules, CutsInputIntoLines) {
    TempDir dir;
    const std::string path = dir.File("in.txt");
    WriteBytes(path, GetParam().bytes);
    EXPECT_EQ(ReadAllLines(path), GetParam().lines);
    for (size_t chunk : {1, 2, 3, 7}) {
        EXPECT_EQ(ChunkedLines(path, chunk), GetParam().lines) << "reads of " << chunk << " bytes";
    }
}

// In LoneCrDropped the CR in "abc\rdef\r\n" is not a line end but is dropped, giving "abcdef". In
// LfThenCr the CR after the LF opens a line that the end of file closes, giving a second, empty
// line. OnlyCrs likewise gives one empty line.
INSTANTIATE_TEST_SUITE_P(
    Table, LineRules,
    ::testing::Values(
        LineCase{"Empty", "", {}},
        LineCase{"StartsWithCtrlZ",
                 "\x1A"
                 "abc\r\n",
                 {}},
        LineCase{"CtrlZAfterFirstLine",
                 "a\r\n\x1A"
                 "b\r\n",
                 {"a"}},
        LineCase{"CtrlZInsideLine",
                 "abc\x1A"
                 "def\r\nghi\r\n",
                 {"abc"}},
        LineCase{"NoLineEnd", "abc", {"abc"}}, LineCase{"CrLfAtEnd", "abc\r\n", {"abc"}},
        LineCase{"TwoEmptyLines", "\r\n\r\n", {"", ""}}, LineCase{"LoneLf", "\n", {""}},
        LineCase{"LfSeparates", "abc\ndef\n", {"abc", "def"}},
        LineCase{"LoneCrDropped", "abc\rdef\r\n", {"abcdef"}},
        LineCase{"CrAtVeryEnd", "abc\r", {"abc"}}, LineCase{"LfThenCr", "abc\n\r", {"abc", ""}},
        LineCase{"CrCrLf", "abc\r\r\ndef", {"abc", "def"}}, LineCase{"OnlyCrs", "\r\r", {""}},
        LineCase{"NulAndHighBytes", "a\0b\x80\xFF\r\n"s, {"a\0b\x80\xFF"s}},
        LineCase{"ByteOrderMarkIsText", "\xEF\xBB\xBFx\n", {"\xEF\xBB\xBFx"}}),
    [](const auto& info) { return info.param.name; });

// The same rules with a kept length: each line is its start, and its whole length is known.
TEST_P(LineRules, KeptLengthCutsEachLineAndCountsItWhole) {
    TempDir dir;
    const std::string path = dir.File("in.txt");
    WriteBytes(path, GetParam().bytes);
    // Chunk 0 adds the descriptor path to the chunked ones.
    for (size_t chunk : {0, 1, 2, 3, 7}) {
        // For "abcdef" with kept 3 the line read is "abc", while LastLineLength still reports 6.
        for (size_t kept : {0, 1, 2, 3, 6}) {
            ChunkedFile file(path, chunk);
            LineReader reader;
            file.Open(reader);
            reader.SetKeptLength(kept);
            std::vector<std::string> lines;
            std::vector<uint64_t> lengths;
            while (!reader.AtEnd()) {
                lines.emplace_back(reader.ReadLine());
                lengths.push_back(reader.LastLineLength());
            }
            std::vector<std::string> expected;
            std::vector<uint64_t> expected_lengths;
            for (const std::string& line : GetParam().lines) {
                // substr leaves lines shorter than kept whole, and kept 0 gives empty strings
                // while the lengths stay full.
                expected.push_back(line.substr(0, kept));
                expected_lengths.push_back(line.size());
            }
            EXPECT_EQ(lines, expected) << "kept " << kept << ", reads of " << chunk << " bytes";
            EXPECT_EQ(lengths, expected_lengths)
                << "kept " << kept << ", reads of " << chunk << " bytes";
        }
    }
}

TEST(LineRules, LongLinesAreReadWhole) {
    TempDir dir;
    const std::string path = dir.File("long.txt");
    // l1m ends in a CR followed in the file by CR LF, so the reader drops that CR and the third
    // line is only the MiB of 'c'.
    const std::string l300(300, 'a'), l100k(100000, 'b'), l1m = std::string(1 << 20, 'c') + "\r";
    WriteBytes(path, l300 + "\r\n" + l100k + "\n" + l1m + "\r\nz");
    EXPECT_EQ(ReadAllLines(path),
              (std::vector<std::string>{l300, l100k, l1m.substr(0, 1 << 20), "z"}));
}

// After the last line AtEnd stays true, and a further ReadLine gives an empty line rather than
// throwing.
TEST(LineRules, AtEndStaysTrueAndReadGivesEmpty) {
    TempDir dir;
    const std::string path = dir.File("one.txt");
    WriteBytes(path, "x\n");
    LineReader reader;
    reader.OpenForReading(path);
    EXPECT_FALSE(reader.AtEnd());
    EXPECT_EQ(reader.ReadLine(), "x");
    EXPECT_TRUE(reader.AtEnd());
    EXPECT_EQ(reader.ReadLine(), "");
    EXPECT_TRUE(reader.AtEnd());
}

// Every CR dropped, as the line rules drop it.
std::string WithoutCrs(std::string s) {
    // Erase-remove: moves every non-CR byte forward, then cuts off the tail.
    s.erase(std::remove(s.begin(), s.end(), '\r'), s.end());
    return s;
}

// Reads the padding after a line, so that the sanitizer build sees any read past the block.
void TouchPadding(std::string_view line) {
    // An empty view need not point into the block, so there is nothing to read past.
    if (line.empty())
        return;
    // volatile keeps the compiler from dropping reads whose results are otherwise unused.
    volatile char sink = 0;
    // Reads kReadPadding bytes past the line's end, relying on the reader keeping that much
    // readable memory after each non-empty line it gives.
    for (size_t i = 0; i < LineReader::kReadPadding; ++i)
        sink = sink ^ line.data()[line.size() + i];
}

struct KeptCase {
    const char* name;
    std::string bytes;
    size_t kept;
    std::vector<std::string> lines;  // whole, as ReadAllLines gives them
};

class LongKeptLines : public ::testing::TestWithParam<KeptCase> {};

TEST_P(LongKeptLines, HoldOnlyTheKeptStart) {
    const KeptCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.File("long.txt");
    WriteBytes(path, c.bytes);
    EXPECT_EQ(ReadAllLines(path), c.lines) << "the whole lines, as a reference";
    // Reads of 0 (the descriptor), 7, 4099 and 70000 bytes spread each long line over many reads
    // of differing sizes.
    for (size_t chunk : {0, 7, 4099, 70000}) {
        ChunkedFile file(path, chunk);
        LineReader reader;
        file.Open(reader);
        reader.SetKeptLength(c.kept);
        size_t index = 0;
        while (!reader.AtEnd()) {
            const std::string_view line = reader.ReadLine();
            TouchPadding(line);
            // ASSERT ends the loop before c.lines is indexed past its end when the reader gives
            // extra lines.
            ASSERT_LT(index, c.lines.size()) << "reads of " << chunk << " bytes";
            EXPECT_EQ(line, c.lines[index].substr(0, c.kept))
                << "line " << index << ", reads of " << chunk << " bytes";
            EXPECT_EQ(reader.LastLineLength(), c.lines[index].size())
                << "line " << index << ", reads of " << chunk << " bytes";
            ++index;
        }
        // Catches a reader that stops early.
        EXPECT_EQ(index, c.lines.size()) << "reads of " << chunk << " bytes";
    }
}

std::vector<KeptCase> KeptCases() {
    const std::string mib = Letters(1 << 20);
    std::string crs = Letters(600000);
    // Every 997th byte from index 0 becomes a lone CR: 602 CRs in 600000 bytes. Each whole line is
    // therefore 599398 bytes, and that is the length LastLineLength must report.
    for (size_t i = 0; i < crs.size(); i += 997) crs[i] = '\r';
    // Three reader blocks of letters, so the line without an end has to grow across block refills.
    const std::string block = Letters(3 * LineReader::kBlockSize);
    // In CrsBeforeTheKeptLengthShiftIt the four CRs are dropped before counting, so kept 5 holds
    // "abcd" and the first letter of mib, and the length is 4 + 1048576. NothingKept gives empty
    // lines whose lengths are still 1048576, 0 and 1048576. CtrlZInsideALongLine ends input at the
    // Ctrl-Z, leaving mib alone.
    return {
        {"MegabyteLineCutAtTheKeptLength", mib + "\r\nnext\n", 32000, {mib, "next"}},
        {"LoneCrsInALongLineAreNotCounted",
         crs + "\r\n" + crs,
         32000,
         {WithoutCrs(crs), WithoutCrs(crs)}},
        {"CrsBeforeTheKeptLengthShiftIt", "\r\rab\rcd\r" + mib + "\n", 5, {"abcd" + mib}},
        {"CtrlZInsideALongLine", mib + "\x1A" + mib + "\n", 100, {mib}},
        {"LongLineWithoutEnd", block, 32000, {block}},
        {"LongLineAfterShortOnes", "ab\ncd\r\n" + block + "\nef", 3, {"ab", "cd", block, "ef"}},
        {"KeptLongerThanTheLines",
         "short\n" + mib.substr(0, 300) + "\n",
         32000,
         {"short", mib.substr(0, 300)}},
        {"NothingKept", mib + "\n\n" + mib, 0, {mib, "", mib}},
    };
}

INSTANTIATE_TEST_SUITE_P(Table, LongKeptLines, ::testing::ValuesIn(KeptCases()),
                         [](const auto& info) { return info.param.name; });

// Row for the size limit: bytes, the limit passed to SetSizeLimit, and whether reading must throw
// ListFileTooLarge.
struct LimitCase {
    const char* name;
    std::string bytes;
    int64_t limit;
    bool too_large;
};

class SizeLimit : public ::testing::TestWithParam<LimitCase> {};

// Reads every line; a throw records the path it names, so refused stays empty when the limit
// holds.
TEST_P(SizeLimit, RefusesWhatGoesPastIt) {
    const LimitCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.File("list.txt");
    WriteBytes(path, c.bytes);
    for (size_t chunk : {0, 1, 7}) {
        ChunkedFile file(path, chunk);
        LineReader reader;
        file.Open(reader);
        reader.SetSizeLimit(c.limit);
        std::string refused;
        try {
            while (!reader.AtEnd()) reader.ReadLine();
        } catch (const ListFileTooLarge& e) {
            refused = e.Path();
        }
        // Rows marked too_large expect the file's own path in the exception.
        EXPECT_EQ(refused, c.too_large ? path : "") << "reads of " << chunk << " bytes";
    }
}

// Raw bytes read are counted. UpToTheLimit is 99 letters and an LF, 100 bytes under a limit of
// 100, and OneByteOver is 101. CrsAreReadToo is 101 bytes, 100 of them CRs, so dropped CRs still
// count. CtrlZBeforeTheLimit has 205 bytes in the file but only four before the Ctrl-Z.
INSTANTIATE_TEST_SUITE_P(
    Table, SizeLimit,
    ::testing::Values(LimitCase{"UpToTheLimit", std::string(99, 'a') + "\n", 100, false},
                      LimitCase{"OneByteOver", std::string(100, 'a') + "\n", 100, true},
                      LimitCase{"ManyShortLinesOver", std::string(200, '\n'), 100, true},
                      LimitCase{"OverInsideOneLongLine", Letters(300000), 262145, true},
                      LimitCase{"CrsAreReadToo", std::string(100, '\r') + "\n", 100, true},
                      // Nothing after a Ctrl-Z is input, so it does not count.
                      LimitCase{"CtrlZBeforeTheLimit", "abc\n\x1A" + std::string(200, 'z'), 100,
                                false},
                      LimitCase{"EmptyFile", "", 0, false}),
    [](const auto& info) { return info.param.name; });

// A regular file of `size` bytes that takes no room: a hole, with a line end every MiB.
void WriteSparse(const std::string& path, int64_t size) {
    // Makes an empty file, which truncate then extends to size bytes of zeros without writing
    // them.
    WriteBytes(path, "");
    ASSERT_EQ(::truncate(path.c_str(), size), 0);
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    // LFs go at offsets 1048575, 2097151 and on, so each MiB is one line of 1048575 NUL bytes.
    for (int64_t at = (1 << 20) - 1; at < size; at += 1 << 20)
        ASSERT_EQ(::pwrite(fd, "\n", 1, at), 1);
    ::close(fd);
}

TEST(ListFiles, RegularFileOverTheLimitIsRefusedBeforeAnyLine) {
    TempDir dir;
    const std::string path = dir.File("big.txt");
    // One byte past the limit; for a regular file the size alone decides, so the taker must never
    // be called.
    WriteSparse(path, kMaxListFileBytes + 1);
    size_t taken = 0;
    try {
        // The comma operator counts the line and returns true, asking for more lines.
        ReadListFile(path, [&taken](std::string_view) { return ++taken, true; });
        ADD_FAILURE() << "a file over the limit was read";
    } catch (const ListFileTooLarge& e) {
        EXPECT_EQ(e.Path(), path);
    }
    EXPECT_EQ(taken, 0u);
}

TEST(ListFiles, FileOfExactlyTheLimitIsRead) {
    TempDir dir;
    const std::string path = dir.File("full.txt");
    WriteSparse(path, kMaxListFileBytes);
    size_t taken = 0;
    ReadListFile(path, [&taken](std::string_view line) {
        EXPECT_EQ(line.size(), (1u << 20) - 1);
        return ++taken, true;
    });
    // The file holds 64 one-MiB lines, so this count ties the test to a limit of 64 MiB.
    EXPECT_EQ(taken, 64u);
}

TEST(ListFiles, DeviceWithoutEndIsRefusedOnceTheLimitIsRead) {
    // /dev/zero has no size and no line ends, so only the bytes read can reach the limit.
    EXPECT_THROW(ReadAllLines("/dev/zero"), ListFileTooLarge);
}

TEST(ListFiles, ReadingStopsWhenTheTakerHasEnough) {
    TempDir dir;
    const std::string path = dir.File("list.txt");
    WriteBytes(path, "a\nb\nc\n");
    std::vector<std::string> taken;
    ReadListFile(path, [&taken](std::string_view line) {
        taken.emplace_back(line);
        // Returning false at "b" stops the reading after "b" has been taken, so "c" never arrives.
        return line != "b";
    });
    EXPECT_EQ(taken, (std::vector<std::string>{"a", "b"}));
}

TEST(LineWriting, AppendsCrLfAndKeepsBytes) {
    TempDir dir;
    const std::string path = dir.File("out.txt");
    WriteBytes(path, std::string(100000, 'o'));
    LineWriter writer;
    writer.OpenForWriting(path);
    EXPECT_EQ(ReadBytes(path), "") << "opening for writing empties the file";
    writer.WriteLine("x");
    writer.WriteLine("");
    // The s suffix keeps the NUL inside the string instead of ending the literal there.
    writer.WriteLine("\0\r\n\x1A\xFF"s);
    writer.Flush();
    writer.Close();
    EXPECT_EQ(ReadBytes(path), "x\r\n\r\n\0\r\n\x1A\xFF\r\n"s);
}

TEST(LineWriting, LinesLargerThanTheBlockArriveWhole) {
    TempDir dir;
    const std::string path = dir.File("big.txt");
    // Three blocks and five bytes, so each line is larger than the writer's block.
    const std::string big(3 * LineWriter::kBlockSize + 5, 'q');
    LineWriter writer;
    writer.OpenForWriting(path);
    for (int i = 0; i < 3; ++i) writer.WriteLine(big);
    writer.Close();
    EXPECT_EQ(ReadBytes(path), big + "\r\n" + big + "\r\n" + big + "\r\n");
}

TEST(LineWriting, KeepLeavesContentsUntilWritten) {
    TempDir dir;
    const std::string path = dir.File("keep.txt");
    WriteBytes(path, "precious\r\n");
    LineWriter writer;
    // WriteOpen::Keep opens without emptying; with nothing written, Close leaves the old bytes.
    writer.OpenForWriting(path, WriteOpen::Keep);
    writer.Close();
    EXPECT_EQ(ReadBytes(path), "precious\r\n");
}

// Opening /dev/null with the default, emptying open must not fail on a device; the test passes if
// nothing throws.
TEST(LineWriting, DevicesNeedNoCutting) {
    LineWriter writer;
    writer.OpenForWriting("/dev/null");
    writer.WriteLine("gone");
    writer.Close();
}

// A file whose writes take four bytes at a time, then fail as a disk that fills up.
class FillingFile : public ByteSink {
  public:
    // The writes argument is the number of writes that succeed; every later one fails with ENOSPC.
    FillingFile(const std::string& path, int writes)
        : fd_(OpenForWritingLocked(path, WriteOpen::Empty)), writes_left_(writes) {}
    ssize_t Write(const void* buf, size_t count) override {
        // The count drops on each call, failing ones included.
        if (writes_left_-- <= 0) {
            errno = ENOSPC;
            return -1;
        }
        // Writes at most four bytes, so the writer has to loop over short writes.
        return ::write(fd_.Get(), buf, std::min<size_t>(count, 4));
    }

  private:
    FileDescriptor fd_;
    int writes_left_;
};

TEST(LineWriting, FailedWriteKeepsWhatReachedTheFile) {
    TempDir dir;
    const std::string path = dir.File("full.txt");
    // With two writes of four bytes, "abcd" and "efgh" reach the file, and the third write, for
    // the CR LF, fails.
    FillingFile file(path, 2);
    LineWriter writer;
    writer.WriteTo(file, path);
    writer.WriteLine("abcdefgh");
    try {
        writer.Flush();
        ADD_FAILURE() << "flush should fail";
    } catch (const FileError& e) {
        // ENOSPC is reported as code 112 and shown as "I/O error 112.".
        EXPECT_EQ(e.Code(), 112);
        EXPECT_EQ(ErrorBoxText(e.Message()), "I/O error 112.");
        EXPECT_EQ(e.Path(), path);
    }
    // Close must not throw here, since it sits outside the try.
    writer.Close();
    EXPECT_EQ(ReadBytes(path), "abcdefgh");
}

TEST(LineWriting, FullDeviceFailsAtFlushWithDiskFullCode) {
    LineWriter writer;
    writer.OpenForWriting("/dev/full");
    writer.WriteLine("x");
    try {
        // The line is still buffered, so the disk-full error appears only when Close flushes it.
        writer.Close();
        ADD_FAILURE() << "close should fail";
    } catch (const FileError& e) {
        EXPECT_EQ(ErrorBoxText(e.Message()), "I/O error 112.");
        // The message carries 112, while SystemError keeps the errno value.
        EXPECT_EQ(e.SystemError(), ENOSPC) << "the command line names it after the number";
    }
    // A failed Close still leaves the writer closed.
    EXPECT_FALSE(writer.IsOpen());
}

// Opens path for reading or writing and gives the error box text, or "opened" on success. The
// reader or writer is destroyed at the end of its block.
std::string OpenFailure(const std::string& path, bool write) {
    try {
        if (write) {
            LineWriter w;
            w.OpenForWriting(path);
        } else {
            LineReader r;
            r.OpenForReading(path);
        }
    } catch (const FileError& e) {
        return ErrorBoxText(e.Message());
    }
    return "opened";
}

TEST(FileErrors, OpeningFailuresGiveTheirMessages) {
    TempDir dir;
    WriteBytes(dir.File("plain"), "x");
    ::mkdir(dir.File("folder").c_str(), 0755);
    EXPECT_EQ(OpenFailure(dir.File("absent"), false), "File not found.");
    // A missing directory in the path gives a different message from a missing file in an existing
    // directory, both for reading and for writing.
    EXPECT_EQ(OpenFailure(dir.File("no/such/file"), false), "Invalid filename.");
    EXPECT_EQ(OpenFailure(dir.File("no/such/file"), true), "Invalid filename.");
    // A path that goes below a regular file gets the same message as a missing directory.
    EXPECT_EQ(OpenFailure(dir.File("plain/below"), false), "Invalid filename.");
    EXPECT_EQ(OpenFailure(dir.File("folder"), false), "File access denied.");
    EXPECT_EQ(OpenFailure(dir.File("folder"), true), "File access denied.");
    // The s suffix keeps the NUL, so the path really holds it.
    EXPECT_EQ(OpenFailure(dir.File("nul\0name"s), false), "I/O error 123.");
    EXPECT_EQ(OpenFailure(dir.File(std::string(300, 'n')), false), "I/O error 206.");
    // An empty path counts as a missing file.
    EXPECT_EQ(OpenFailure("", false), "File not found.");
}

TEST(FileErrors, FileHeldForWritingIsInUse) {
    TempDir dir;
    const std::string path = dir.File("held.txt");
    WriteBytes(path, "keep me\r\n");
    {
        LockHolder holder(path);
        EXPECT_EQ(OpenFailure(path, false), "I/O error 32.");
        EXPECT_EQ(OpenFailure(path, true), "I/O error 32.");
        // The refused open for writing must not empty the file first.
        EXPECT_EQ(ReadBytes(path), "keep me\r\n") << "a refused open for writing changes nothing";
    }
    // The lock goes away with the holder at the end of the block, and the same open then succeeds.
    EXPECT_EQ(OpenFailure(path, false), "opened");
}

TEST(FileErrors, ReaderKeepsOutWritersButNotReaders) {
    TempDir dir;
    const std::string path = dir.File("shared.txt");
    WriteBytes(path, "a\n");
    LineReader first;
    first.OpenForReading(path);
    EXPECT_EQ(OpenFailure(path, false), "opened");
    // Another reader may share the file, but a writer is refused while first stays open.
    EXPECT_EQ(OpenFailure(path, true), "I/O error 32.");
    EXPECT_EQ(ReadBytes(path), "a\n");
}

// ---- The vector paths of the scan ----

// The line rules written the plainest way, to hold every path of the reader to.
std::vector<std::string> ModelLines(const std::string& bytes, const tessarin::LineRules& rules) {
    // Each byte is handled alone and in order, so the result cannot depend on read sizes or vector
    // paths.
    std::vector<std::string> lines;
    std::string line;
    // CRs count as seen too, so "\r\r" gives one empty line and "abc\n\r" a second, empty one.
    bool open = false;  // bytes seen since the last line end
    for (const char c : bytes) {
        // Ctrl-Z ends input only when the rules say so; the line open before it is still kept
        // below.
        if (rules.CtrlZEnds && c == kCtrlZ)
            break;
        // Either line-end byte closes the current line, even an empty one.
        if (c == rules.Lf || c == rules.OtherLf) {
            lines.push_back(line);
            line.clear();
            open = false;
            continue;
        }
        open = true;
        if (c != rules.Cr)
            line += c;
    }
    // An unended last line is kept, but a file ending in a line end gets no extra empty line.
    if (open)
        lines.push_back(line);
    return lines;
}

// Lines of random lengths over `alphabet`, from a fixed seed.
std::string RandomLines(size_t bytes, const std::string& alphabet, size_t longest, uint32_t seed) {
    // A linear congruential generator from a fixed seed, so each seed gives the same text on every
    // run.
    uint32_t state = seed;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        // Drops the low 8 bits, which repeat with short periods in such a generator, and leaves 24
        // bits.
        return state >> 8;
    };
    std::string text;
    while (text.size() < bytes) {
        // Line lengths run from 0 to longest inclusive.
        const size_t length = next() % (longest + 1);
        for (size_t i = 0; i < length; ++i) text += alphabet[next() % alphabet.size()];
        // About one line in three ends with a bare LF and the rest with CR LF; line-end and CR
        // bytes in the alphabet add more.
        text += next() % 3 == 0 ? "\n" : "\r\n";
    }
    return text;
}

// The ebcdic flag picks kEbcdicLineRules instead of the default rules, for both the model and the
// reader.
struct ScanCase {
    const char* name;
    std::string bytes;
    bool ebcdic = false;
};

std::vector<ScanCase> ScanCases() {
    std::vector<ScanCase> cases = {
        {"ShortLinesCrLf", RandomLines(300000, "ABC 123", 130, 1)},
        {"ManyCrsAndLfs", RandomLines(20000, "a\r\n\r", 70, 2)},
        {"LinesAcrossBlocks", RandomLines(700000, "xyz", 5000, 3)},
        {"OneLineLongerThanTheBlock", std::string(600000, 'q') + "\r\nend\n"},
        {"ControlBytesBesideTheRules",
         RandomLines(50000, "\x0A\x0D\x15\x25\x0B\x0C\x19\x1B", 90, 4)},
        {"EbcdicLineEnds", RandomLines(60000, "\x0A\x0D\x15\x25\x1A\xC1", 90, 5), true},
        {"EbcdicLongLines", RandomLines(400000, "\x0D\xC1\xC2", 3000, 6), true},
    };
    std::string late_z = RandomLines(400000, "ABC", 100, 7);
    // A Ctrl-Z at byte 300001, past the first block, so the lines before it come from several
    // block scans.
    late_z[300001] = kCtrlZ;
    cases.push_back({"CtrlZPastTheFirstBlock", late_z});
    // 63 letters and a CR fill bytes 0 to 63, which puts the Ctrl-Z at byte 64, the start of the
    // second 64-byte word; the model gives one line of 63 'a'.
    std::string z_at_64 = std::string(63, 'a') + "\r\x1A" + "b\n";
    cases.push_back({"CtrlZAtAWordsStart", z_at_64});
    // A Ctrl-Z right after a CR ends input with "abc" as the only line.
    cases.push_back({"CtrlZAfterCr", "abc\r\x1A\ndef\n"});
    return cases;
}

class ScanPaths : public ::testing::TestWithParam<ScanCase> {};

// Each path the processor has gives the model's lines, read whole and in small reads, kept whole
// and kept short.
TEST_P(ScanPaths, GiveTheModelsLines) {
    const ScanCase& c = GetParam();
    const tessarin::LineRules rules = c.ebcdic ? kEbcdicLineRules : tessarin::LineRules{};
    const std::vector<std::string> expected = ModelLines(c.bytes, rules);
    TempDir dir;
    const std::string path = dir.File("in.txt");
    WriteBytes(path, c.bytes);
    // Each path is crossed with the descriptor path, reads of 1000 and 65537 bytes, and kept
    // lengths of 0, 5 and unbounded.
    for (const SimdPath simd : SimdPathsHere()) {
        for (size_t chunk : {0, 1000, 65537}) {
            for (size_t kept : {size_t{0}, size_t{5}, std::numeric_limits<size_t>::max()}) {
                ChunkedFile file(path, chunk);
                LineReader reader;
                // The vector path and the rules are set before Open, and the kept length after it.
                reader.SetSimdPath(simd);
                reader.SetLineRules(rules);
                file.Open(reader);
                reader.SetKeptLength(kept);
                std::vector<std::string> lines;
                bool same_lengths = true;
                while (!reader.AtEnd()) {
                    lines.emplace_back(reader.ReadLine());
                    const size_t at = lines.size() - 1;
                    // Also goes false when the reader gives more lines than the model, since at
                    // would then be past the end of expected.
                    same_lengths = same_lengths && at < expected.size() &&
                                   reader.LastLineLength() == expected[at].size();
                }
                std::vector<std::string> kept_lines;
                for (const std::string& line : expected) kept_lines.push_back(line.substr(0, kept));
                const std::string where = std::string(SimdPathName(simd)) + ", reads of " +
                                          std::to_string(chunk) + ", kept " + std::to_string(kept);
                EXPECT_EQ(lines.size(), kept_lines.size()) << where;
                // EXPECT_TRUE on the comparison keeps a failure from printing vectors holding
                // hundreds of thousands of bytes.
                EXPECT_TRUE(lines == kept_lines) << where;
                EXPECT_TRUE(same_lengths) << where;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ScanPaths, ::testing::ValuesIn(ScanCases()),
                         [](const auto& info) { return info.param.name; });

// The paths this processor has: at least the plain one and, on x86-64, SSE2.
TEST(ScanPaths, ThePlainPathIsAlwaysThere) {
    ASSERT_FALSE(SimdPathsHere().empty());
    EXPECT_EQ(SimdPathsHere().front(), SimdPath::Plain);
#if defined(__x86_64__)
    EXPECT_NE(std::find(SimdPathsHere().begin(), SimdPathsHere().end(), SimdPath::Sse2),
              SimdPathsHere().end());
#endif
}

// ---- The paths around the loop ----

// A pipe read from is widened, where the system allows, so that a read can take a whole block;
// its lines are those of the same bytes in a file.
TEST(PipeInput, IsWidenedAndGivesTheSameLines) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const std::string bytes = RandomLines(200000, "ABC \r", 120, 11);
    // The writer has its own thread because writes block once the pipe is full until the reader
    // drains it. Closing the write end gives the reader its end of input.
    std::thread writer([&] {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fds[1], bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        ::close(fds[1]);
    });
    LineReader reader;
    reader.BorrowDescriptor(fds[0], "pipe");
#if defined(F_GETPIPE_SZ)
    const int size = ::fcntl(fds[0], F_GETPIPE_SZ);
    std::ifstream max_file("/proc/sys/fs/pipe-max-size");
    int max_size = 0;
    max_file >> max_size;
    // The widened size is only required when the system maximum allows 1 MiB or the process runs
    // as root; if the limit file cannot be read, max_size stays 0 and only root is checked.
    if (max_size >= (1 << 20) || ::geteuid() == 0) {
        EXPECT_GE(size, 1 << 20);
    }
#endif
    std::vector<std::string> lines;
    while (!reader.AtEnd()) lines.emplace_back(reader.ReadLine());
    // Joins before closing the read end, so the writer never writes into a pipe with no reader.
    writer.join();
    ::close(fds[0]);
    EXPECT_TRUE(lines == ModelLines(bytes, tessarin::LineRules{}));
}

// Writing back as the data is written leaves the file's bytes as they are, across many steps.
TEST(WriteBack, LeavesTheBytesAsWritten) {
    TempDir dir;
    const std::string path = dir.File("out.txt");
    std::string expected;
    {
        LineWriter writer;
        writer.OpenForWriting(path);
        writer.StartWriteBackAsWritten();
        // 997 letters plus CR LF make 999 bytes a line, the step the loop counts by.
        const std::string line = Letters(997);
        // Writes until at least three write-back steps of data have gone out, so write-back runs
        // several times.
        for (int64_t i = 0; i * 999 < 3 * LineWriter::kWriteBackStep; ++i) {
            writer.WriteLine(line);
            expected += line + "\r\n";
        }
        writer.Sync();
        writer.Close();
    }
    // EXPECT_TRUE keeps a mismatch from printing several steps' worth of text.
    EXPECT_TRUE(ReadBytes(path) == expected);
}

}  // namespace
}  // namespace tessarin
