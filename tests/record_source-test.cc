/*
 * Checks that MakeRecordSource cuts a file into records for fixed-length, variable (record
 * descriptor words), variable-blocked (block descriptor words) and line framings. Each FramingCase
 * is written to a temporary file and read by ReadRecords several times: once with plain reads,
 * then through the ChunkedRead seam with the global g_chunk capping every read. Records, whole
 * lengths, warnings and the offset of a malformed word must therefore not depend on how the bytes
 * arrive. Word, Rdw and Bdw build the descriptor words the cases hold, and separate tests cover a
 * failing read, the read limit, and the Ctrl-Z warning for a regular file and for a pipe.
 */
#include "record_source.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "file_error.h"
#include "os_file.h"
#include "test_support.h"

namespace tessarin {
namespace {

using namespace std::string_literals;
using namespace test;

// Reads hand out at most this many bytes, so records straddle the blocks read.
size_t g_chunk = 0;
// Installed only when g_chunk is nonzero: a cap of zero would ask read for no bytes, and its 0
// result would look like the end of the file.
ssize_t ChunkedRead(int fd, void* buf, size_t count) {
    return ::read(fd, buf, std::min(count, g_chunk));
}

// A record descriptor word (or block descriptor word) before `data`: LL counts the word.
std::string Word(size_t length, unsigned char third = 0, unsigned char fourth = 0) {
    // The length goes big-endian into the first two bytes and only its low 16 bits survive, so
    // Word(9) is the bytes 0, 9, 0, 0; the third and fourth bytes let a case put nonzero values
    // where the readers expect zero.
    return {static_cast<char>(length >> 8), static_cast<char>(length & 0xFF),
            static_cast<char>(third), static_cast<char>(fourth)};
}
std::string Rdw(const std::string& data) {
    // The word counts itself, so Rdw("ab") is six bytes whose word says 6.
    return Word(data.size() + 4) + data;
}
std::string Bdw(const std::vector<std::string>& records) {
    // Each record gets its own word inside the block, and the block word counts itself too:
    // Bdw({"ab", "cde"}) holds words of 6 and 7, 13 bytes in all, under a block word of 17.
    std::string block;
    for (const std::string& record : records) block += Rdw(record);
    return Word(block.size() + 4) + block;
}

// What one pass gives. When MalformedRecord is thrown, malformed_at holds its offset and taken
// stays 0; records read before the throw are kept but never compared.
struct Read {
    std::vector<std::string> records;
    std::vector<uint64_t> whole;  // each record's whole length
    std::optional<int64_t> malformed_at;
    RecordWarnings warnings;
    int64_t taken = 0;
};

// A null seams pointer leaves the plain reads. The line rules change only when the framing treats
// Ctrl-Z as data, and every other framing keeps the reader's own rules.
Read ReadRecords(const std::string& path, const Framing& framing, size_t kept,
                 const FileSeams* seams) {
    LineReader in;
    in.SetSeams(seams);
    in.OpenForReading(path);
    if (framing.CtrlZIsData)
        in.SetLineRules({'\n', '\n', '\r', false});
    Read read;
    try {
        const std::unique_ptr<RecordSource> source =
            MakeRecordSource(in, framing, kept, nullptr, &read.warnings);
        // WholeLength is asked right after Next, so it describes the record just returned; a
        // record cut to kept still reports its full length, 32001 in the Length32001 case.
        while (!source->AtEnd()) {
            read.records.emplace_back(source->Next());
            read.whole.push_back(source->WholeLength());
        }
        read.taken = source->BytesTaken();
    } catch (const MalformedRecord& e) {
        read.malformed_at = e.Offset();
        // The message is the path, then the byte offset of the refused word.
        EXPECT_EQ(e.what(), path + ": malformed record descriptor word at byte offset " +
                                std::to_string(e.Offset()));
    }
    return read;
}

// One row of the table. kept caps each returned record; when malformed_at is set, the pass must
// fail at that offset, and records, whole and warnings are then not checked.
struct FramingCase {
    const char* name;
    Framing framing;
    std::string bytes;
    std::vector<std::string> records;  // each cut to `kept`
    size_t kept = 1000;
    std::optional<int64_t> malformed_at = std::nullopt;
    std::vector<uint64_t> whole = {};  // when given: each record's whole length
    RecordWarnings warnings = {};      // "IN" stands for the input's name
};

class Framings : public ::testing::TestWithParam<FramingCase> {};

TEST_P(Framings, CutTheInputIntoRecords) {
    const FramingCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.File("in.bin");
    WriteBytes(path, c.bytes);
    RecordWarnings warnings;
    // Warnings name the temporary path, which is only known once the folder exists.
    for (const std::string& warning : c.warnings)
        warnings.push_back(ReplaceAll(warning, "IN", path));
    // Large inputs in uneven large reads: byte by byte they would take long for nothing more.
    const std::vector<size_t> chunks =
        c.bytes.size() > 65536 ? std::vector<size_t>{0, 70001} : std::vector<size_t>{0, 1, 3, 7};
    // Each chunk size is one pass over the same file; 0 installs no seams, so that pass uses the
    // plain reads.
    for (const size_t chunk : chunks) {
        g_chunk = chunk;
        FileSeams chunked;
        chunked.Read = ChunkedRead;
        const Read read = ReadRecords(path, c.framing, c.kept, chunk ? &chunked : nullptr);
        EXPECT_EQ(read.malformed_at, c.malformed_at) << "reads of " << chunk << " bytes";
        if (!c.malformed_at) {
            EXPECT_EQ(read.records, c.records) << "reads of " << chunk << " bytes";
            EXPECT_EQ(read.warnings, warnings) << "reads of " << chunk << " bytes";
            if (!c.whole.empty()) {
                EXPECT_EQ(read.whole, c.whole) << "reads of " << chunk << " bytes";
            }
            // BytesTaken must equal the file size only when nothing is skipped at the end and the
            // framing is not lines; other cases leave it unchecked.
            if (c.framing.SkipLast == 0 && c.framing.Lines() == false) {
                EXPECT_EQ(read.taken, static_cast<int64_t>(c.bytes.size()));
            }
        }
    }
}

// Builders for the Framing aggregate: format, record length, records skipped first and last, and,
// for lines, whether Ctrl-Z is data.
Framing Fixed(uint64_t length, uint64_t first = 0, uint64_t last = 0) {
    return {RecordFormat::Fixed, length, first, last};
}
Framing V(uint64_t first = 0, uint64_t last = 0) {
    return {RecordFormat::Variable, 0, first, last};
}
Framing Vb() {
    return {RecordFormat::VariableBlocked};
}
Framing Lines(uint64_t first = 0, uint64_t last = 0, bool ctrl_z_data = false) {
    return {RecordFormat::Lines, 0, first, last, ctrl_z_data};
}

std::vector<FramingCase> FixedCases() {
    // The record starts with 'a' and ends with 'z', so a cut to 4 bytes gives "axxx", showing that
    // the start is kept and the end dropped.
    std::string long_record(32001, 'x');
    long_record[0] = 'a';
    long_record[32000] = 'z';
    // In SkipFirstAndLast, "HHd1d2TT" in records of 2 is HH, d1, d2 and TT, and skipping one at
    // each end leaves d1 and d2. In ShortLastRecordPastTheKeptLength, 700000 bytes in records of
    // 600000 leave a last record of 100000, which is cut to kept and still warned about.
    return {
        {"LengthOne", Fixed(1), "abc", {"a", "b", "c"}},
        {"LengthTwo", Fixed(2), "abcdef", {"ab", "cd", "ef"}},
        {"LengthHundred",
         Fixed(100),
         std::string(100, 'a') + std::string(100, 'b'),
         {std::string(100, 'a'), std::string(100, 'b')}},
        {"Length32001HeldUpToTheKeptLength",
         Fixed(32001),
         long_record + long_record,
         {"axxx", "axxx"},
         4,
         std::nullopt,
         {32001, 32001}},
        {"LongerThanTheBlocksRead",
         Fixed(600000),
         std::string(1200000, 'q'),
         {"qq", "qq"},
         2,
         std::nullopt,
         {600000, 600000}},
        {"EmptyInput", Fixed(10), "", {}},
        {"ShortLastRecordConvertedAndTold",
         Fixed(4),
         "abcdef",
         {"abcd", "ef"},
         1000,
         std::nullopt,
         {4, 2},
         {"IN: the last record has 2 bytes, not 4"}},
        {"ShortLastRecordPastTheKeptLength",
         Fixed(600000),
         std::string(700000, 'r'),
         {"rrr", "rrr"},
         3,
         std::nullopt,
         {600000, 100000},
         {"IN: the last record has 100000 bytes, not 600000"}},
        {"CrLfCtrlZAndNulAreData",
         Fixed(3),
         "a\r\n\x1A\0b\n\n\n"s,
         {"a\r\n", "\x1A\0b"s, "\n\n\n"}},
        {"SkipFirstAndLast", Fixed(2, 1, 1), "HHd1d2TT", {"d1", "d2"}},
        {"SkipMoreThanThereAre", Fixed(2, 2, 2), "aabbcc", {}},
        {"SkipFirstPastTheEnd", Fixed(2, 9, 0), "aabbcc", {}},
        {"SkipLastAll", Fixed(2, 0, 3), "aabbcc", {}},
        {"ShortLastRecordSkippedLastIsNotTold", Fixed(4, 0, 1), "abcdef", {"abcd"}},
        {"ShortLastRecordSkippedFirstIsNotTold", Fixed(4, 2, 0), "abcdef", {}},
        {"SkipLastKeepsWholeLengths",
         Fixed(5, 0, 1),
         "abcdeabcdeabcde",
         {"ab", "ab"},
         2,
         std::nullopt,
         {5, 5}},
    };
}

std::vector<FramingCase> VariableCases() {
    // A record of 32756 bytes takes a word of 32760, the largest length accepted here;
    // RdwLengthAboveLimit refuses 32761 at offset 0.
    const std::string big(32756, 'w');
    // Rdw("ab") spans bytes 0 to 5, so the word of 3 after it is refused at 6. Rdw("abc") spans 0
    // to 6, so a word past the end, or one cut to two bytes, is refused at 7. In VbBlockPastTheEnd
    // the first block is 10 bytes and the next block word says 20, but the file ends at 19, right
    // after the record of "x", where the next record word would start.
    return {
        {"RdwRecords",
         V(),
         Rdw("hello") + Rdw("") + Rdw("x\r\n\x1A\0"s),
         {"hello", "", "x\r\n\x1A\0"s}},
        {"RdwLongestRecord", V(), Rdw(big), {big}, 40000},
        {"RdwKeptLength", V(), Rdw("hello") + Rdw("hi"), {"hel", "hi"}, 3, std::nullopt, {5, 2}},
        {"RdwEmptyInput", V(), "", {}},
        {"RdwLengthBelowFour", V(), Rdw("ab") + Word(3) + "x", {}, 1000, 6},
        {"RdwLengthAboveLimit", V(), Word(32761) + std::string(32757, 'a'), {}, 1000, 0},
        {"RdwThirdByteSet", V(), Rdw("ab") + Word(6, 1) + "cd", {}, 1000, 6},
        {"RdwFourthByteSetSpanned", V(), Word(6, 0, 1) + "cd", {}, 1000, 0},
        {"RdwRecordPastTheEnd", V(), Rdw("abc") + Word(10) + "abc", {}, 1000, 7},
        {"RdwCutWord", V(), Rdw("abc") + "\0\x08"s, {}, 1000, 7},
        // GnuCOBOL's own variable files count the data alone: the first word is then too short.
        {"GnuCobolVariableFileRefusedAtTheStart", V(), "\0\x03\0\0abc"s, {}, 1000, 0},
        {"RdwSkipHeaderAndTrailer",
         V(1, 1),
         Rdw("HDR") + Rdw("d1") + Rdw("d2") + Rdw("TRL"),
         {"d1", "d2"}},
        {"VbBlocks", Vb(), Bdw({"ab", "cde"}) + Bdw({"f"}), {"ab", "cde", "f"}},
        {"VbBlockOfTheLongestRecord",
         Vb(),
         Word(32760) + Rdw(std::string(32752, 'b')),
         {std::string(32752, 'b')},
         40000},
        {"VbBlockLengthBelowEight", Vb(), Word(7) + "abc", {}, 1000, 0},
        {"VbBlockLengthAboveLimit", Vb(), Word(32761) + Rdw("a"), {}, 1000, 0},
        {"VbExtendedBlockWordRefused", Vb(), "\x80\0\0\x10"s + Rdw("abcdefghijkl"), {}, 1000, 0},
        {"VbBlockThirdByteSet", Vb(), Word(9, 0, 1) + Rdw("a"), {}, 1000, 0},
        {"VbRecordPastItsBlock", Vb(), Word(9) + Rdw("abc"), {}, 1000, 4},
        {"VbBlockPastTheEnd", Vb(), Bdw({"ab"}) + Word(20) + Rdw("x"), {}, 1000, 19},
        {"VbRecordWordCutByTheBlockEnd", Vb(), Word(10) + Rdw("ab") + Word(6), {}, 1000, 10},
    };
}

std::vector<FramingCase> LineCases() {
    // In LinesSkipLastCountsBackFromACtrlZ the lines end at the Ctrl-Z after "c", so a, b and c
    // are read and skipping the last drops c, not e.
    return {
        {"LinesSkipFirstAndLast", Lines(1, 1), "H\nd1\nd2\nT\n", {"d1", "d2"}},
        {"LinesSkipMoreThanThereAre", Lines(3, 3), "a\nb\nc\n", {}},
        {"LinesSkipLastCountsBackFromACtrlZ",
         Lines(0, 1),
         "a\nb\nc\x1A"
         "d\ne\n",
         {"a", "b"}},
        {"LinesCtrlZAsData", Lines(0, 0, true), "a\x1A\nb\n", {"a\x1A", "b"}},
    };
}

// Test names come from each case's name field.
INSTANTIATE_TEST_SUITE_P(Fixed, Framings, ::testing::ValuesIn(FixedCases()),
                         [](const auto& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(Variable, Framings, ::testing::ValuesIn(VariableCases()),
                         [](const auto& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(Lines, Framings, ::testing::ValuesIn(LineCases()),
                         [](const auto& info) { return info.param.name; });

// A read that fails is the input's error, whatever the framing.
TEST(Framings, ReadErrorNamesTheInput) {
    // Every read fails with EIO; AtEnd needs a read, so for each framing a FileError carrying the
    // input's path must come at the latest from that call.
    TempDir dir;
    const std::string path = dir.File("in.bin");
    WriteBytes(path, Rdw("abcdef"));
    FileSeams failing;
    failing.Read = [](int, void*, size_t) -> ssize_t {
        errno = EIO;
        return -1;
    };
    for (const Framing& framing : {V(), Vb(), Fixed(3)}) {
        LineReader in;
        in.SetSeams(&failing);
        in.OpenForReading(path);
        try {
            const std::unique_ptr<RecordSource> source = MakeRecordSource(in, framing, 100);
            (void)source->AtEnd();
            ADD_FAILURE() << "no error";
        } catch (const FileError& e) {
            EXPECT_EQ(e.Path(), path);
            EXPECT_EQ(e.SystemError(), EIO);
        }
    }
}

// A look at the start stops at the read limit without a warning or an error for the record it
// cuts.
TEST(Framings, ReadLimitCutsQuietly) {
    // With a limit of 12, the variable framing gets the 10-byte first record and stops inside the
    // second word, while records of 7 give bytes 0 to 6 and then a 5-byte second record that draws
    // no warning.
    TempDir dir;
    const std::string path = dir.File("in.bin");
    WriteBytes(path, Rdw("abcdef") + Rdw("ghijkl"));
    for (const Framing& framing : {V(), Fixed(7)}) {
        LineReader in;
        in.OpenForReading(path);
        in.SetReadLimit(12);
        RecordWarnings warnings;
        const std::unique_ptr<RecordSource> source =
            MakeRecordSource(in, framing, 100, nullptr, &warnings);
        std::vector<std::string> records;
        while (!source->AtEnd()) records.emplace_back(source->Next());
        EXPECT_EQ(records.size(), framing.Format == RecordFormat::Fixed ? 2u : 1u);
        EXPECT_TRUE(source->StoppedAtReadLimit());
        EXPECT_EQ(warnings, RecordWarnings{});
    }
}

struct CtrlZCase {
    const char* name;
    std::string bytes;
    // nullopt when the input must draw no warning.
    std::optional<std::string> warning;  // "IN" for the input's name
};

class CtrlZWarnings : public ::testing::TestWithParam<CtrlZCase> {};

// The same warning for a regular file (counted again from its start) and a pipe (counted as
// read), but for the bytes left, which only a regular file's size tells.
TEST_P(CtrlZWarnings, SayWhereTheInputEnded) {
    const CtrlZCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.File("in.txt");
    WriteBytes(path, c.bytes);
    LineReader in;
    in.OpenForReading(path);
    {
        // The source is read to its end before CtrlZWarning is asked, and LinesRead supplies the
        // count of lines read.
        const std::unique_ptr<RecordSource> source = MakeRecordSource(in, {}, 100);
        while (!source->AtEnd()) source->Next();
        const std::optional<std::string> warning = CtrlZWarning(in, source->LinesRead());
        ASSERT_EQ(warning.has_value(), c.warning.has_value());
        if (warning) {
            EXPECT_EQ(*warning, ReplaceAll(*c.warning, "IN", path));
        }
    }
    // The whole text goes into the pipe before any read, and the write end is closed so the reader
    // sees the end; the texts here are at most a few hundred bytes.
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    ASSERT_EQ(::write(pipe_ends[1], c.bytes.data(), c.bytes.size()),
              static_cast<ssize_t>(c.bytes.size()));
    ::close(pipe_ends[1]);
    LineReader piped;
    piped.AttachDescriptor(FileDescriptor(pipe_ends[0]), "standard input");
    const std::unique_ptr<RecordSource> source = MakeRecordSource(piped, {}, 100);
    while (!source->AtEnd()) source->Next();
    const std::optional<std::string> warning = CtrlZWarning(piped, source->LinesRead());
    ASSERT_EQ(warning.has_value(), c.warning.has_value());
    if (warning) {
        const std::string expected = ReplaceAll(*c.warning, "IN", "standard input");
        // A pipe has no size, so the count after "; " is replaced by "more bytes follow".
        EXPECT_EQ(*warning, expected.substr(0, expected.find("; ")) + "; more bytes follow");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CtrlZWarnings,
    ::testing::Values(
        CtrlZCase{"NoCtrlZ", "a\nb\n", std::nullopt},
        CtrlZCase{"CtrlZAtTheVeryEnd", "a\nb\n\x1A", std::nullopt},
        CtrlZCase{"PaddedWithCtrlZ", "a\nb\n" + std::string(300, '\x1A'), std::nullopt},
        CtrlZCase{"InsideALine",
                  "a\nbc\x1A"
                  "de\n",
                  "IN: line 2: a Ctrl-Z ends the input here; 3 more bytes were not converted"},
        CtrlZCase{"AtALinesStart",
                  "a\nb\n\x1A"
                  "c\n",
                  "IN: line 3: a Ctrl-Z ends the input here; 2 more bytes were not converted"},
        CtrlZCase{"FirstByte",
                  "\x1A"
                  "abc",
                  "IN: line 1: a Ctrl-Z ends the input here; 3 more bytes were not converted"},
        CtrlZCase{"AfterALoneCr",
                  "a\n\r\x1A"
                  "b",
                  "IN: line 2: a Ctrl-Z ends the input here; 1 more bytes were not converted"},
        CtrlZCase{"PaddingThenData", "a\n\x1A\x1A\x1Ax",
                  "IN: line 2: a Ctrl-Z ends the input here; 3 more bytes were not converted"}),
    [](const auto& info) { return info.param.name; });

// Past the block read with the Ctrl-Z, a regular file is looked at to its end for data.
TEST(CtrlZWarnings, DataFarPastTheBlockOfARegularFile) {
    TempDir dir;
    const std::string path = dir.File("in.txt");
    // Two blocks of Ctrl-Z put the "z" beyond the block that holds the first one; the count,
    // padding.size(), is the padding less its first byte, plus the "z".
    const std::string padding(LineReader::kBlockSize * 2, '\x1A');
    WriteBytes(path, "a\n" + padding + "z");
    LineReader in;
    in.OpenForReading(path);
    const std::unique_ptr<RecordSource> source = MakeRecordSource(in, {}, 100);
    while (!source->AtEnd()) source->Next();
    EXPECT_EQ(CtrlZWarning(in, source->LinesRead()),
              path + ": line 2: a Ctrl-Z ends the input here; " + std::to_string(padding.size()) +
                  " more bytes were not converted");
}

}  // namespace
}  // namespace tessarin
