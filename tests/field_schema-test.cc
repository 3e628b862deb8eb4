/*
 * Tests the CSV line splitter and the reader of field files. The reader is given a FieldTable and
 * a names vector, takes the file line by line through Take, and reports through Finish an outcome
 * kind, a message and a count. The table cases show how it decides between a plain list of column
 * ranges and a CSV schema with a header, and how schema starts are read from zero or one. After
 * Finish the test reads the table and names back. The last suite checks EndsLookExclusive, which
 * is asked only after a successful Finish.
 */
#include "field_schema.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessarin {
namespace {

// One splitter case: the raw line and the cells expected, where nullopt means the line is refused
// as CSV.
struct CellCase {
    const char* name;
    std::string line;
    // An empty optional differs from an empty vector: the empty line gives one empty cell, while
    // an open quote or text after a closing quote gives no cells at all.
    std::optional<std::vector<std::string>> cells;
};

class CsvCells : public ::testing::TestWithParam<CellCase> {};

TEST_P(CsvCells, SplitsOneLine) {
    // Comparing the optionals whole also checks that a refused line returns nullopt rather than
    // some partial list of cells.
    EXPECT_EQ(SplitCsvLine(GetParam().line), GetParam().cells);
}

using Cells = std::vector<std::string>;

// The lambda turns each case's name into the test's name, so names must be unique and usable as
// identifiers.
INSTANTIATE_TEST_SUITE_P(
    Table, CsvCells,
    ::testing::Values(CellCase{"Plain", "a,b,c", Cells{"a", "b", "c"}},
                      CellCase{"BlanksAroundCellsLeftOut", " a ,\tb\t, c", Cells{"a", "b", "c"}},
                      CellCase{"EmptyCells", ",,", Cells{"", "", ""}},
                      CellCase{"EmptyLine", "", Cells{""}},
                      CellCase{"QuotedComma", "\"a,b\",c", Cells{"a,b", "c"}},
                      CellCase{"DoubledQuote", "\"say \"\"hi\"\"\",1", Cells{"say \"hi\"", "1"}},
                      CellCase{"BlanksInsideQuotesKept", " \" a \" ,b", Cells{" a ", "b"}},
                      CellCase{"QuoteInsideUnquotedCellKept", "a\"b,c", Cells{"a\"b", "c"}},
                      CellCase{"QuoteLeftOpen", "\"a,b", std::nullopt},
                      CellCase{"TextAfterClosingQuote", "\"a\"b,c", std::nullopt}),
    [](const auto& info) { return info.param.name; });

using Fields = std::vector<std::pair<int, int>>;  // (Start, Width), columns from 1

// One whole-file case: the lines fed in order, the base for schema starts, whether IsSchema should
// hold, the outcome kind and message, the expected (Start, Width) pairs counted from column 1, and
// the expected names.
struct FileCase {
    const char* name;
    std::vector<std::string> lines;
    SchemaBase base;
    bool schema;
    FieldListOutcome kind;
    std::string message;
    Fields fields;
    std::vector<std::string> names;
};

class FieldFile : public ::testing::TestWithParam<FileCase> {};

TEST_P(FieldFile, GivesTheTableNamesAndMessage) {
    const FileCase& c = GetParam();
    // The table and names start dirty, with 99 fields and a stray name. Every problem case expects
    // no fields and no names, so the reader must clear what it was given rather than add to it.
    FieldTable table;
    table.FieldCount = 99;
    std::vector<std::string> names = {"left over"};
    FieldFileReader reader(table, names, c.base);
    for (const std::string& line : c.lines) {
        // A false from Take ends the feed, so lines after that point are never read. The line
        // after the field limit relies on this.
        if (!reader.Take(line))
            break;
    }
    // Finish also reports what only shows at the end, such as a quote still open after the last
    // line.
    const FieldListResult result = reader.Finish();
    EXPECT_EQ(reader.IsSchema(), c.schema);
    EXPECT_EQ(result.Kind, c.kind);
    EXPECT_EQ(result.Text, c.message);
    Fields fields;
    // Fields are indexed from 1 through FieldCount, so this loop never reads slot 0.
    for (int32_t i = 1; i <= table.FieldCount; ++i)
        fields.emplace_back(table.Fields[i].Start, table.Fields[i].Width);
    EXPECT_EQ(fields, c.fields);
    EXPECT_EQ(names, c.names);
    // Count must match the number of fields, which is 0 in every problem and limit case.
    EXPECT_EQ(result.Count, static_cast<int32_t>(c.fields.size()));
}

constexpr SchemaBase kDetected = SchemaBase::Detected;
constexpr FieldListOutcome kFields = FieldListOutcome::Fields;
constexpr FieldListOutcome kProblem = FieldListOutcome::Problem;

// The cases are built in a function because the two limit cases need generated rows.
std::vector<FileCase> FileCases() {
    std::vector<std::string> many = {"column,start,length"};
    Fields many_fields;
    // Each row has a zero-based start i and width 1. The smallest start is 0, so the detected base
    // is zero and row i lands at column i+1. The expected message says 3000 fields for MaxFields
    // rows.
    for (int i = 0; i < MaxFields; ++i) {
        many.push_back("f," + std::to_string(i) + ",1");
        many_fields.emplace_back(i + 1, 1);
    }
    // One row past MaxFields gives the Limit outcome with no fields. The malformed line after it
    // must not replace that outcome with a problem message.
    std::vector<std::string> too_many = many;
    too_many.push_back("g,5,1");
    too_many.push_back("bad line");  // after the limit: never reported
    std::vector<std::string> many_names(MaxFields, "f");
    // Worked examples from the cases below. Under a detected base the smallest start sets the
    // base, so "id,0,5" becomes (1,5). With a smallest start of 1 the starts are kept as written,
    // which is why "code,1,2" needs SchemaBase::Zero to become (2,2). An end column is inclusive,
    // so "a,1,3" gives width 3. Zero-based "b,31999,1" reaches column 32000 and is taken, while
    // width 2 would run past it and is refused.
    return {
        {"ListLinesAsWritten",
         {" 1-5 ", "", "6-10", "x0C"},
         kDetected,
         false,
         kFields,
         "Fields defined: 3",
         {{1, 5}, {6, 5}, {12, 1}},
         {"1-5", "6-10", "x0C"}},
        {"ListProblemLeavesNoNames",
         {"1-5", "abc"},
         kDetected,
         false,
         kProblem,
         "Problem on line 2: abc",
         {},
         {}},
        {"OneBasedSchema",
         {"column,start,length", "id,1,5", "name,6,20"},
         kDetected,
         true,
         kFields,
         "Fields defined: 2",
         {{1, 5}, {6, 20}},
         {"id", "name"}},
        {"ZeroBasedSchema",
         {"column,start,length", "id,0,5", "name,5,20"},
         kDetected,
         true,
         kFields,
         "Fields defined: 2",
         {{1, 5}, {6, 20}},
         {"id", "name"}},
        // The first field is the one that starts first, wherever its row stands.
        {"RowsInAnyOrderBaseFromTheSmallestStart",
         {"column,start,length", "name,6,20", "id,1,5"},
         kDetected,
         true,
         kFields,
         "Fields defined: 2",
         {{6, 20}, {1, 5}},
         {"name", "id"}},
        {"ZeroBasedSchemaStartingAtOffsetOneNeedsTheBase",
         {"column,start,length", "code,1,2", "rest,3,4"},
         SchemaBase::Zero,
         true,
         kFields,
         "Fields defined: 2",
         {{2, 2}, {4, 4}},
         {"code", "rest"}},
        {"BaseOneGiven",
         {"column,start,length", "a,3,2"},
         SchemaBase::One,
         true,
         kFields,
         "Fields defined: 1",
         {{3, 2}},
         {"a"}},
        {"HeaderInAnyOrderCaseAndBlanksOtherColumnsIgnored",
         {"\xEF\xBB\xBF Length ,Type,\"COLUMN\", start", "5,text,\"Name, first\",0", "",
          "  3 , n, id ,5"},
         kDetected,
         true,
         kFields,
         "Fields defined: 2",
         {{1, 5}, {6, 3}},
         {"Name, first", "id"}},
        {"QuotedNamesWithQuotes",
         {"column,start,length", "\"say \"\"hi\"\"\",1,2"},
         kDetected,
         true,
         kFields,
         "Fields defined: 1",
         {{1, 2}},
         {"say \"hi\""}},
        {"HeaderOnly",
         {"column,start,length"},
         kDetected,
         true,
         kFields,
         "Fields defined: 0",
         {},
         {}},
        {"HeaderWithoutLengthOrEndIsRefusedNamingTheColumns",
         {"column,start", "1-5"},
         kDetected,
         false,
         kProblem,
         "Problem on line 1: a schema's header needs the columns column (or name, or field), "
         "start, and length or end",
         {},
         {}},
        {"RowWithoutAllCells",
         {"column,start,length", "a,0,1", "b,1"},
         kDetected,
         true,
         kProblem,
         "Problem on line 3: b,1",
         {},
         {}},
        {"StartNotANumber",
         {"column,start,length", "a,0,1", "", " b,one,2 "},
         kDetected,
         true,
         kProblem,
         "Problem on line 4: b,one,2",
         {},
         {}},
        {"QuoteLeftOpen",
         {"column,start,length", "\"a,0,1"},
         kDetected,
         true,
         kProblem,
         "Problem on line 2: \"a,0,1",
         {},
         {}},
        // A CSV cell between quotes may hold line ends: a description of several lines.
        {"QuotedCellOverLines",
         {"column,start,length,description", "id,0,5,\"first line", "second, \"\"line\"\"\"",
          "name,5,3,plain"},
         kDetected,
         true,
         kFields,
         "Fields defined: 2",
         {{1, 5}, {6, 3}},
         {"id", "name"}},
        {"BlankLineInsideAQuotedCell",
         {"column,start,length,description", "a,0,1,\"x", "", "y\"", "b,1,1,z"},
         kDetected,
         true,
         kFields,
         "Fields defined: 2",
         {{1, 1}, {2, 1}},
         {"a", "b"}},
        {"NameOverLines",
         {"column,start,length", "\"two", "lines\",1,2"},
         kDetected,
         true,
         kFields,
         "Fields defined: 1",
         {{1, 2}},
         {"two\nlines"}},
        {"RowOverLinesKnownByItsFirstLine",
         {"column,start,length", "a,0,1", "b,x,\"one", "two\"", "c,2,1"},
         kDetected,
         true,
         kProblem,
         "Problem on line 3: b,x,\"one\ntwo\"",
         {},
         {}},
        {"QuoteOpenUntilTheEnd",
         {"column,start,length", "a,0,1", "\"b,1,1", "c,2,1"},
         kDetected,
         true,
         kProblem,
         "Problem on line 3: \"b,1,1\nc,2,1",
         {},
         {}},
        {"ListWithAByteOrderMark",
         {"\xEF\xBB\xBF"
          "1-5",
          "6-10"},
         kDetected,
         false,
         kFields,
         "Fields defined: 2",
         {{1, 5}, {6, 5}},
         {"1-5", "6-10"}},
        {"ByteOrderMarkOnlyAtTheStart",
         {"1-5",
          "\xEF\xBB\xBF"
          "6-10"},
         kDetected,
         false,
         kProblem,
         "Problem on line 2: \xEF\xBB\xBF"
         "6-10",
         {},
         {}},
        {"ZeroLength",
         {"column,start,length", "a,0,1", "b,1,0"},
         kDetected,
         true,
         kProblem,
         "Problem on line 3: b,1,0",
         {},
         {}},
        {"StartBelowTheBase",
         {"column,start,length", "a,0,1"},
         SchemaBase::One,
         true,
         kProblem,
         "Problem on line 2: a,0,1",
         {},
         {}},
        {"PastTheLastColumn",
         {"column,start,length", "a,0,1", "b,31999,2"},
         kDetected,
         true,
         kProblem,
         "Problem on line 3: b,31999,2",
         {},
         {}},
        {"LastColumnReached",
         {"column,start,length", "a,0,1", "b,31999,1"},
         kDetected,
         true,
         kFields,
         "Fields defined: 2",
         {{1, 1}, {32000, 1}},
         {"a", "b"}},
        {"HugeNumbers",
         {"column,start,length", "a,2147483647,2147483647"},
         kDetected,
         true,
         kProblem,
         "Problem on line 2: a,2147483647,2147483647",
         {},
         {}},
        // A range problem earlier in the file comes before a row that is no row at all.
        {"FirstProblemInLineOrder",
         {"column,start,length", "a,0,0", "b,x,1"},
         kDetected,
         true,
         kProblem,
         "Problem on line 2: a,0,0",
         {},
         {}},
        {"NameStartEnd",
         {"name,start,end", "a,1,3", "b,4,4"},
         kDetected,
         true,
         kFields,
         "Fields defined: 2",
         {{1, 3}, {4, 1}},
         {"a", "b"}},
        {"FieldStartEndFromZero",
         {"Field , START,End", "a,0,2", "b,3,3"},
         kDetected,
         true,
         kFields,
         "Fields defined: 2",
         {{1, 3}, {4, 1}},
         {"a", "b"}},
        {"ColumnPreferredToName",
         {"name,column,start,length", "x,a,1,2"},
         kDetected,
         true,
         kFields,
         "Fields defined: 1",
         {{1, 2}},
         {"a"}},
        {"LengthAndEndAgree",
         {"column,start,length,end", "a,1,2,2", "b,3,1,3"},
         kDetected,
         true,
         kFields,
         "Fields defined: 2",
         {{1, 2}, {3, 1}},
         {"a", "b"}},
        {"LengthAndEndDisagree",
         {"column,start,length,end", "a,1,2,2", "b,3,1,4"},
         kDetected,
         true,
         kProblem,
         "Problem on line 3: b,3,1,4",
         {},
         {}},
        // Beside a length, an end that is no number is still the row's problem: the rows after
        // it are not read, and none may be left out without a word.
        {"EndNotANumberBesideALength",
         {"column,start,length,end", "a,1,2,x", "b,3,1,3"},
         kDetected,
         true,
         kProblem,
         "Problem on line 2: a,1,2,x",
         {},
         {}},
        {"EndNotANumber",
         {"name,start,end", "a,1,x"},
         kDetected,
         true,
         kProblem,
         "Problem on line 2: a,1,x",
         {},
         {}},
        {"EndBeforeStart",
         {"name,start,end", "a,1,3", "b,5,4"},
         kDetected,
         true,
         kProblem,
         "Problem on line 3: b,5,4",
         {},
         {}},
        {"NameNotUtf8",
         {"name,start,end", "\xC3(,1,3"},
         kDetected,
         true,
         kProblem,
         "Problem on line 2: \xC3(,1,3",
         {},
         {}},
        {"HeaderOfUnknownColumnsRefused",
         {"label,from,to", "a,1,3"},
         kDetected,
         false,
         kProblem,
         "Problem on line 1: a schema's header needs the columns column (or name, or field), "
         "start, and length or end",
         {},
         {}},
        {"ListLineWithADigitIsNoHeader",
         {"x0C,abc"},
         kDetected,
         false,
         kProblem,
         "Problem on line 1: x0C,abc",
         {},
         {}},
        {"ThreeThousandRows", many, kDetected, true, kFields, "Fields defined: 3000", many_fields,
         many_names},
        {"OneRowTooMany",
         too_many,
         kDetected,
         true,
         FieldListOutcome::Limit,
         "Sorry: maximum of 3000 fields",
         {},
         {}},
    };
}

// The same name lambda as above names each file case.
INSTANTIATE_TEST_SUITE_P(Table, FieldFile, ::testing::ValuesIn(FileCases()),
                         [](const auto& info) { return info.param.name; });

// A schema and whether its end columns should look exclusive.
struct EndsCase {
    const char* name;
    std::vector<std::string> lines;
    bool exclusive;
};

class SchemaEnds : public ::testing::TestWithParam<EndsCase> {};

// Each field's end the next one's start: the pattern of ends written exclusive.
TEST_P(SchemaEnds, LookExclusiveWhenEachEndIsTheNextStart) {
    FieldTable table;
    std::vector<std::string> names;
    // Take's return value is ignored here because every case is a valid schema, and Finish is
    // checked first so the ends are read from a complete table.
    FieldFileReader reader(table, names, SchemaBase::Detected);
    for (const std::string& line : GetParam().lines) reader.Take(line);
    EXPECT_EQ(reader.Finish().Kind, kFields);
    // True only when every field's end equals the next field's start. "a,0,5 b,5,9 c,9,12" chains
    // all the way, but "c,10,12" breaks the chain. A lone field or a schema given by lengths has
    // no pair to compare, so both give false.
    EXPECT_EQ(reader.EndsLookExclusive(), GetParam().exclusive);
}

// The cases cover a full chain, inclusive ends, a single field, lengths instead of ends, and a
// chain broken partway.
INSTANTIATE_TEST_SUITE_P(
    Table, SchemaEnds,
    ::testing::Values(
        EndsCase{"PandasColspecs", {"name,start,end", "a,0,5", "b,5,9", "c,9,12"}, true},
        EndsCase{"InclusiveEnds", {"name,start,end", "a,1,5", "b,6,9"}, false},
        EndsCase{"OneFieldAlone", {"name,start,end", "a,0,5"}, false},
        EndsCase{"LengthsHaveNoEnds", {"name,start,length", "a,0,5", "b,5,4"}, false},
        EndsCase{"OnlySomeMeet", {"name,start,end", "a,0,5", "b,5,9", "c,10,12"}, false}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tessarin
