// The decoding of a record's pieces under a character set and unit taken from the fuzz data,
// against iconv itself: the table path of a single-byte set (one byte, one column) must give for
// every piece what iconv gives for its bytes, U+FFFD for each byte iconv refuses; UTF-8 in
// characters must give valid UTF-8 of as many code points as the field's columns the record has,
// which iconv reads back; and an ASCII record in a set where ASCII is itself is given plain.
#include <iconv.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "character_set.h"
#include "field_list.h"
#include "fuzz_check.h"
#include "piece.h"
#include "record_decoder.h"
#include "record_source.h"

using namespace tessarin;

namespace {

constexpr const char* kSets[] = {"latin1",  "cp1252", "ibm037",  "ibm500",
                                 "ibm1047", "ibm273", "ibm1140", "koi8-r"};

// What iconv makes of `bytes`, each byte it refuses written as U+FFFD.
std::string ByIconv(const char* set, std::string_view bytes) {
    const iconv_t cd = iconv_open("UTF-8", set);
    FUZZ_CHECK(cd != reinterpret_cast<iconv_t>(-1));
    std::string out;
    for (const char c : bytes) {
        char in_byte = c;
        char* in = &in_byte;
        size_t in_left = 1;
        char buffer[16];
        char* to = buffer;
        size_t out_left = sizeof buffer;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd, &in, &in_left, &to, &out_left) == static_cast<size_t>(-1) || to == buffer)
            out += kReplacementCharacter;
        else
            out.append(buffer, static_cast<size_t>(to - buffer));
    }
    iconv_close(cd);
    return out;
}

// The number of code points iconv reads in `text`, or -1 when it is not valid UTF-8.
long CodePointsByIconv(std::string_view text) {
    const iconv_t cd = iconv_open("UTF-32LE", "UTF-8");
    FUZZ_CHECK(cd != reinterpret_cast<iconv_t>(-1));
    std::string out(text.size() * 4 + 4, '\0');
    char* in = const_cast<char*>(text.data());
    size_t in_left = text.size();
    char* to = out.data();
    size_t out_left = out.size();
    const size_t done = iconv(cd, &in, &in_left, &to, &out_left);
    iconv_close(cd);
    if (done == static_cast<size_t>(-1))
        return -1;
    return static_cast<long>((out.size() - out_left) / 4);
}

std::string_view PieceText(const CutRecord& cut, const FieldTable& table, int32_t i) {
    if (cut.Plain())
        return PieceOf(cut.Text, table.Fields[i]);
    return cut.Text.substr(cut.Pieces[i - 1].Offset, cut.Pieces[i - 1].Length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    // Header: the set and unit, the number of fields, then two bytes per field.
    const uint8_t choice = data[0];
    const int fields = 1 + data[1] % 8;
    size_t used = 2;
    FieldTable table;
    for (int i = 0; i < fields && used + 2 <= size; ++i, used += 2) {
        const int32_t start = 1 + data[used] % 48;
        const int32_t width = 1 + data[used + 1] % 24;
        table.Fields[++table.FieldCount] = {static_cast<int16_t>(start),
                                            static_cast<int16_t>(width)};
    }
    if (table.FieldCount == 0)
        table.Fields[++table.FieldCount] = {1, 1};
    std::string record(reinterpret_cast<const char*>(data + used),
                       std::min<size_t>(size - used, 200));
    const std::string padded = record + std::string(RecordSource::kPadding, '\0');
    const std::string_view held(padded.data(), record.size());

    if (choice & 0x80) {
        // UTF-8 in characters, invalid sequences replaced.
        RecordDecoder decoder({nullptr, Units::Chars, EncodingErrors::Replace}, table);
        const CutRecord cut = decoder.Cut(held, false);
        // The record's columns, as iconv counts the replaced text of the whole record.
        FieldTable whole;
        whole.Fields[++whole.FieldCount] = {1, static_cast<int16_t>(MaxColumn)};
        RecordDecoder all({nullptr, Units::Chars, EncodingErrors::Replace}, whole);
        const CutRecord every = all.Cut(held, false);
        const long record_columns = CodePointsByIconv(PieceText(every, whole, 1));
        FUZZ_CHECK(record_columns >= 0);
        for (int32_t i = 1; i <= table.FieldCount; ++i) {
            const std::string_view piece = PieceText(cut, table, i);
            const long points = CodePointsByIconv(piece);
            FUZZ_CHECK(points >= 0);
            const long from = table.Fields[i].Start - 1;
            const long expected = std::clamp<long>(record_columns - from, 0,
                                                   static_cast<long>(table.Fields[i].Width));
            FUZZ_CHECK(points == expected);
        }
        return 0;
    }
    const char* set = kSets[choice % (sizeof kSets / sizeof kSets[0])];
    const Units unit = (choice & 0x40) ? Units::Chars : Units::Bytes;
    const auto character_set = CharacterSet::Open(set);
    RecordDecoder decoder({character_set, unit, EncodingErrors::Replace}, table);
    const CutRecord cut = decoder.Cut(held, false);
    bool ascii = true;
    for (const char c : record.substr(0, ColumnsReached(table))) ascii = ascii && (c & 0x80) == 0;
    if (ascii && character_set->AsciiSame())
        FUZZ_CHECK(cut.Plain());
    for (int32_t i = 1; i <= table.FieldCount; ++i)
        FUZZ_CHECK(PieceText(cut, table, i) == ByIconv(set, PieceOf(record, table.Fields[i])));
    return 0;
}
