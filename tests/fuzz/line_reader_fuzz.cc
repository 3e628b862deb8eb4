// The line reader over arbitrary bytes arriving in arbitrary chunks: lines never hold CR, LF or
// Ctrl-Z, and together with their line ends they give back the input as the line rules say; with
// a kept length, each line is the start of the whole one and its whole length is told.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_source.h"
#include "line_file.h"

using namespace tessarin;

namespace {

// What the lines must add up to, each followed by LF: the input up to its first Ctrl-Z without
// any CR, and a last LF when bytes (a lone CR too) follow the last LF.
std::string Expected(std::string_view input) {
    const size_t z = input.find(kCtrlZ);
    if (z != std::string_view::npos)
        input = input.substr(0, z);
    std::string out;
    for (std::string_view rest = input; !rest.empty();) {
        const size_t cr = std::min(rest.find('\r'), rest.size());
        out.append(rest.substr(0, cr));
        rest.remove_prefix(std::min(cr + 1, rest.size()));
    }
    if (!input.empty() && input.back() != '\n')
        out.push_back('\n');
    return out;
}

// The lines of Expected's text: what a reader that keeps whole lines gives.
std::vector<std::string> ReferenceLines(const std::string& expected) {
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t lf; (lf = expected.find('\n', from)) != std::string::npos; from = lf + 1)
        lines.push_back(expected.substr(from, lf - from));
    return lines;
}

int DummyDescriptor() {
    static const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_source::Load(data, size);
    testing::SetReadFunction(&fuzz_source::Read);

    LineReader reader;
    reader.BorrowDescriptor(DummyDescriptor(), "fuzz input");
    std::string joined;
    size_t lines = 0;
    while (!reader.AtEnd()) {
        const std::string_view line = reader.ReadLine();
        FUZZ_CHECK(line.find('\r') == std::string_view::npos);
        FUZZ_CHECK(line.find('\n') == std::string_view::npos);
        FUZZ_CHECK(line.find(kCtrlZ) == std::string_view::npos);
        joined.append(line);
        joined.push_back('\n');
        FUZZ_CHECK(++lines <= fuzz_source::Current().bytes.size());
    }
    // Once at end, it stays there and gives only empty lines.
    FUZZ_CHECK(reader.ReadLine().empty());
    FUZZ_CHECK(reader.AtEnd());
    reader.Close();

    testing::SetReadFunction(nullptr);
    const std::string expected = Expected(fuzz_source::Current().bytes);
    FUZZ_CHECK(joined == expected);

    // With a kept length each line is the start of the whole line, its whole length is known,
    // and the padding after it can be read. Bits 2 and 3 of the first byte, which the source
    // leaves alone, choose the length; the reads are cut as in the first pass.
    static constexpr size_t kKept[] = {0, 7, 300, 32000};
    const size_t kept = size == 0 ? 0 : kKept[(data[0] >> 2) & 3];
    const std::vector<std::string> reference = ReferenceLines(expected);
    fuzz_source::Load(data, size);
    testing::SetReadFunction(&fuzz_source::Read);
    LineReader cut;
    cut.BorrowDescriptor(DummyDescriptor(), "fuzz input");
    cut.SetKeptLength(kept);
    size_t index = 0;
    while (!cut.AtEnd()) {
        const std::string_view line = cut.ReadLine();
        FUZZ_CHECK(index < reference.size());
        const std::string& whole = reference[index++];
        FUZZ_CHECK(line == std::string_view(whole).substr(0, kept));
        FUZZ_CHECK(cut.LastLineLength() == whole.size());
        if (!line.empty()) {
            volatile char sink = 0;
            for (size_t i = 0; i < LineReader::kReadPadding; ++i)
                sink = sink ^ line.data()[line.size() + i];
        }
    }
    FUZZ_CHECK(index == reference.size());
    FUZZ_CHECK(cut.ReadLine().empty());
    cut.Close();
    testing::SetReadFunction(nullptr);
    fuzz_source::Release();
    return 0;
}
