// How the window reads its input and writes its output beyond the main window's Tab and Comma:
// set in the preview window, used by "Convert!", the input's part remembered in the settings.
// Every default is the window's output as it always was.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "output_format.h"
#include "record_decoder.h"
#include "settings_file.h"

struct TChoices {
    tessarin::InputChoices Input;  // remembered with the input file
    tessarin::EncodingErrors Errors = tessarin::EncodingErrors::Strict;
    const tessarin::FormatEntry* Format = &tessarin::OutputFormats().front();
    tessarin::QuoteRule Quote = tessarin::QuoteRule::Comma;
    // A delimiter of its own; none: the main window's Tab or Comma.
    std::optional<char> Delimiter;
    // A delimiter typed that is no single byte the output can take, as typed.
    std::string RefusedDelimiter;
    bool Trim = false;
    bool Header = false;
    tessarin::LineEnd Eol = tessarin::LineEnd::CrLf;
    bool Bom = false;

    bool AtDefaults() const;
    friend bool operator==(const TChoices&, const TChoices&) = default;
};

// The character sets offered by name, the first for bytes as they are; any other name iconv
// knows may be typed.
struct TCharacterSetEntry {
    const char* Shown;
    const char* Name;  // as iconv takes it; empty for bytes as they are
};
const std::vector<TCharacterSetEntry>& OfferedCharacterSets();

// The decoding the choices name. Raises CharacterSetRefused.
tessarin::Decoding DecodingOf(const TChoices& choices);
// The output's rules, `main_delimiter` being the main window's Tab or Comma.
tessarin::OutputRules RulesOf(const TChoices& choices, char main_delimiter);
// Why the choices cannot be converted with, in the command line's words; nothing when they can.
std::optional<std::string> ChoicesProblem(const TChoices& choices);

// A short line of the choices not at their defaults ("UTF-8 characters, standard CSV"), empty
// at defaults; and every choice, one a line.
std::string ChoicesSummary(const TChoices& choices);
std::string ChoicesDetails(const TChoices& choices);
