// The records as rows of cells: the same pieces the conversion writes, decoded where the run
// decodes, trimmed as --trim trims, and stopped where a range ends.
#include "record_cells.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "character_set.h"
#include "field_table.h"
#include "line_file.h"
#include "piece.h"
#include "record_decoder.h"
#include "record_source.h"
#include "test_support.h"

namespace {

using namespace tessarin;
using namespace tessarin::test;

using Rows = std::vector<std::vector<std::string>>;

// Keeps each record's pieces as a row of owned strings, so the rows can be compared after reading
// ends.
class Collect : public CellSink {
  public:
    void TakeRecord(std::span<const std::string_view> pieces) override {
        rows.emplace_back(pieces.begin(), pieces.end());
    }
    Rows rows;
};

// A null set means bytes as they are. until is the byte count that ReadCells's keep-going test
// compares against the reader's BytesGiven; kAll never stops it.
struct CellsCase {
    std::string name;
    std::string input;
    std::vector<std::pair<int, int>> fields;
    const char* set;  // none: bytes as they are
    Units unit;
    bool trim;
    int64_t until;
    Rows expected;
};

constexpr int64_t kAll = std::numeric_limits<int64_t>::max();

class RecordCells : public ::testing::TestWithParam<CellsCase> {};

// A RecordDecoder is made only when the decoding is active; otherwise LineRecords gets nullptr and
// gives each record's bytes undecoded.
TEST_P(RecordCells, GivesEachRecordsPieces) {
    const CellsCase& c = GetParam();
    TempDir dir;
    WriteBytes(dir.File("in.txt"), c.input);
    LineReader in;
    in.OpenForReading(dir.File("in.txt"));
    Decoding decoding;
    if (c.set)
        decoding.Set = CharacterSet::Open(c.set);
    decoding.Unit = c.unit;
    const FieldTable table = Table(c.fields);
    std::optional<RecordDecoder> decoder;
    if (decoding.Active())
        decoder.emplace(decoding, table);
    LineRecords source(in, ColumnsReached(table), decoder ? &*decoder : nullptr);
    Collect cells;
    // The lambda holds while the bytes given so far are below until. With "aa\nbb\ncc\n" and until
    // 6, "cc" begins at byte 6 and is left out. With "aa\r\nbb\n" and until 5, "bb" begins at byte
    // 4 and is taken. An until of 0 takes nothing.
    ReadCells(source, table, c.trim, cells, [&] { return in.BytesGiven() < c.until; });
    EXPECT_EQ(cells.rows, c.expected);
}

// BytesAsTheyAre shows a CR before LF dropped and fields past a short or empty line given as empty
// cells. The trim cases show that only spaces are removed, so the tab in "\t  b" stays, and that a
// blank piece trims to nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordCells,
    ::testing::Values(
        CellsCase{"BytesAsTheyAre",
                  "ab cd\r\nxy\n\n",
                  {{1, 2}, {3, 3}, {5, 1}},
                  nullptr,
                  Units::Bytes,
                  false,
                  kAll,
                  {{"ab", " cd", "d"}, {"xy", "", ""}, {"", "", ""}}},
        CellsCase{"TrimmedOfSpacesOnly",
                  "  a \t  b  \n",
                  {{1, 4}, {5, 7}},
                  nullptr,
                  Units::Bytes,
                  true,
                  kAll,
                  {{"a", "\t  b"}}},
        CellsCase{"BlankPiecesTrimToNothing",
                  "     x\n",
                  {{1, 5}, {6, 1}},
                  nullptr,
                  Units::Bytes,
                  true,
                  kAll,
                  {{"", "x"}}},
        CellsCase{"Latin1InBytesDecoded",
                  "Z\xFCrich 1\n",
                  {{1, 6}, {8, 1}},
                  "latin1",
                  Units::Bytes,
                  false,
                  kAll,
                  {{"Z\xC3\xBCrich", "1"}}},
        CellsCase{"Utf8InCharacters",
                  "\xC3\xA9t\xC3\xA9 ok\nplain\n",
                  {{1, 3}, {5, 2}},
                  "utf-8",
                  Units::Chars,
                  false,
                  kAll,
                  {{"\xC3\xA9t\xC3\xA9", "ok"}, {"pla", "n"}}},
        CellsCase{"StopsBeforeTheRecordThatStartsAtTheEnd",
                  "aa\nbb\ncc\n",
                  {{1, 2}},
                  nullptr,
                  Units::Bytes,
                  false,
                  6,
                  {{"aa"}, {"bb"}}},
        CellsCase{"TakesTheRecordThatStartsBeforeTheEnd",
                  "aa\r\nbb\ncc\n",
                  {{1, 2}},
                  nullptr,
                  Units::Bytes,
                  false,
                  5,
                  {{"aa"}, {"bb"}}},
        CellsCase{"NothingBeforeTheStart", "aa\n", {{1, 2}}, nullptr, Units::Bytes, false, 0, {}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
