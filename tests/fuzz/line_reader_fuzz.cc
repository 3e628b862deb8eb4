// The line reader over arbitrary bytes arriving in arbitrary chunks: lines never hold CR, LF or
// Ctrl-Z, and together with their line ends they give back the input as the line rules say.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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

int DummyDescriptor() {
    static const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_source::Load(data, size);
    testing::SetReadFunction(&fuzz_source::Read);

    LineReader reader;
    reader.AttachDescriptor(DummyDescriptor(), "fuzz input", false);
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
    FUZZ_CHECK(joined == Expected(fuzz_source::Current().bytes));
    fuzz_source::Release();
    return 0;
}
