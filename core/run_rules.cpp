/*
 * Turns option values into a run's settings or into the refusal text every front end shows, and
 * maps failures to words a person reads. The parsers return a value or raise ChoiceRefused. The
 * Refusal checks take options already parsed and give a text or nullopt, so each option is parsed
 * before its combination is checked.
 */
#include "run_rules.h"

#include <cstring>
#include <new>
#include <stdexcept>
#include <system_error>

#include "conversion_failure.h"

namespace tessarin {

std::string InvalidArgumentText(std::string_view option, std::string_view value,
                                const std::vector<std::string_view>& names) {
    std::string text =
        "invalid argument '" + std::string(value) + "' for '" + std::string(option) + "': use ";
    // Names are joined in the order given: value "x" for --units with bytes and chars ends "use
    // bytes or chars".
    for (size_t i = 0; i < names.size(); ++i) {
        if (i != 0)
            text += " or ";
        text += names[i];
    }
    return text;
}

std::string RecordCountText(std::string_view option, uint64_t least, uint64_t most) {
    // Any other option, such as --skip-first or --skip-last, is counted in records.
    const char* const unit = option == "--record-length" ? "bytes"
                             : option == "--jobs"        ? "jobs"
                                                         : "records";
    return "option '" + std::string(option) + "=' needs a number of " + unit + " from " +
           std::to_string(least) + " to " + std::to_string(most);
}

uint64_t RecordCount(std::string_view option, std::string_view value, uint64_t least,
                     uint64_t most) {
    uint64_t number = 0;
    bool valid = !value.empty();
    for (const char c : value) {
        // The bound is checked before each digit is added: number*10+digit stays within most
        // exactly when number <= (most-digit)/10. With most 1024, 101 then '5' passes ((1024-5)/10
        // = 101) and gives 1015, while 102 then any digit is refused. Signs, spaces and an empty
        // value are refused; leading zeros are not.
        valid =
            valid && c >= '0' && c <= '9' && number <= (most - static_cast<uint64_t>(c - '0')) / 10;
        if (!valid)
            break;
        number = number * 10 + static_cast<uint64_t>(c - '0');
    }
    // The lower bound is checked only after the last digit, so "0" against least 1 is refused
    // here.
    if (!valid || number < least)
        throw ChoiceRefused(RecordCountText(option, least, most));
    return number;
}

std::optional<std::string> RecordOptionsRefusal(bool record_length_given, bool record_format_given,
                                                bool ctrl_z_given, const Framing& framing) {
    if (record_length_given && record_format_given)
        return "--record-length cannot be used with --record-format";
    if (ctrl_z_given && !framing.Lines())
        return "--ctrl-z applies to lines, not to --record-length or --record-format";
    return std::nullopt;
}

const FormatEntry& FormatNamed(std::string_view name) {
    std::vector<std::string_view> names;
    for (const FormatEntry& entry : OutputFormats()) {
        if (entry.Name == name)
            return entry;
        // Only the names passed before a match are gathered, so the list is whole only when
        // nothing matches.
        names.push_back(entry.Name);
    }
    throw ChoiceRefused(InvalidArgumentText("--format", name, names));
}

char DelimiterByte(std::string_view value) {
    // The two characters backslash and t mean a tab, tested before the one-byte rule would refuse
    // them.
    if (value == "\\t")
        return '\t';
    if (value.size() != 1 || value[0] == '\r' || value[0] == '\n' || value[0] == '"' ||
        value[0] == '\0')
        throw ChoiceRefused("invalid argument '" + std::string(value) +
                            "' for '--delimiter': use one byte other than CR, LF and \", or \\t");
    return value[0];
}

std::optional<std::string> FormatOptionsRefusal(const FormatEntry& format,
                                                const std::vector<std::string>& delimited_given) {
    if (format.Delimited || delimited_given.empty())
        return std::nullopt;
    return "--format=" + std::string(format.Name) + " cannot be used with " +
           delimited_given.front();
}

std::optional<std::string> BomRefusal(bool bom, const Decoding& decoding) {
    if (bom && !decoding.Active())
        return std::string(kBomNeedsDecodingMessage);
    return std::nullopt;
}

std::optional<std::string> DelimiterRefusal(bool own_delimiter, bool quote_given, QuoteRule quote) {
    if (own_delimiter && (!quote_given || quote == QuoteRule::Comma))
        return std::string(kDelimiterNeedsQuoteMessage);
    return std::nullopt;
}

std::vector<std::string> SplitFieldList(const std::string& list) {
    std::vector<std::string> lines;
    size_t begin = 0;
    for (;;) {
        const size_t comma = list.find(',', begin);
        // With no comma left, substr takes the rest: "a,,b" gives "a", "" and "b", and an empty
        // list gives one empty line.
        lines.push_back(list.substr(begin, comma - begin));
        if (comma == std::string::npos)
            break;
        begin = comma + 1;
    }
    return lines;
}

std::string FileErrorText(const FileError& e) {
    if (e.SystemError() != 0)
        return std::strerror(e.SystemError());
    return ErrorBoxText(e.Message());
}

std::string_view FailureText(const std::exception& e) {
    // The view returned for a system_error or ConversionFailure points into the exception's own
    // text, so it lasts only while `e` does.
    if (dynamic_cast<const std::bad_alloc*>(&e) || dynamic_cast<const std::length_error*>(&e))
        return kNotEnoughMemory;
    // Ours, worded for a person: a folder the system refused, an input that does not convert.
    if (dynamic_cast<const std::system_error*>(&e) || dynamic_cast<const ConversionFailure*>(&e))
        return e.what();
    return kUnknownFailure;
}

}  // namespace tessarin
