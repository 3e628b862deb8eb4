#include "conversion_job.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "field_table.h"
#include "file_error.h"
#include "messages.h"
#include "os_file.h"
#include "test_support.h"

namespace tessarin {
namespace {

const FieldTable kTable = test::Table({{1, 2}, {3, 2}});

// Where the output is put, beside an input "in" holding "abcd\n", an old "out" holding "old",
// and a field file "fields".
enum class Target { Input, HardLinkToInput, SymbolicLinkToInput, FieldFile, MissingSettings };

struct SameFileCase {
    const char* name;
    Target target;
    std::string_view message;
};

class SameFile : public ::testing::TestWithParam<SameFileCase> {};

// One rule for every front end: the output may be none of the files the run reads, however it
// is named, and a refusal changes nothing.
TEST_P(SameFile, IsRefusedAndNothingChanges) {
    const test::TempDir dir("job");
    test::WriteBytes(dir.File("in"), "abcd\n");
    test::WriteBytes(dir.File("fields"), "1-2\n");
    ASSERT_EQ(::link(dir.File("in").c_str(), dir.File("hard").c_str()), 0);
    ASSERT_EQ(::symlink(dir.File("in").c_str(), dir.File("soft").c_str()), 0);
    std::string output;
    switch (GetParam().target) {
        case Target::Input:
            output = dir.File("in");
            break;
        case Target::HardLinkToInput:
            output = dir.File("hard");
            break;
        case Target::SymbolicLinkToInput:
            output = dir.File("soft");
            break;
        case Target::FieldFile:
            output = dir.File("fields");
            break;
        case Target::MissingSettings:
            output = dir.File("settings.txt");
            break;
    }
    ConversionJob job;
    job.AddInput(dir.File("in"));
    job.Protect(IdentityOf(StatusOfPath(dir.File("fields"))), kSameFieldFileMessage);
    job.ProtectPath(dir.File("settings.txt"), kSameSettingsFileMessage);
    try {
        job.OpenOutput(output);
        FAIL() << "not refused";
    } catch (const SameFileRefusal& refusal) {
        EXPECT_EQ(refusal.what(), GetParam().message);
    }
    EXPECT_EQ(test::ReadBytes(dir.File("in")), "abcd\n");
    EXPECT_EQ(test::ReadBytes(dir.File("fields")), "1-2\n");
    EXPECT_FALSE(FileExists(dir.File("settings.txt")));
}

INSTANTIATE_TEST_SUITE_P(
    Table, SameFile,
    ::testing::Values(
        SameFileCase{"Input", Target::Input, kSameFileMessage},
        SameFileCase{"HardLinkToInput", Target::HardLinkToInput, kSameFileMessage},
        SameFileCase{"SymbolicLinkToInput", Target::SymbolicLinkToInput, kSameFileMessage},
        SameFileCase{"FieldFile", Target::FieldFile, kSameFieldFileMessage},
        // The window writes its settings at close, over what was converted.
        SameFileCase{"SettingsFileNotThereYet", Target::MissingSettings, kSameSettingsFileMessage}),
    [](const auto& info) { return info.param.name; });

TEST(Job, WritesTheHeaderAndEveryInputInOrderWithProgress) {
    const test::TempDir dir("job");
    test::WriteBytes(dir.File("a"), "abcd\r\nef\n");
    test::WriteBytes(dir.File("b"), "ghij");
    ConversionJob job;
    job.AddInput(dir.File("a"));
    job.AddInput(dir.File("b"));
    job.OpenOutput(dir.File("out"));
    EXPECT_EQ(job.InputSize(), 13);
    EXPECT_TRUE(job.InputsRegular());
    std::vector<JobProgress> seen;
    const std::vector<std::string> names = {"x", "y"};
    job.Run(kTable, *DelimitedFormat({.Delimiter = ','}), &names,
            [&](const JobProgress& p) { seen.push_back(p); });
    EXPECT_EQ(test::ReadBytes(dir.File("out")), "x,y\r\nab,cd\r\nef,\r\ngh,ij\r\n");
    ASSERT_EQ(seen.size(), 3u);
    // The window's count takes each line end as two bytes, over both inputs; the bytes taken
    // (read in blocks) count on from the first input's whole size.
    EXPECT_EQ(seen[0].Counted, 6);
    EXPECT_EQ(seen[1].Counted, 10);
    EXPECT_EQ(seen[2].Counted, 16);
    EXPECT_EQ(seen[1].BytesTaken, 9);
    EXPECT_EQ(seen[2].BytesTaken, 13);
    EXPECT_EQ(job.BytesTaken(), 13);
}

// A piece the format cannot write, in the second input: the old output stays, byte for byte,
// and the error names the input, the record and the field.
TEST(Job, PieceErrorKeepsTheOldOutput) {
    const test::TempDir dir("job");
    test::WriteBytes(dir.File("a"), "abcd\n");
    test::WriteBytes(dir.File("b"), "abcd\na;cd\n");
    test::WriteBytes(dir.File("out"), "old");
    ConversionJob job;
    job.AddInput(dir.File("a"));
    job.AddInput(dir.File("b"));
    job.OpenOutput(dir.File("out"));
    try {
        job.Run(kTable, *DelimitedFormat({.Delimiter = ';', .Quote = QuoteRule::None}), nullptr,
                nullptr);
        FAIL() << "no error";
    } catch (const PieceError& e) {
        EXPECT_EQ(e.Input(), dir.File("b"));
        EXPECT_EQ(e.Record(), 2u);
        EXPECT_EQ(e.Field(), 1);
    }
    EXPECT_EQ(test::ReadBytes(dir.File("out")), "old");
}

TEST(Job, MissingInputFailsBeforeTheOutputIsTouched) {
    const test::TempDir dir("job");
    test::WriteBytes(dir.File("a"), "abcd\n");
    ConversionJob job;
    job.AddInput(dir.File("a"));
    EXPECT_THROW(job.AddInput(dir.File("none")), FileError);
    EXPECT_FALSE(FileExists(dir.File("out")));
}

}  // namespace
}  // namespace tessarin
