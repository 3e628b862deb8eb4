// The settings reader over arbitrary file contents arriving in arbitrary chunks: the actions are
// called exactly for the lines whose key is "INPUT" (naming an existing file) or "FIELDDEF", in
// file order, with the value unchanged.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "file_error.h"
#include "fuzz_check.h"
#include "fuzz_source.h"
#include "line_file.h"
#include "settings_file.h"

using namespace tessarin;

namespace {

struct Call {
    bool input;
    std::string value;
    friend bool operator==(const Call&, const Call&) = default;
};

// A file counts when the entry exists and is not a folder, links followed. A NUL cannot stand in
// a path, so a value holding one names no file (rather than the path cut at the NUL).
bool NamesExistingFile(const std::string& path) {
    struct stat st;
    return !path.empty() && path.find('\0') == std::string::npos &&
           ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::string UpperAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte chooses how the bytes after it arrive.
    fuzz_source::Load(data, size, false);
    static LineReader reader;

    // The reference: the line reader's lines, split at their first "=".
    static std::vector<Call> expected, calls;
    expected.clear();
    reader.ReadFrom(fuzz_source::Bytes(), "fuzz settings");
    while (!reader.AtEnd()) {
        const std::string_view line = reader.ReadLine();
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            continue;
        const std::string key = UpperAscii(line.substr(0, eq));
        const std::string value(line.substr(eq + 1));
        if (key == "INPUT" && NamesExistingFile(value)) {
            expected.push_back({true, value});
        } else if (key == "FIELDDEF") {
            expected.push_back({false, value});
        }
    }
    reader.Close();

    fuzz_source::Rewind();
    calls.clear();
    SettingsReaderActions actions;
    actions.AdoptInput = [](const std::string& p) { calls.push_back({true, p}); };
    actions.AppendFieldLine = [](const std::string& l) { calls.push_back({false, l}); };
    reader.ReadFrom(fuzz_source::Bytes(), "fuzz settings");
    try {
        ReadSettingsLines(reader, actions);
    } catch (const FileError& e) {
        std::fprintf(stderr, "unexpected file error %d: %s\n", e.Code(), e.Message().c_str());
        std::abort();
    }
    reader.Close();
    FUZZ_CHECK(calls == expected);
    return 0;
}
