// A conversion by several jobs writes what one job writes, byte for byte: every framing, every
// option, chunks small enough to put a boundary inside every kind of record, the warnings, the
// counts and the first failure in input order.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "character_set.h"
#include "chunked_conversion.h"
#include "conversion_job.h"
#include "field_table.h"
#include "file_error.h"
#include "output_format.h"
#include "record_decoder.h"
#include "run_rules.h"
#include "test_support.h"

namespace tessarin {
namespace {

// Up to column 29: a line of 300 bytes goes on past every field.
const FieldTable kTable = test::Table({{1, 3}, {4, 5}, {9, 1}, {10, 20}});

// Lines of many kinds from `seed`: empty ones, short ones, one longer than the fields reach,
// pieces with commas, quotes, blanks and tabs, CR LF, CR CR LF and lone CRs.
std::string MixedLines(unsigned seed, int count, const std::string& end = "\n",
                       bool lone_cr = true) {
    std::mt19937 random(seed);
    const std::string bytes = "abcXYZ019 ,\" ";
    std::string text;
    for (int i = 0; i < count; ++i) {
        const unsigned kind = random() % 10;
        size_t length = random() % 40;
        if (kind == 0)
            length = 0;
        if (kind == 1)
            length = 300;
        for (size_t j = 0; j < length; ++j) text += bytes[random() % bytes.size()];
        if (kind == 2)
            text += "\r\r";
        if (kind == 3 && lone_cr)
            text.insert(text.size() - length / 2, 1, '\r');  // a lone CR within the line
        text += end;
    }
    return text;
}

// The same with no byte that --quote=none refuses (no tab, no CR left in a line), so that only a
// row's own byte fails it.
std::string TabFreeLines(unsigned seed, int count) {
    return MixedLines(seed, count, "\n", false);
}

// EBCDIC 037 lines: letters, digits, blanks and commas, ending in 0x25 (LF) or 0x15 (NL), some
// with 0x0D (CR) before the end, and 0x0A and 0x1A as data.
std::string EbcdicLines(unsigned seed, int count) {
    std::mt19937 random(seed);
    const std::string bytes = "\xC1\xC2\xC3\xE9\xF0\xF1\xF9\x40\x6B\x0A\x1A\x9A";
    std::string text;
    for (int i = 0; i < count; ++i) {
        const size_t length = random() % 5 == 0 ? 200 : random() % 35;
        for (size_t j = 0; j < length; ++j) text += bytes[random() % bytes.size()];
        if (random() % 4 == 0)
            text += '\x0D';
        text += random() % 3 == 0 ? '\x15' : '\x25';
    }
    return text;
}

// Bytes of every kind, line ends and Ctrl-Z among them, for records of a fixed length.
std::string AnyBytes(unsigned seed, size_t length) {
    std::mt19937 random(seed);
    const std::string bytes = std::string("ab, \"\r\n\x1a\t") + '\0';
    std::string text;
    for (size_t i = 0; i < length; ++i) text += bytes[random() % bytes.size()];
    return text;
}

// UTF-8 lines with characters of two, three and four bytes.
std::string Utf8Lines(unsigned seed, int count) {
    std::mt19937 random(seed);
    const std::vector<std::string> characters = {
        "a", "b", " ", ",", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xD0\x96"};
    std::string text;
    for (int i = 0; i < count; ++i) {
        const size_t length = random() % 6 == 0 ? 120 : random() % 35;
        for (size_t j = 0; j < length; ++j) text += characters[random() % characters.size()];
        text += random() % 2 ? "\r\n" : "\n";
    }
    return text;
}

struct Setup {
    Framing Records;
    std::string Set;  // the --encoding, none when empty
    Units Unit = Units::Bytes;
    EncodingErrors Errors = EncodingErrors::Strict;
    OutputRules Rules;
    std::string Format = "delimited";
    bool Header = false;
};

struct JobCase {
    const char* name;
    std::vector<std::string> inputs;
    Setup setup;
    bool splits = true;  // whether the input is cut at all
    // What one job tells, in a warning or its failure: the rows show something to agree on.
    std::string told = "";
};

// What a run gave: everything a person or a front end sees of it.
struct Result {
    std::string Output;
    RecordWarnings Warnings;
    std::string Error;
    uint64_t Replacements = 0;
    int64_t Counted = 0;
    int64_t BytesTaken = 0;
    int64_t JobBytesTaken = 0;
    int MostJobs = 1;
};

std::string Described(const PieceError& e) {
    return "piece error in " + e.Input() + " record " + std::to_string(e.Record()) + " field " +
           std::to_string(e.Field()) + " problem " + std::to_string(static_cast<int>(e.Problem()));
}

// The two ways of sharing the work: the calling thread writes every chunk while the workers
// convert (the window's way), or it converts beside them and each thread writes its own.
enum class Writing { ByTheCaller, ByEachThread };

Result Convert(const test::TempDir& dir, const JobCase& c, int jobs, size_t chunk,
               Writing writing = Writing::ByTheCaller) {
    Result result;
    std::unique_ptr<ConversionJob> job = std::make_unique<ConversionJob>();
    job->SetJobs(jobs);
    job->SetCallerConverts(writing == Writing::ByEachThread);
    job->SetChunking(chunk, false);
    Decoding decoding;
    if (!c.setup.Set.empty())
        decoding.Set = CharacterSet::Open(c.setup.Set);
    decoding.Unit = c.setup.Unit;
    decoding.Errors = c.setup.Errors;
    job->SetDecoding(decoding);
    job->SetFraming(c.setup.Records);
    for (size_t i = 0; i < c.inputs.size(); ++i) {
        const std::string path = dir.File("in" + std::to_string(i));
        test::WriteBytes(path, c.inputs[i]);
        job->AddInput(path);
    }
    const std::string out = dir.File("out");
    test::WriteBytes(out, "old");
    job->OpenOutput(out);
    const std::vector<std::string> names = {"one", "two", "three", "four"};
    const std::unique_ptr<OutputFormat> format =
        FormatNamed(c.setup.Format).Make({c.setup.Rules, names, "-f"});
    try {
        job->Run(kTable, *format, c.setup.Header ? &names : nullptr, [&](const JobProgress& p) {
            result.Counted = p.Counted;
            result.BytesTaken = p.BytesTaken;
        });
    } catch (const PieceError& e) {
        result.Error = Described(e);
    } catch (const std::exception& e) {
        result.Error = e.what();
    }
    result.JobBytesTaken = job->BytesTaken();
    result.Warnings = job->Warnings();
    result.Replacements = job->Replacements();
    result.MostJobs = job->MostJobs();
    job.reset();
    result.Output = test::ReadBytes(out);
    return result;
}

class Jobs : public ::testing::TestWithParam<JobCase> {};

TEST_P(Jobs, WriteWhatOneJobWrites) {
    const JobCase& c = GetParam();
    const test::TempDir dir("jobs");
    const Result one = Convert(dir, c, 1, kChunkBytes);
    EXPECT_EQ(one.MostJobs, 1);
    std::string said = one.Error;
    for (const std::string& warning : one.Warnings) said += warning + "\n";
    if (c.told.empty())
        EXPECT_EQ(said, "");
    else
        EXPECT_NE(said.find(c.told), std::string::npos) << said;
    for (const size_t chunk : {size_t{1}, size_t{7}, size_t{64}, size_t{4096}}) {
        for (const int jobs : {2, 3, 8}) {
            for (const Writing writing : {Writing::ByTheCaller, Writing::ByEachThread}) {
                SCOPED_TRACE("chunks of " + std::to_string(chunk) + " bytes, " +
                             std::to_string(jobs) + " jobs, " +
                             (writing == Writing::ByTheCaller ? "written by the caller"
                                                              : "written by each thread"));
                const Result many = Convert(dir, c, jobs, chunk, writing);
                EXPECT_EQ(many.Output, one.Output);
                EXPECT_EQ(many.Warnings, one.Warnings);
                EXPECT_EQ(many.Error, one.Error);
                EXPECT_EQ(many.Replacements, one.Replacements);
                if (one.Error.empty()) {
                    // (After a failure, one job's count is of the blocks it had read ahead.)
                    EXPECT_EQ(many.JobBytesTaken, one.JobBytesTaken);
                    // The last progress said, where each job reports it after every record and
                    // several after every chunk.
                    EXPECT_EQ(many.Counted, one.Counted);
                    EXPECT_EQ(many.BytesTaken, one.BytesTaken);
                }
                const bool cut = c.splits && chunk < c.inputs.front().size();
                EXPECT_EQ(many.MostJobs > 1, cut);
            }
        }
    }
}

Setup Lines() {
    return {};
}
Setup WithRules(OutputRules rules) {
    Setup setup;
    setup.Rules = rules;
    return setup;
}
Setup WithRecords(Framing records) {
    Setup setup;
    setup.Records = records;
    return setup;
}
Setup InSet(std::string set, Units unit = Units::Bytes,
            EncodingErrors errors = EncodingErrors::Strict) {
    Setup setup;
    setup.Set = std::move(set);
    setup.Unit = unit;
    setup.Errors = errors;
    return setup;
}
Setup InCharacters(EncodingErrors errors = EncodingErrors::Strict) {
    Setup setup;
    setup.Unit = Units::Chars;
    setup.Errors = errors;
    return setup;
}
Setup AsFormat(std::string name) {
    Setup setup;
    setup.Format = std::move(name);
    return setup;
}
Setup WithHeader() {
    Setup setup;
    setup.Header = true;
    return setup;
}
Framing FixedOf(uint64_t length, uint64_t first = 0, uint64_t last = 0) {
    Framing framing;
    framing.Format = RecordFormat::Fixed;
    framing.RecordLength = length;
    framing.SkipFirst = first;
    framing.SkipLast = last;
    return framing;
}
Framing Skipping(uint64_t first, uint64_t last) {
    Framing framing;
    framing.SkipFirst = first;
    framing.SkipLast = last;
    return framing;
}
Framing CtrlZData() {
    Framing framing;
    framing.CtrlZIsData = true;
    return framing;
}

// Two records of RECFM=V, "ab" and "cdef", behind their descriptor words.
std::string VariableRecordsBytes(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += std::string("\x00\x06\x00\x00", 4) + "ab";
        text += std::string("\x00\x08\x00\x00", 4) + "cdef";
    }
    return text;
}

Framing Variable() {
    Framing framing;
    framing.Format = RecordFormat::Variable;
    return framing;
}

const std::string kLines = MixedLines(1, 400);

INSTANTIATE_TEST_SUITE_P(
    Table, Jobs,
    ::testing::Values(
        // Framings.
        JobCase{"LinesEndingInLf", {kLines}, Lines()},
        JobCase{"LinesEndingInCrLf", {MixedLines(2, 300, "\r\n")}, Lines()},
        JobCase{"NoLineEndAtTheEnd", {MixedLines(3, 200) + "last,one"}, Lines()},
        JobCase{"ALoneCrAtTheEnd", {MixedLines(4, 200) + "last\r"}, Lines()},
        JobCase{"ALineLongerThanEveryChunk",
                {std::string("ab\n") + std::string(20000, 'x') + "\ncd\n" + test::Letters(9000)},
                Lines()},
        JobCase{"EmptyLinesOnly", {std::string(500, '\n')}, Lines()},
        JobCase{"ACtrlZMidFileEndsTheOutputThere",
                {MixedLines(5, 200) + "ab\x1a" + "cd\n" + MixedLines(6, 200)},
                Lines(),
                true,
                "a Ctrl-Z ends the input here"},
        JobCase{"ACtrlZOpeningALine",
                {MixedLines(7, 150) + "\x1a" + MixedLines(8, 100)},
                Lines(),
                true,
                "a Ctrl-Z ends the input here"},
        JobCase{"CtrlZPaddingToTheEnd", {MixedLines(9, 200) + std::string(300, '\x1a')}, Lines()},
        JobCase{"CtrlZAsData",
                {MixedLines(10, 100) + "ab\x1a" + "cd\n" + MixedLines(11, 100)},
                WithRecords(CtrlZData())},
        JobCase{"EbcdicLines", {EbcdicLines(12, 300)}, InSet("IBM037")},
        JobCase{"EbcdicLinesInCharacters", {EbcdicLines(13, 300)}, InSet("IBM037", Units::Chars)},
        JobCase{"FixedLengthRecordsShortLast",
                {AnyBytes(14, 2000 * 9 + 4)},
                WithRecords(FixedOf(9)),
                true,
                "the last record has 4 bytes, not 9"},
        JobCase{"FixedLengthRecordsWhole", {AnyBytes(15, 700 * 13)}, WithRecords(FixedOf(13))},
        JobCase{"FixedLengthRecordsLongerThanTheFields",
                {AnyBytes(16, 40 * 1000 + 3)},
                WithRecords(FixedOf(1000)),
                true,
                "the last record has 3 bytes"},
        JobCase{"FixedLengthSkippingBothEnds",
                {AnyBytes(17, 500 * 9 + 4)},
                WithRecords(FixedOf(9, 3, 2))},
        JobCase{"FixedLengthSkippingMoreThanThere",
                {AnyBytes(18, 50 * 9)},
                WithRecords(FixedOf(9, 30, 30))},
        JobCase{"LinesSkippingTheFirst", {kLines}, WithRecords(Skipping(5, 0))},
        JobCase{"LinesSkippingMoreThanThere", {MixedLines(19, 50)}, WithRecords(Skipping(80, 0))},
        // The last lines are known only at the end: one job.
        JobCase{"LinesSkippingTheLast", {kLines}, WithRecords(Skipping(2, 3)), false},
        JobCase{"VariableRecords", {VariableRecordsBytes(300)}, WithRecords(Variable()), false},
        JobCase{"SeveralInputs", {kLines, MixedLines(20, 100), "", "x"}, Lines()},
        // Options.
        JobCase{"Trim", {kLines}, WithRules({.Trim = true})},
        JobCase{
            "QuoteRfc4180", {kLines}, WithRules({.Delimiter = ',', .Quote = QuoteRule::Rfc4180})},
        JobCase{"QuoteNone", {TabFreeLines(21, 300)}, WithRules({.Quote = QuoteRule::None})},
        JobCase{"JsonLines", {kLines}, AsFormat("jsonl")},
        JobCase{"Header", {kLines}, WithHeader()},
        JobCase{"LinesEndingInLfOut", {kLines}, WithRules({.Eol = LineEnd::Lf})},
        JobCase{"Utf8Characters", {Utf8Lines(22, 300)}, InCharacters()},
        JobCase{"AByteOrderMarkOnlyAtTheInputsStart",
                {std::string("\xEF\xBB\xBF"
                             "abc\n") +
                 MixedLines(23, 100) +
                 "\xEF\xBB\xBF"
                 "def\n"},
                InCharacters()},
        JobCase{"InvalidSequencesReplacedAndCounted",
                {Utf8Lines(24, 100) +
                 "a\xFF\xFE"
                 "bc\n" +
                 Utf8Lines(25, 100) + "\xC3\n"},
                InCharacters(EncodingErrors::Replace)},
        JobCase{"Latin1InBytes", {MixedLines(26, 200) + "\xE9\xFF\n"}, InSet("ISO-8859-1")},
        // A character set of several bytes a character is decoded through one iconv state.
        JobCase{"ACharacterSetOfSeveralBytes",
                {MixedLines(27, 100) + "abc\xB0\xA1\xB0\xA1\n" + MixedLines(39, 50)},
                InSet("GB18030"),
                false},
        // Failures: the first in input order is told, its record counted from the input's start.
        JobCase{"APieceRefusedInALaterChunk",
                {TabFreeLines(28, 300) + "ab\tcd\n" + TabFreeLines(29, 50)},
                WithRules({.Quote = QuoteRule::None}),
                true,
                "record 301 field 1"},
        JobCase{"TheEarlierOfTwoRefusedPiecesIsTold",
                {TabFreeLines(30, 20) + "a\tb\n" + TabFreeLines(31, 300) + "\tx\n"},
                WithRules({.Quote = QuoteRule::None}),
                true,
                "record 21 field 1"},
        JobCase{"ARefusedPieceAfterSkippedLines",
                {TabFreeLines(32, 200) + "ab\tcd\n"},
                [] {
                    Setup setup = WithRecords(Skipping(7, 0));
                    setup.Rules.Quote = QuoteRule::None;
                    return setup;
                }(),
                true,
                // Its place in the input, as a piece that does not decode is placed.
                "record 201 field 1"},
        JobCase{"APieceNotDecodedInALaterChunk",
                {Utf8Lines(33, 200) + "ab\xFF\n" + Utf8Lines(34, 20)},
                InCharacters(),
                true,
                "record 201"},
        JobCase{"APieceNotDecodedAfterSkippedRecords",
                {AnyBytes(35, 900) + "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF" + AnyBytes(36, 90)},
                [] {
                    Setup setup = InCharacters();
                    setup.Records = FixedOf(9, 4, 0);
                    return setup;
                }(),
                true,
                "record 101"},
        JobCase{"NotTextInJsonLines",
                {MixedLines(37, 200) + "\xFF\xFF\n" + MixedLines(38, 20)},
                AsFormat("jsonl"),
                true,
                "record 201"}),
    [](const auto& info) { return info.param.name; });

// What the defaults and the limits choose.
TEST(JobCount, IsHeldToTheUsableProcessors) {
    ConversionJob job;
    job.SetJobs(1000000);
    EXPECT_EQ(job.JobsFor(int64_t{1} << 40), UsableProcessors());
    job.SetJobs(1);
    EXPECT_EQ(job.JobsFor(int64_t{1} << 40), 1);
    job.SetChunking(7, false);
    job.SetJobs(64);
    EXPECT_EQ(job.JobsFor(100), 64);
}

TEST(JobCount, IsOneByDefaultForASmallInput) {
    EXPECT_EQ(AutomaticJobs(0), 1);
    EXPECT_EQ(AutomaticJobs(kSplitFrom - 1), 1);
    const int large = AutomaticJobs(kSplitFrom);
    EXPECT_TRUE(large == 1 || large == UsableProcessors()) << large;
    ConversionJob job;
    EXPECT_EQ(job.JobsFor(1000), 1);
}

struct FramingCase {
    const char* name;
    Framing framing;
    bool splits;
};

class Framings : public ::testing::TestWithParam<FramingCase> {};

TEST_P(Framings, SplitWhereABoundaryIsFoundApart) {
    EXPECT_EQ(FramingSplits(GetParam().framing), GetParam().splits);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Framings,
    ::testing::Values(FramingCase{"Lines", Framing{}, true},
                      FramingCase{"LinesSkippingTheFirst", Skipping(4, 0), true},
                      FramingCase{"LinesSkippingTheLast", Skipping(0, 1), false},
                      FramingCase{"FixedLength", FixedOf(80), true},
                      FramingCase{"FixedLengthSkippingTheLast", FixedOf(80, 1, 1), true},
                      FramingCase{"Variable", Variable(), false},
                      FramingCase{"VariableBlocked",
                                  [] {
                                      Framing framing;
                                      framing.Format = RecordFormat::VariableBlocked;
                                      return framing;
                                  }(),
                                  false}),
    [](const auto& info) { return info.param.name; });

// A disk that fills up during the run: however the work is shared, the run fails with the error
// one job meets, and the file it would have replaced is left as it was.
TEST(Jobs, AFullDiskFailsTheRunAsItFailsOneJob) {
    const test::TempDir dir("jobs");
    const std::string input = MixedLines(40, 3000);
    test::WriteBytes(dir.File("in"), input);
    const auto run = [&](int jobs, Writing writing) {
        std::atomic<size_t> written{0};
        FileSeams seams;
        seams.Write = [&written](int fd, const void* buf, size_t count) -> ssize_t {
            if (written + count > 5000) {
                errno = ENOSPC;
                return -1;
            }
            written += count;
            return ::write(fd, buf, count);
        };
        ConversionJob job(seams);
        job.SetJobs(jobs);
        job.SetChunking(512, false);
        job.SetCallerConverts(writing == Writing::ByEachThread);
        job.AddInput(dir.File("in"));
        test::WriteBytes(dir.File("out"), "old");
        job.OpenOutput(dir.File("out"));
        std::string error;
        try {
            job.Run(kTable, *DelimitedFormat({}), nullptr, nullptr);
        } catch (const FileError& e) {
            error = e.what();
        }
        EXPECT_EQ(job.MostJobs() > 1, jobs > 1);  // the input was cut
        return std::pair(error, test::ReadBytes(dir.File("out")));
    };
    const auto one = run(1, Writing::ByTheCaller);
    EXPECT_NE(one.first, "");
    EXPECT_EQ(one.second, "old");
    for (const int jobs : {2, 3, 8}) {
        for (const Writing writing : {Writing::ByTheCaller, Writing::ByEachThread}) {
            SCOPED_TRACE(std::to_string(jobs) + " jobs");
            EXPECT_EQ(run(jobs, writing), one);
        }
    }
}

// A pipe's records are found only by reading them in order: one job, whatever is asked.
TEST(Jobs, APipeIsConvertedByOneJob) {
    const test::TempDir dir("jobs");
    const std::string fifo = dir.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::thread feeder([&] { test::WriteBytes(fifo, kLines); });
    ConversionJob job;
    job.SetJobs(4);
    job.SetChunking(7, false);
    job.AddInput(fifo);
    job.OpenOutput(dir.File("out"));
    job.Run(kTable, *DelimitedFormat({}), nullptr, nullptr);
    feeder.join();
    EXPECT_EQ(job.MostJobs(), 1);
    test::WriteBytes(dir.File("file"), kLines);
    ConversionJob one;
    one.AddInput(dir.File("file"));
    one.OpenOutput(dir.File("out1"));
    one.Run(kTable, *DelimitedFormat({}), nullptr, nullptr);
    EXPECT_EQ(test::ReadBytes(dir.File("out")), test::ReadBytes(dir.File("out1")));
}

}  // namespace
}  // namespace tessarin
