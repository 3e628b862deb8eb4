/*
 * Checks that ReadPreviewSample sees a file's first lines as the conversion would. It covers line
 * ends and CRs, a Ctrl-Z that ends the input, the 32000-column cut and the 4 MiB read limit, with
 * the Wider and Cut flags reporting each cut. Other tests check that a FIFO or a missing file
 * throws FileError, that sampling leaves a LineReader's kept length as it found it, and that a
 * huge sparse file is read only up to kPreviewReadBytes. A second suite checks that PieceOf gives
 * each field the bytes DelimitedFormat's AppendRecord writes for it.
 */
#include "preview_model.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "field_table.h"
#include "file_error.h"
#include "output_format.h"
#include "piece.h"
#include "test_support.h"

namespace tessarin {
namespace {

using Lines = std::vector<std::string>;

// One input with its line limit and the lines and flags ReadPreviewSample should report; Wider and
// Cut default to false, so most cases give only their lines.
struct SampleCase {
    const char* name;
    std::string input;
    size_t max_lines;
    Lines lines;
    bool wider = false;
    bool cut = false;
};

class Sample : public ::testing::TestWithParam<SampleCase> {};

// The bytes go through a real temporary file and are read back by path, so opening the file is
// part of each case.
TEST_P(Sample, ReadsTheFirstLinesAsTheConversionDoes) {
    const SampleCase& c = GetParam();
    const test::TempDir dir("preview");
    test::WriteBytes(dir.File("in"), c.input);
    const PreviewSample sample = ReadPreviewSample(dir.File("in"), c.max_lines);
    EXPECT_EQ(sample.Lines, c.lines);
    EXPECT_EQ(sample.Wider, c.wider);
    EXPECT_EQ(sample.Cut, c.cut);
}

// One mebibyte of 'x'; five of them make a single line that runs past the 4 MiB read limit.
const std::string kMiB(1 << 20, 'x');

std::vector<SampleCase> SampleCases() {
    using namespace std::string_literals;
    // In LineEndsAndCrs every CR is dropped, not only one before LF: "ef\r\r\n" gives "ef" and
    // "g\rh\n" gives "gh". A 32001-column line gives 32000 columns and sets Wider, while a line of
    // exactly 32000 does not. In ReadingStopsAt4MiB the 5 MiB line is cut to 32000 columns (Wider)
    // and reading stops inside it (Cut).
    return {
        {"Empty", "", 10, {}},
        {"LineEndsAndCrs", "ab\r\ncd\nef\r\r\ng\rh\n", 10, {"ab", "cd", "ef", "gh"}},
        {"LastLineWithoutEnd", "ab\ncd", 10, {"ab", "cd"}},
        {"OnlyTheFirstLines", "1\n2\n3\n4\n", 2, {"1", "2"}},
        {"CtrlZEndsTheInput",
         "ab\ncd\x1A"
         "ef\n",
         10,
         {"ab", "cd"}},
        {"LinesCutAtColumn32000",
         std::string(32001, 'a') + "\nb\n",
         10,
         {std::string(32000, 'a'), "b"},
         true},
        {"ALineOfExactly32000ColumnsIsNotWider",
         std::string(32000, 'a'),
         10,
         {std::string(32000, 'a')}},
        // Never more than 4 MiB is read: a line running past it ends there.
        {"ReadingStopsAt4MiB",
         "ab\n" + kMiB + kMiB + kMiB + kMiB + kMiB,
         10,
         {"ab", std::string(32000, 'x')},
         true,
         true},
    };
}

// The lambda names each instance after its case, so a failure shows which input broke.
INSTANTIATE_TEST_SUITE_P(Inputs, Sample, ::testing::ValuesIn(SampleCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Opening a FIFO for reading blocks until a writer appears, so the sample must refuse it with
// FileError rather than hang the test.
TEST(SampleOf, AFifoIsRefusedNotWaitedOn) {
    const test::TempDir dir("preview");
    ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
    EXPECT_THROW(ReadPreviewSample(dir.File("fifo"), 10), FileError);
}

TEST(SampleOf, AMissingFileIsAFileError) {
    const test::TempDir dir("preview");
    EXPECT_THROW(ReadPreviewSample(dir.File("none"), 10), FileError);
}

// The reader is left as it was found: a conversion after the sample reads on from there.
TEST(SampleOf, LeavesTheReaderAsItWas) {
    const test::TempDir dir("preview");
    test::WriteBytes(dir.File("in"), "ab\ncdef\n");
    LineReader in;
    in.OpenForReading(dir.File("in"));
    // With a kept length of 3 each line is cut to 3 bytes; after a one-line sample the setting
    // must still be 3 and the next ReadLine must give the second line "cdef" cut to "cde".
    in.SetKeptLength(3);
    ReadPreviewSample(in, 1);
    EXPECT_EQ(in.KeptLength(), 3u);
    EXPECT_EQ(in.ReadLine(), "cde");
}

// A file whose reads are counted.
class CountedFile : public ByteSource {
  public:
    // The file is opened regular-only; Read adds only positive counts, so end of file (0) and
    // errors (-1) leave the total unchanged.
    explicit CountedFile(const std::string& path)
        : fd_(OpenForReadingLocked(path, ReadOpen::RegularOnly)) {}
    ssize_t Read(void* buf, size_t count) override {
        const ssize_t n = ::read(fd_.Get(), buf, count);
        if (n > 0)
            read_ += static_cast<size_t>(n);
        return n;
    }
    size_t BytesRead() const { return read_; }

  private:
    FileDescriptor fd_;
    size_t read_ = 0;
};

// A 10 GB input without a line end is looked at by its first 4 MiB alone.
TEST(SampleOf, AHugeFileIsReadOnlyAtItsStart) {
    const test::TempDir dir("preview");
    test::WriteBytes(dir.File("in"), "abc");
    // Sparse: it takes no room on the disk.
    ASSERT_EQ(::truncate(dir.File("in").c_str(), int64_t{10} << 30), 0);
    CountedFile file(dir.File("in"));
    LineReader in;
    in.ReadFrom(file, dir.File("in"));
    const PreviewSample sample = ReadPreviewSample(in, 100);
    // Exactly kPreviewReadBytes: the reader pulls nothing beyond the read limit, even though the
    // file is far larger.
    EXPECT_EQ(file.BytesRead(), static_cast<size_t>(kPreviewReadBytes));
    ASSERT_EQ(sample.Lines.size(), 1u);
    // The hole reads as NUL bytes, so the one line begins "abc" followed by a zero byte.
    EXPECT_EQ(sample.Lines[0].substr(0, 4), std::string("abc\0", 4));
    // Wider comes from the 32000-column cut, and Cut from reaching the read limit before any line
    // end.
    EXPECT_TRUE(sample.Wider);
    EXPECT_TRUE(sample.Cut);
}

using test::Table;

// Table takes each field's 1-based start and width; pieces holds the 0-based offset and length
// each piece must have in the line, so field {1, 5} is expected at {0, 5}.
struct PieceCase {
    const char* name;
    std::string line;
    FieldTable table;
    std::vector<std::pair<size_t, size_t>> pieces;  // from, length
};

class Pieces : public ::testing::TestWithParam<PieceCase> {};

// The pieces, shown as the window's output writes them and joined, are the output line the
// conversion writes.
TEST_P(Pieces, AreWhatTheConversionCuts) {
    const PieceCase& c = GetParam();
    // Fields is indexed from 1, so piece i belongs to Fields[i + 1], and the table must have
    // exactly one field per expected piece.
    ASSERT_EQ(static_cast<size_t>(c.table.FieldCount), c.pieces.size());
    const auto format = DelimitedFormat({});
    std::string joined;
    for (size_t i = 0; i < c.pieces.size(); ++i) {
        const std::string_view piece = PieceOf(c.line, c.table.Fields[i + 1]);
        EXPECT_EQ(piece, std::string_view(c.line).substr(c.pieces[i].first, c.pieces[i].second))
            << i;
        if (i > 0)
            joined += '\t';
        // Each piece goes through AppendPiece, so any quoting the format applies, for example to
        // the CommaQuoted line, is the same on both sides. The tab-joined result must equal
        // AppendRecord's output.
        format->AppendPiece(piece, joined);
    }
    std::string converted;
    format->AppendRecord(c.line, c.table, converted);
    EXPECT_EQ(joined, converted);
}

// A line shorter than a field gives what it has: "ABCDE12" gives field 6-10 the two bytes "12" and
// field 11 an empty piece. Overlapping or out-of-order fields are each cut on their own, an empty
// line gives empty pieces, and no fields give no pieces.
INSTANTIATE_TEST_SUITE_P(
    Lines, Pieces,
    ::testing::ValuesIn(std::vector<PieceCase>{
        {"Whole",
         "ABCDE12345XYYYY",
         Table({{1, 5}, {6, 5}, {11, 1}, {12, 4}}),
         {{0, 5}, {5, 5}, {10, 1}, {11, 4}}},
        {"ShortLineGivesWhatItHas",
         "ABCDE12",
         Table({{1, 5}, {6, 5}, {11, 1}}),
         {{0, 5}, {5, 2}, {7, 0}}},
        {"OverlapsAndAnyOrder", "ABCDEFG", Table({{3, 3}, {1, 4}}), {{2, 3}, {0, 4}}},
        {"CommaQuoted", "a,b c", Table({{1, 3}, {4, 2}}), {{0, 3}, {3, 2}}},
        {"EmptyLine", "", Table({{1, 2}}), {{0, 0}}},
        {"NoFields", "abc", Table({}), {}},
    }),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessarin
