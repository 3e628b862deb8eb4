// The settings file: the remembered input path and field-definition lines.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "byte_stream.h"
#include "character_set.h"
#include "field_list.h"
#include "record_source.h"

namespace tessarin {

inline constexpr std::string_view kSettingsFileName = "settings.txt";

// Shown, followed by the file's path, for a settings file over kMaxListFileBytes.
inline constexpr std::string_view kSettingsTooLargePrefix = "Settings file too large: ";

// How the input file is read, remembered with it under keys of their own after the field lines,
// each written only when it is not at its default: a file of defaults is what it always was, and
// older copies ignore the keys they do not know.
struct InputChoices {
    std::string Encoding{};  // the character set's name as chosen; empty: bytes as they are
    Units Unit = Units::Bytes;
    Framing Records{};  // how the input is cut into records, and those skipped
    friend bool operator==(const InputChoices& a, const InputChoices& b) {
        return a.Encoding == b.Encoding && a.Unit == b.Unit &&
               a.Records.Format == b.Records.Format &&
               a.Records.RecordLength == b.Records.RecordLength &&
               a.Records.SkipFirst == b.Records.SkipFirst &&
               a.Records.SkipLast == b.Records.SkipLast &&
               a.Records.CtrlZIsData == b.Records.CtrlZIsData;
    }
};

// What the reader does with the lines it understands.
struct SettingsReaderActions {
    // An "INPUT" line whose value names an existing file.
    std::function<void(const std::string& path)> AdoptInput;
    // A "FIELDDEF" line's value.
    std::function<void(const std::string& line)> AppendFieldLine;
    // Receives the input's choices, a later line overriding an earlier one; a value it does
    // not know is ignored.
    InputChoices* Choices = nullptr;
};

// Which files the reader takes: the window reads only regular files (a FIFO would hold it up
// before it appears); the command line takes what the user names.
enum class SettingsSource { AnyFile, RegularFileOnly };

// Reads the file at `path`, calling the actions in file order. No file there (or a folder of that
// name) changes nothing. Raises FileError when the file exists but cannot be opened or read, or
// is not a regular file where only those are taken; the actions already called keep their
// effect. Raises ListFileTooLarge for a file over kMaxListFileBytes: a regular file before any
// action, anything else (a pipe, a device) once that much has been read, the actions already
// called keeping their effect.
void ReadSettings(const std::string& path, const SettingsReaderActions& actions,
                  SettingsSource source = SettingsSource::AnyFile, const FileSeams& seams = {});

class LineReader;

// The lines of settings from an open reader, by the same rules; raises ListFileTooLarge past
// kMaxListFileBytes read. Lets the lines come from anywhere (a test's bytes) without a file.
void ReadSettingsLines(LineReader& reader, const SettingsReaderActions& actions);

// Writes the whole file: the "Input=" line, then a "FieldDef=" line for each line, unvalidated,
// then the input's choices that are not at their defaults. What was saved before survives a
// failure. Raises FileError. The new file is written through `seams`; `between` runs after the
// check of the file and before the new file is made (where a test changes what stands there).
void WriteSettings(const std::string& path, const std::string& input_path,
                   const std::vector<std::string>& field_lines, const FileSeams& seams = {},
                   const std::function<void()>& between = {}, const InputChoices& choices = {});

// Where the running program reads and writes its settings. An installed program (see
// IsInstalledProgram) keeps them in the per-user folder; until the per-user file exists it reads
// an old file beside the executable, so its next save moves them there. Any other program (a
// build, an unpacked folder) keeps them beside the executable, or, when the user cannot write the
// executable's folder, in the per-user folder, reading that file only once it exists.
// SettingsPathForWriting creates the per-user folder when it is needed and missing, and raises
// FileError when it cannot.
std::string SettingsPathForReading();
std::string SettingsPathForWriting();
// Where SettingsPathForWriting will write, without creating any folder.
std::string PlannedSettingsPath();

// What the settings path is built from. Empty texts stand for unset variables.
struct SettingsLocation {
    std::string ExecutablePath;  // full path of the running executable
    std::string ConfigHome;      // $XDG_CONFIG_HOME
    std::string Home;            // $HOME, or the account's home folder when that is unset
};
SettingsLocation CurrentSettingsLocation();

// The desktop entry an installed copy has: PREFIX/share/applications/tessarin.desktop for the
// executable PREFIX/bin/NAME, whichever of the two programs NAME is. Empty when the executable's
// folder is not named "bin".
std::string InstalledDesktopEntryPath(const SettingsLocation& location);
// The executable was installed under a prefix: that desktop entry is there, or, for the
// converter's package alone, PREFIX/share/doc/tessarin-convert/copyright.
bool IsInstalledProgram(const SettingsLocation& location);

// The settings file beside the executable, and the per-user one (empty when neither a config
// folder nor a home folder is known).
std::string SettingsPathBesideExecutable(const SettingsLocation& location);
std::string PerUserSettingsPath(const SettingsLocation& location);

std::string SettingsPathForReading(const SettingsLocation& location);
std::string SettingsPathForWriting(const SettingsLocation& location);
std::string PlannedSettingsPath(const SettingsLocation& location);

// The job that the window starts with, from a settings file: its input path, and in `table` the
// fields of its "FieldDef=" lines followed by the default lines when those give no field and do
// not already end with them (the window's rule at start-up), with
// the message ValidateFieldList gives for those lines. The lines are examined as they are read,
// never held all at once.
struct StartingJob {
    // Empty when no "INPUT" line names an existing file, or the last that does names no regular
    // file (a FIFO, a device), which the window would refuse to convert.
    std::string InputPath;
    FieldListResult Fields;
    std::vector<std::string> FieldNames;  // the field lines as written, for a header
    InputChoices Choices;
};
StartingJob ReadStartingJob(const std::string& path, FieldTable& table);

}  // namespace tessarin
