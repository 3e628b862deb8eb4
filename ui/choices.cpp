/*
 * Maps the preview window's TChoices onto the converter's decoding and output rules, checks them
 * in the command line's terms, and renders them as a one-line summary or as one line per choice.
 * Character sets are shown by the friendly name from OfferedCharacterSets where one matches, and
 * otherwise as typed. ChoicesProblem reports only the first refusal it meets, so a caller shows
 * one message at a time.
 */
#include "choices.h"

#include "record_source.h"
#include "run_rules.h"

namespace {

// A linear search over the offered sets. A name that is typed but not offered is shown as it
// stands.
std::string ShownSetName(const std::string& name) {
    for (const TCharacterSetEntry& entry : OfferedCharacterSets()) {
        if (name == entry.Name)
            return entry.Shown;
    }
    return name;
}

// The final empty return is reached only for a value outside the named enumerators. The same holds
// in RecordsText.
std::string_view QuoteText(tessarin::QuoteRule rule) {
    switch (rule) {
        case tessarin::QuoteRule::Comma:
            return "the window's rule";
        case tessarin::QuoteRule::Rfc4180:
            return "standard CSV";
        case tessarin::QuoteRule::None:
            return "no quoting";
    }
    return {};
}

std::string_view RecordsText(tessarin::RecordFormat format) {
    switch (format) {
        case tessarin::RecordFormat::Lines:
            return "lines";
        case tessarin::RecordFormat::Fixed:
            return "fixed length";
        case tessarin::RecordFormat::Variable:
            return "variable (V)";
        case tessarin::RecordFormat::VariableBlocked:
            return "variable blocked (VB)";
    }
    return {};
}

std::string DelimiterText(char delimiter) {
    if (delimiter == '\t')
        return "tab";
    if (delimiter == ' ')
        return "space";
    return std::string(1, delimiter);
}

}  // namespace

// Uses the defaulted member-wise equality, so Format is compared by address against the first
// entry of OutputFormats().
bool TChoices::AtDefaults() const {
    return *this == TChoices();
}

// Built once, on first call. The first entry's empty Name matches an empty Encoding, which
// DecodingOf leaves undecoded.
const std::vector<TCharacterSetEntry>& OfferedCharacterSets() {
    static const std::vector<TCharacterSetEntry> sets = {
        {"bytes as they are", ""},
        {"UTF-8", "UTF-8"},
        {"Latin-1 (ISO-8859-1)", "ISO-8859-1"},
        {"Windows-1252", "CP1252"},
        {"EBCDIC 037 (US, Canada)", "IBM037"},
        {"EBCDIC 500 (international)", "IBM500"},
        {"EBCDIC 1047 (open systems)", "IBM1047"},
        {"EBCDIC 273 (Germany)", "IBM273"},
        {"EBCDIC 1140 (US, euro)", "IBM1140"},
    };
    return sets;
}

// An empty Encoding leaves Set at its default. Any other name goes to CharacterSet::Open, whose
// CharacterSetRefused passes straight out of here.
tessarin::Decoding DecodingOf(const TChoices& choices) {
    tessarin::Decoding decoding;
    if (!choices.Input.Encoding.empty())
        decoding.Set = tessarin::CharacterSet::Open(choices.Input.Encoding);
    decoding.Unit = choices.Input.Unit;
    decoding.Errors = choices.Errors;
    return decoding;
}

tessarin::OutputRules RulesOf(const TChoices& choices, char main_delimiter) {
    // With no delimiter of its own, the main window's choice fills in. For example, Delimiter
    // unset and main_delimiter '\t' give '\t'.
    return {.Delimiter = choices.Delimiter.value_or(main_delimiter),
            .Quote = choices.Quote,
            .Trim = choices.Trim,
            .Eol = choices.Eol};
}

std::optional<std::string> ChoicesProblem(const TChoices& choices) {
    // In the command line's order: each option's own value first, then the rules between them.
    if (!choices.RefusedDelimiter.empty()) {
        // DelimiterByte is called only so that it throws. The refused text is checked again so
        // that the message returned is the one DelimiterByte gives. If it does not throw, the
        // checks go on.
        try {
            (void)tessarin::DelimiterByte(choices.RefusedDelimiter);
        } catch (const tessarin::ChoiceRefused& refused) {
            return std::string(refused.what());
        }
    }
    // Declared outside the try so that BomRefusal below can be given the decoding.
    tessarin::Decoding decoding;
    try {
        decoding = DecodingOf(choices);
    } catch (const tessarin::CharacterSetRefused& refused) {
        return std::string(refused.what());
    }
    // As the command line's help text lists them.
    std::vector<std::string> delimited;
    if (choices.Delimiter)
        delimited.push_back("--delimiter");
    if (choices.Quote != tessarin::QuoteRule::Comma)
        delimited.push_back("--quote");
    if (choices.Header)
        delimited.push_back("--header");
    if (choices.Eol != tessarin::LineEnd::CrLf)
        delimited.push_back("--eol");
    if (choices.Bom)
        delimited.push_back("--bom");
    const tessarin::Framing& records = choices.Input.Records;
    // The initializer list is built in full before the loop runs, so every refusal is computed.
    // The loop then returns the first one present, in list order.
    for (std::optional<std::string> refusal :
         {tessarin::FormatOptionsRefusal(*choices.Format, delimited),
          tessarin::BomRefusal(choices.Bom, decoding),
          tessarin::DelimiterRefusal(choices.Delimiter.has_value(),
                                     choices.Quote != tessarin::QuoteRule::Comma, choices.Quote),
          tessarin::RecordOptionsRefusal(
              records.Format == tessarin::RecordFormat::Fixed,
              records.Format == tessarin::RecordFormat::Variable ||
                  records.Format == tessarin::RecordFormat::VariableBlocked,
              records.CtrlZIsData, records)}) {
        if (refusal)
            return refusal;
    }
    return std::nullopt;
}

std::string ChoicesSummary(const TChoices& c) {
    std::vector<std::string> parts;
    // "characters" is appended only when columns count characters. With no character set chosen
    // but character units, the summary says "UTF-8 characters".
    const bool chars = c.Input.Unit == tessarin::Units::Chars;
    if (!c.Input.Encoding.empty())
        parts.push_back(ShownSetName(c.Input.Encoding) + (chars ? " characters" : ""));
    else if (chars)
        parts.push_back("UTF-8 characters");
    const tessarin::Framing& records = c.Input.Records;
    // Fixed records show their length. Lines, the default, add nothing. Any other format adds its
    // name from RecordsText.
    if (records.Format == tessarin::RecordFormat::Fixed)
        parts.push_back("records of " + std::to_string(records.RecordLength));
    else if (!records.Lines())
        parts.emplace_back(RecordsText(records.Format));
    if (records.SkipFirst != 0)
        parts.push_back("skip first " + std::to_string(records.SkipFirst));
    if (records.SkipLast != 0)
        parts.push_back("skip last " + std::to_string(records.SkipLast));
    if (records.CtrlZIsData)
        parts.push_back("Ctrl-Z as data");
    if (c.Errors == tessarin::EncodingErrors::Replace)
        parts.push_back("replacing");
    // The first entry, the default, adds nothing. "jsonl" gets a fuller name, and any other format
    // is shown by its own name.
    if (c.Format != &tessarin::OutputFormats().front())
        parts.push_back(c.Format->Name == "jsonl" ? "JSON Lines" : std::string(c.Format->Name));
    if (c.Quote != tessarin::QuoteRule::Comma)
        parts.emplace_back(QuoteText(c.Quote));
    if (c.Delimiter)
        parts.push_back("delimiter " + DelimiterText(*c.Delimiter));
    else if (!c.RefusedDelimiter.empty())
        parts.push_back("delimiter " + c.RefusedDelimiter);
    if (c.Trim)
        parts.push_back("trimmed");
    if (c.Header)
        parts.push_back("header");
    if (c.Eol == tessarin::LineEnd::Lf)
        parts.push_back("LF");
    if (c.Bom)
        parts.push_back("BOM");
    std::string text;
    // Parts are joined with ", ", with no leading separator. For example, Quote Rfc4180 with
    // Header gives "standard CSV, header". At defaults parts is empty and the text is "".
    for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
    return text;
}

// Unlike the summary, every choice gets a line whether or not it is at its default. The delimiter
// line names the main window's choice when none is set.
std::string ChoicesDetails(const TChoices& c) {
    std::string text =
        "Character set: " + (c.Input.Encoding.empty() ? std::string("bytes as they are")
                                                      : ShownSetName(c.Input.Encoding));
    text += "\nColumns: ";
    text += c.Input.Unit == tessarin::Units::Chars ? "characters" : "bytes";
    const tessarin::Framing& records = c.Input.Records;
    text += "\nRecords: ";
    text += records.Format == tessarin::RecordFormat::Fixed
                ? "fixed length of " + std::to_string(records.RecordLength) + " bytes"
                : std::string(RecordsText(records.Format));
    text += "\nRecords skipped: first " + std::to_string(records.SkipFirst) + ", last " +
            std::to_string(records.SkipLast);
    text += "\nCtrl-Z: ";
    text += records.CtrlZIsData ? "is data" : "ends the input";
    text += "\nInput that does not decode: ";
    text += c.Errors == tessarin::EncodingErrors::Replace ? "replaced and counted"
                                                          : "stops with an error";
    text += "\nFormat: ";
    text += c.Format->Name == "jsonl" ? "JSON Lines" : "delimited";
    text += "\nQuoting: ";
    text += QuoteText(c.Quote);
    text += "\nDelimiter: ";
    text += c.Delimiter ? DelimiterText(*c.Delimiter) : "Tab or Comma, as chosen here";
    text += "\nTrim blanks: ";
    text += c.Trim ? "yes" : "no";
    text += "\nHeader line: ";
    text += c.Header ? "yes" : "no";
    text += "\nLine ends: ";
    text += c.Eol == tessarin::LineEnd::Lf ? "LF" : "CR LF";
    text += "\nByte order mark: ";
    text += c.Bom ? "yes" : "no";
    return text;
}
