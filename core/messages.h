// Every text of the core that a person sees, written once; the front ends show them and the
// tests compare against them.
#pragma once

#include <string_view>

namespace tessarin {

// Beside the field list.
inline constexpr std::string_view kFieldsDefinedPrefix = "Fields defined: ";
inline constexpr std::string_view kProblemPrefix = "Problem on line ";
inline constexpr std::string_view kMaximumFieldsMessage = "Sorry: maximum of 3000 fields";

// The notices of a conversion.
inline constexpr std::string_view kNoInputMessage = "Please specify the file to be converted";
inline constexpr std::string_view kNoFieldsMessage = "Please define the fields to be picked up";
inline constexpr std::string_view kCompletedMessage = "Conversion completed!";
inline constexpr std::string_view kOutputCreatedPrefix = "Output file created: ";
inline constexpr std::string_view kSameFileMessage =
    "Please choose an output file other than the input file";
inline constexpr std::string_view kSameFieldFileMessage =
    "Please choose an output file other than the field file";
inline constexpr std::string_view kSameSettingsFileMessage =
    "Please choose an output file other than the settings file";
// After the name of an input that another file took the place of while the inputs before it
// were converted.
inline constexpr std::string_view kInputReplacedMessage =
    "replaced by another file since the run began";

// What a format says of a piece or name it cannot write, after "INPUT: record N, field M: the
// piece " or "INPUT: field M: the name ".
inline constexpr std::string_view kPieceSplitsText =
    "holds the delimiter, a CR or an LF, and would split its line unquoted";
inline constexpr std::string_view kNotUtf8Text = "is not valid UTF-8";
// JSON Lines' keys, which must differ: the prefix, the name, the suffix.
inline constexpr std::string_view kDistinctNamesPrefix = "JSON Lines needs distinct field names: ";
inline constexpr std::string_view kDistinctNamesSuffix = " appears twice";

// A character set --encoding cannot take: the prefix, the name, the text.
inline constexpr std::string_view kUnknownCharacterSetPrefix = "unknown character set '";
inline constexpr std::string_view kRefusedCharacterSetPrefix = "character set not accepted: '";
inline constexpr std::string_view kCharacterSetRefusedText =
    "': accepted are the sets in which LF, CR and Ctrl-Z are single bytes inside no other "
    "character (ASCII-compatible sets such as latin1, cp1252, utf-8, cp932, shift_jis, EUC, GBK "
    "and Big5) and the single-byte EBCDIC pages (ibm037, ibm500, ibm1047, ibm273, ibm1140); "
    "'iconv -l' lists the names";
// A piece that does not decode, after "INPUT: record N, field M, column C: ".
inline constexpr std::string_view kNotDecodedText = "does not decode as ";

// What a suggestion of fields from the data says besides its fields.
inline constexpr std::string_view kNothingToSuggestMessage =
    "nothing to suggest: the input is empty";
inline constexpr std::string_view kUndividedMessage =
    "no blank column tells fields apart: one field covers the longest line";
inline constexpr std::string_view kSuggestionCutMessage =
    "data past column 32000 or past field 3000 is left out";

// The file errors' own words; every other code is shown as "I/O error N".
inline constexpr std::string_view kFileNotFoundText = "File not found";
inline constexpr std::string_view kPathNotFoundText = "Invalid filename";
inline constexpr std::string_view kTooManyOpenFilesText = "Too many open files";
inline constexpr std::string_view kAccessDeniedText = "File access denied";
inline constexpr std::string_view kReadBeyondEndText = "Read beyond end of file";
inline constexpr std::string_view kDiskFullText = "Disk full";
inline constexpr std::string_view kInvalidNumericInputText = "Invalid numeric input";
inline constexpr std::string_view kIoErrorPrefix = "I/O error ";

}  // namespace tessarin
