#include "settings_file.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>

#include "field_list.h"
#include "file_error.h"
#include "file_replacement.h"
#include "line_file.h"
#include "os_file.h"
#include "path_parts.h"
#include "settings_places.h"

namespace tessarin {
namespace {

constexpr std::string_view kInputKey = "INPUT";
constexpr std::string_view kFieldDefKey = "FIELDDEF";
constexpr std::string_view kInputPrefix = "Input=";
constexpr std::string_view kFieldDefPrefix = "FieldDef=";
constexpr std::string_view kEncodingKey = "ENCODING";
constexpr std::string_view kUnitsKey = "UNITS";
constexpr std::string_view kEncodingPrefix = "Encoding=";
constexpr std::string_view kUnitsPrefix = "Units=";
constexpr std::string_view kCharsValue = "chars";
constexpr std::string_view kBytesValue = "bytes";
constexpr std::string_view kRecordLengthKey = "RECORDLENGTH";
constexpr std::string_view kRecordFormatKey = "RECORDFORMAT";
constexpr std::string_view kSkipFirstKey = "SKIPFIRST";
constexpr std::string_view kSkipLastKey = "SKIPLAST";
constexpr std::string_view kCtrlZKey = "CTRLZ";
constexpr std::string_view kRecordLengthPrefix = "RecordLength=";
constexpr std::string_view kRecordFormatPrefix = "RecordFormat=";
constexpr std::string_view kSkipFirstPrefix = "SkipFirst=";
constexpr std::string_view kSkipLastPrefix = "SkipLast=";
constexpr std::string_view kCtrlZPrefix = "CtrlZ=";
constexpr std::string_view kVariableValue = "v";
constexpr std::string_view kVariableBlockedValue = "vb";
constexpr std::string_view kDataValue = "data";
constexpr std::string_view kEndValue = "end";
constexpr uint64_t kMaxSkip = (uint64_t{1} << 63) - 1;

// A whole number in decimal digits alone, no more than `most`; nothing for any other text.
std::optional<uint64_t> CountOf(std::string_view text, uint64_t most) {
    if (text.empty())
        return std::nullopt;
    uint64_t number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9' || number > (most - static_cast<uint64_t>(c - '0')) / 10)
            return std::nullopt;
        number = number * 10 + static_cast<uint64_t>(c - '0');
    }
    return number;
}
constexpr std::string_view kPerUserFolder = "tessarin";
constexpr std::string_view kBinFolder = "bin";
constexpr std::string_view kDesktopEntryBelowPrefix = "share/applications/tessarin.desktop";
// The converter's package has no desktop entry: its copyright file marks it installed.
constexpr std::string_view kConverterCopyrightBelowPrefix = "share/doc/tessarin-convert/copyright";

// Only a to z are folded: accented letters, digits and blanks compare as they stand.
bool KeyIs(std::string_view key, std::string_view upper) {
    if (key.size() != upper.size())
        return false;
    for (size_t i = 0; i < key.size(); ++i) {
        char c = key[i];
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (c != upper[i])
            return false;
    }
    return true;
}

std::string Getenv(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

bool ExecutableFolderWritable(const SettingsLocation& location) {
    return FolderWritable(FolderPart(location.ExecutablePath));
}

// The per-user file of an installed copy; empty for any other copy, and when no home is known,
// where an installed copy too keeps its settings beside itself.
std::string InstalledPerUserPath(const SettingsLocation& location) {
    return IsInstalledProgram(location) ? PerUserSettingsPath(location) : std::string();
}

// A line of the records' choices; a value not known is ignored.
void TakeRecordChoice(std::string_view key, std::string_view value, Framing& records) {
    if (KeyIs(key, kRecordLengthKey)) {
        if (const auto length = CountOf(value, kMaxRecordLength); length && *length > 0) {
            records.Format = RecordFormat::Fixed;
            records.RecordLength = *length;
        }
    } else if (KeyIs(key, kRecordFormatKey)) {
        if (value == kVariableValue)
            records.Format = RecordFormat::Variable;
        else if (value == kVariableBlockedValue)
            records.Format = RecordFormat::VariableBlocked;
        else
            return;
        records.RecordLength = 0;
    } else if (KeyIs(key, kSkipFirstKey)) {
        if (const auto count = CountOf(value, kMaxSkip))
            records.SkipFirst = *count;
    } else if (KeyIs(key, kSkipLastKey)) {
        if (const auto count = CountOf(value, kMaxSkip))
            records.SkipLast = *count;
    } else if (KeyIs(key, kCtrlZKey)) {
        if (value == kDataValue)
            records.CtrlZIsData = true;
        else if (value == kEndValue)
            records.CtrlZIsData = false;
    }
}

}  // namespace

void ReadSettings(const std::string& path, const SettingsReaderActions& actions,
                  SettingsSource source, const FileSeams& seams) {
    if (!FileExists(path))
        return;
    LineReader reader;
    reader.SetSeams(&seams);
    reader.OpenForReading(path, source == SettingsSource::RegularFileOnly ? ReadOpen::RegularOnly
                                                                          : ReadOpen::AnyFile);
    // Refused before any line takes effect, so the window can start as if there were none.
    if (reader.Size() > kMaxListFileBytes)
        throw ListFileTooLarge(path);
    ReadSettingsLines(reader, actions);
    reader.Close();
}

void ReadSettingsLines(LineReader& reader, const SettingsReaderActions& actions) {
    // A pipe or a device has no size to look at first: what is read is counted instead.
    reader.SetSizeLimit(kMaxListFileBytes);
    while (!reader.AtEnd()) {
        const std::string_view line = reader.ReadLine();
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            continue;
        const std::string_view key = line.substr(0, eq);
        const std::string value(line.substr(eq + 1));
        if (KeyIs(key, kInputKey)) {
            if (FileExists(value) && actions.AdoptInput)
                actions.AdoptInput(value);
        } else if (KeyIs(key, kFieldDefKey)) {
            if (actions.AppendFieldLine)
                actions.AppendFieldLine(value);
        } else if (actions.Choices && KeyIs(key, kEncodingKey)) {
            actions.Choices->Encoding = value;
        } else if (actions.Choices && KeyIs(key, kUnitsKey)) {
            if (value == kCharsValue)
                actions.Choices->Unit = Units::Chars;
            else if (value == kBytesValue)
                actions.Choices->Unit = Units::Bytes;
        } else if (actions.Choices) {
            TakeRecordChoice(key, value, actions.Choices->Records);
        }
    }
}

void WriteSettings(const std::string& path, const std::string& input_path,
                   const std::vector<std::string>& field_lines, const FileSeams& seams,
                   const std::function<void()>& between, const InputChoices& choices) {
    // Permissions and other programs' locks refuse the save before anything changes, and a
    // link planted in the folder is replaced, never followed.
    FileReplacement replacement(path, ReplacementPolicy::Settings, between);
    LineWriter out;
    out.SetSeams(&seams);
    out.BorrowDescriptor(replacement.Descriptor(), path);
    std::string line(kInputPrefix);
    if (FileExists(input_path))
        line += input_path;
    out.WriteLine(line);
    for (const std::string& field_line : field_lines) {
        line.assign(kFieldDefPrefix);
        line += field_line;
        out.WriteLine(line);
    }
    if (!choices.Encoding.empty()) {
        line.assign(kEncodingPrefix);
        line += choices.Encoding;
        out.WriteLine(line);
    }
    if (choices.Unit == Units::Chars) {
        line.assign(kUnitsPrefix);
        line += kCharsValue;
        out.WriteLine(line);
    }
    const Framing& records = choices.Records;
    const auto write = [&](std::string_view prefix, std::string_view value) {
        line.assign(prefix);
        line += value;
        out.WriteLine(line);
    };
    if (records.Format == RecordFormat::Fixed)
        write(kRecordLengthPrefix, std::to_string(records.RecordLength));
    else if (records.Format == RecordFormat::Variable)
        write(kRecordFormatPrefix, kVariableValue);
    else if (records.Format == RecordFormat::VariableBlocked)
        write(kRecordFormatPrefix, kVariableBlockedValue);
    if (records.SkipFirst != 0)
        write(kSkipFirstPrefix, std::to_string(records.SkipFirst));
    if (records.SkipLast != 0)
        write(kSkipLastPrefix, std::to_string(records.SkipLast));
    if (records.CtrlZIsData)
        write(kCtrlZPrefix, kDataValue);
    out.Close();
    replacement.Commit();
}

SettingsLocation CurrentSettingsLocation() {
    SettingsLocation location;
    location.ExecutablePath = ExecutablePath();
    location.ConfigHome = Getenv("XDG_CONFIG_HOME");
    location.Home = Getenv("HOME");
    if (location.Home.empty())
        location.Home = AccountHome();
    return location;
}

std::string InstalledDesktopEntryPath(const SettingsLocation& location) {
    std::string_view folder = FolderPart(location.ExecutablePath);
    if (folder.empty())
        return {};
    folder.remove_suffix(1);
    if (NamePart(folder) != kBinFolder)
        return {};
    std::string path(FolderPart(folder));
    path += kDesktopEntryBelowPrefix;
    return path;
}

bool IsInstalledProgram(const SettingsLocation& location) {
    const std::string entry = InstalledDesktopEntryPath(location);
    if (entry.empty())
        return false;
    const std::string prefix = entry.substr(0, entry.size() - kDesktopEntryBelowPrefix.size());
    return FileExists(entry) || FileExists(prefix + std::string(kConverterCopyrightBelowPrefix));
}

std::string SettingsPathBesideExecutable(const SettingsLocation& location) {
    return std::string(FolderPart(location.ExecutablePath)) + std::string(kSettingsFileName);
}

std::string PerUserSettingsPath(const SettingsLocation& location) {
    std::string base;
    // A relative config folder would depend on the working directory: it is ignored.
    if (!location.ConfigHome.empty() && location.ConfigHome.front() == kPathSeparator) {
        base = location.ConfigHome;
    } else if (!location.Home.empty()) {
        base = location.Home;
        if (base.back() != kPathSeparator)
            base += kPathSeparator;
        base += ".config";
    } else {
        return {};
    }
    if (base.back() != kPathSeparator)
        base += kPathSeparator;
    base += kPerUserFolder;
    base += kPathSeparator;
    base += kSettingsFileName;
    return base;
}

std::string SettingsPathForReading(const SettingsLocation& location) {
    const std::string beside = SettingsPathBesideExecutable(location);
    if (const std::string per_user = InstalledPerUserPath(location); !per_user.empty()) {
        // Settings kept beside an earlier copy are read until the first save moves them.
        return !FileExists(per_user) && FileExists(beside) ? beside : per_user;
    }
    if (!ExecutableFolderWritable(location)) {
        const std::string per_user = PerUserSettingsPath(location);
        if (FileExists(per_user))
            return per_user;
    }
    return beside;
}

std::string PlannedSettingsPath(const SettingsLocation& location) {
    if (const std::string per_user = InstalledPerUserPath(location); !per_user.empty())
        return per_user;
    if (ExecutableFolderWritable(location))
        return SettingsPathBesideExecutable(location);
    const std::string per_user = PerUserSettingsPath(location);
    // Without any home the save goes where it would have gone, and fails there with its error.
    return per_user.empty() ? SettingsPathBesideExecutable(location) : per_user;
}

std::string SettingsPathForWriting(const SettingsLocation& location) {
    const std::string path = PlannedSettingsPath(location);
    if (path != SettingsPathBesideExecutable(location))
        CreateFolders(std::string(FolderPart(path)));
    return path;
}

std::string SettingsPathForReading() {
    return SettingsPathForReading(CurrentSettingsLocation());
}

std::string SettingsPathForWriting() {
    return SettingsPathForWriting(CurrentSettingsLocation());
}

std::string PlannedSettingsPath() {
    return PlannedSettingsPath(CurrentSettingsLocation());
}

StartingJob ReadStartingJob(const std::string& path, FieldTable& table) {
    StartingJob job;
    FieldListValidator validator(table, &job.FieldNames);
    bool examining = true;
    // The last lines read, as many as there are default lines: enough to tell whether the list
    // already ends with them.
    std::vector<std::string> last;
    SettingsReaderActions actions;
    // The window converts only a regular file, and counts anything else as no input: a FIFO
    // or a terminal named there would hold the run up on a file the user never named.
    actions.AdoptInput = [&job](const std::string& input) {
        job.InputPath = RegularFileExists(input) ? input : std::string();
    };
    // Each line is examined as it comes, so a long list is never held whole.
    actions.AppendFieldLine = [&](const std::string& line) {
        examining = validator.Take(line);
        if (last.size() == kDefaultFieldLines.size())
            last.erase(last.begin());
        last.push_back(line);
    };
    actions.Choices = &job.Choices;
    ReadSettings(path, actions);
    // After a problem the default lines would not be looked at: examination ended there.
    if (examining && table.FieldCount == 0 && !EndsWithDefaultFieldLines(last)) {
        for (const std::string& line : kDefaultFieldLines) validator.Take(line);
    }
    job.Fields = validator.Finish();
    return job;
}

}  // namespace tessarin
