// The rules between a run's options and the texts of a run that fails, kept once for every front
// end that takes options by name: the command line and the Python module say the same words.
#pragma once

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "character_set.h"
#include "file_error.h"
#include "line_file.h"
#include "output_format.h"
#include "record_decoder.h"
#include "record_source.h"

namespace tessarin {

// An option's value, one of its names; the front end shows the text.
class ChoiceRefused : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

template <typename Value>
using ChoiceNames = std::initializer_list<std::pair<const char*, Value>>;

inline constexpr ChoiceNames<Units> kUnitsNames = {{"bytes", Units::Bytes},
                                                   {"chars", Units::Chars}};
inline constexpr ChoiceNames<EncodingErrors> kEncodingErrorsNames = {
    {"strict", EncodingErrors::Strict}, {"replace", EncodingErrors::Replace}};
inline constexpr ChoiceNames<QuoteRule> kQuoteNames = {
    {"comma", QuoteRule::Comma}, {"rfc4180", QuoteRule::Rfc4180}, {"none", QuoteRule::None}};
inline constexpr ChoiceNames<LineEnd> kEolNames = {{"crlf", LineEnd::CrLf}, {"lf", LineEnd::Lf}};
inline constexpr ChoiceNames<RecordFormat> kRecordFormatNames = {
    {"v", RecordFormat::Variable}, {"vb", RecordFormat::VariableBlocked}};
// --ctrl-z: whether a Ctrl-Z is data.
inline constexpr ChoiceNames<bool> kCtrlZNames = {{"end", false}, {"data", true}};
inline constexpr uint64_t kMaxSkip = (uint64_t{1} << 63) - 1;
// The most --jobs takes; a run is given no more than its usable processors.
inline constexpr uint64_t kMaxJobs = 1024;

// The text for a value that is none of an option's names:
// "invalid argument 'x' for '--units': use bytes or chars".
std::string InvalidArgumentText(std::string_view option, std::string_view value,
                                const std::vector<std::string_view>& names);

// The value `value` names among `names`; raises ChoiceRefused.
template <typename Value>
Value Choose(std::string_view option, std::string_view value, ChoiceNames<Value> names) {
    std::vector<std::string_view> all;
    for (const auto& [name, choice] : names) {
        if (value == name)
            return choice;
        all.push_back(name);
    }
    throw ChoiceRefused(InvalidArgumentText(option, value, all));
}

// The number of --record-length (bytes), --skip-first or --skip-last (records) or --jobs (jobs):
// decimal digits
// alone, from `least` to `most`. Raises ChoiceRefused.
uint64_t RecordCount(std::string_view option, std::string_view value, uint64_t least,
                     uint64_t most);
// The same refusal for a number given otherwise than as digits (the Python module's).
std::string RecordCountText(std::string_view option, uint64_t least, uint64_t most);

// The format named as --format= takes it; raises ChoiceRefused.
const FormatEntry& FormatNamed(std::string_view name);
// The delimiter --delimiter= takes: one byte written as itself, or \t for a tab; never one that
// ends a line, a quote, or NUL. Raises ChoiceRefused.
char DelimiterByte(std::string_view value);

// The -f argument as the lines of a field list: each item between commas is one line.
std::vector<std::string> SplitFieldList(const std::string& list);

inline constexpr std::string_view kNoFieldListMessage =
    "no field list given: use -f LIST or -F FILE";
inline constexpr std::string_view kOneFieldListMessage =
    "only one field list may be given (-f or -F)";
inline constexpr std::string_view kSchemaBaseMessage =
    "--schema-base applies to a schema file, given with -F";
inline constexpr std::string_view kBomNeedsDecodingMessage =
    "--bom needs --encoding or --units=chars";
inline constexpr std::string_view kDelimiterNeedsQuoteMessage =
    "--delimiter needs --quote=rfc4180 or --quote=none";
// Said after the name of a field file or settings file past kMaxListFileBytes.
inline constexpr std::string_view kFieldFileTooLarge = ": too large for a field list (over 64 MiB)";
inline constexpr std::string_view kSettingsFileTooLarge =
    ": too large for a settings file (over 64 MiB)";
static_assert(kMaxListFileBytes == int64_t{64} << 20, "the texts above name the limit");
// After the field file's name, when a schema's ends look like pandas' exclusive ones.
inline constexpr std::string_view kEndsLookExclusive =
    ": each field's end is the next field's start, as though the ends were exclusive; end is the "
    "last column of the field";
inline constexpr std::string_view kUnknownFailure = "unexpected failure";
inline constexpr std::string_view kNotEnoughMemory = "not enough memory";

// A format that is not delimited takes none of the delimited output's options: the refusal for
// the first of those given ("--format=jsonl cannot be used with --header"), or none.
std::optional<std::string> FormatOptionsRefusal(const FormatEntry& format,
                                                const std::vector<std::string>& delimited_given);
// A byte order mark is only written over decoded text.
std::optional<std::string> BomRefusal(bool bom, const Decoding& decoding);
// A delimiter of one's own is not taken with the window's quoting rule, which quotes commas.
std::optional<std::string> DelimiterRefusal(bool own_delimiter, bool quote_given, QuoteRule quote);

// The record options that exclude each other: --record-length and --record-format, --ctrl-z
// with either of them.
std::optional<std::string> RecordOptionsRefusal(bool record_length_given, bool record_format_given,
                                                bool ctrl_z_given, const Framing& framing);

// What the system says of a file error, as GNU tools show it ("No such file or directory"); the
// window's message table only where no system call failed.
std::string FileErrorText(const FileError& e);
// What a person is told of a failure that is no file error: never the name of a C++ type.
std::string_view FailureText(const std::exception& e);

}  // namespace tessarin
