// The settings file: the remembered input path and field-definition lines.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tessarin {

inline constexpr std::string_view kSettingsFileName = "settings.txt";

// What the reader does with the lines it understands.
struct SettingsReaderActions {
    // An "INPUT" line whose value names an existing file.
    std::function<void(const std::string& path)> AdoptInput;
    // A "FIELDDEF" line's value.
    std::function<void(const std::string& line)> AppendFieldLine;
};

// Reads the file at `path`, calling the actions in file order. No file there (or a folder of that
// name) changes nothing. Raises FileError when the file exists but cannot be opened or read;
// the actions already called keep their effect.
void ReadSettings(const std::string& path, const SettingsReaderActions& actions);

// Writes the whole file: the "Input=" line, then a "FieldDef=" line for each line, unvalidated.
// What was saved before survives a failure. Raises FileError.
void WriteSettings(const std::string& path, const std::string& input_path,
                   const std::vector<std::string>& field_lines);

// Where the running program reads and writes its settings.
std::string SettingsPathForReading();
std::string SettingsPathForWriting();

// The input path and field lines that the window starts with, from a settings file: its
// "FieldDef=" lines, followed by the default lines when those give no field.
struct StartingJob {
    std::string InputPath;  // empty when no "INPUT" line names an existing file
    std::vector<std::string> FieldLines;
};
StartingJob ReadStartingJob(const std::string& path);

}  // namespace tessarin
