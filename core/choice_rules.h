// The rules between the output's and the characters' choices, one place for both front ends:
// the command line refuses a combination with the message, the window shows it beside the
// choice and converts nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "output_format.h"

namespace tessarin {

inline constexpr std::string_view kBomNeedsCharactersMessage =
    "--bom needs --encoding or --units=chars";
inline constexpr std::string_view kDelimiterNeedsQuoteMessage =
    "--delimiter needs --quote=rfc4180 or --quote=none";
inline constexpr std::string_view kLengthOrFormatMessage =
    "--record-length cannot be used with --record-format";
inline constexpr std::string_view kCtrlZAppliesToLinesMessage =
    "--ctrl-z applies to lines, not to --record-length or --record-format";

// Said of a delimiter that is not one byte other than CR, LF and a double quote, or \t: the
// prefix, the text given, the suffix.
inline constexpr std::string_view kDelimiterRefusedPrefix = "invalid argument '";
inline constexpr std::string_view kDelimiterRefusedSuffix =
    "' for '--delimiter': use one byte other than CR, LF and \", or \\t";

// The delimiter `text` names: one byte written as itself, or \t for a tab; never one that ends
// a line, a quote, or NUL. Nothing for any other text.
std::optional<char> DelimiterByte(std::string_view text);

// What a run was asked for, as far as the rules look at it.
struct ChoiceSet {
    const FormatEntry* Format = &OutputFormats().front();
    // The choices made that only a delimited output takes, named as the command line names
    // them ("--header", "-c"), in the order they were made.
    std::vector<std::string> DelimitedChoices{};
    bool Bom = false;
    bool CharactersActive = false;  // a character set named, or columns in characters
    bool OtherDelimiter = false;    // a delimiter given as itself, not as tab or comma
    QuoteRule Quote = QuoteRule::Comma;
};

// The message of the first rule the choices break; nothing when they go together.
std::optional<std::string> RefusedChoices(const ChoiceSet& choices);

// How the records were asked for, as far as their rules look at it.
struct RecordChoiceSet {
    bool RecordLength = false;  // fixed-length records chosen
    bool RecordFormat = false;  // variable records chosen
    bool CtrlZ = false;         // what a Ctrl-Z does chosen
};

std::optional<std::string> RefusedRecordChoices(const RecordChoiceSet& choices);

}  // namespace tessarin
