#include "choice_rules.h"

namespace tessarin {

std::optional<char> DelimiterByte(std::string_view text) {
    if (text == "\\t")
        return '\t';
    if (text.size() != 1 || text[0] == '\r' || text[0] == '\n' || text[0] == '"' || text[0] == '\0')
        return std::nullopt;
    return text[0];
}

std::optional<std::string> RefusedChoices(const ChoiceSet& choices) {
    if (!choices.Format->Delimited && !choices.DelimitedChoices.empty())
        return "--format=" + std::string(choices.Format->Name) + " cannot be used with " +
               choices.DelimitedChoices.front();
    if (choices.Bom && !choices.CharactersActive)
        return std::string(kBomNeedsCharactersMessage);
    // The window's rule quotes for a comma only: another delimiter inside a piece would split it.
    if (choices.OtherDelimiter && choices.Quote == QuoteRule::Comma)
        return std::string(kDelimiterNeedsQuoteMessage);
    return std::nullopt;
}

std::optional<std::string> RefusedRecordChoices(const RecordChoiceSet& choices) {
    if (choices.RecordLength && choices.RecordFormat)
        return std::string(kLengthOrFormatMessage);
    // Only lines end at a Ctrl-Z: every byte of a fixed or variable record is data.
    if (choices.CtrlZ && (choices.RecordLength || choices.RecordFormat))
        return std::string(kCtrlZAppliesToLinesMessage);
    return std::nullopt;
}

}  // namespace tessarin
