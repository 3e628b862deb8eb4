// The line reader over arbitrary bytes arriving in arbitrary chunks: lines never hold CR, LF or
// Ctrl-Z, and together with their line ends they give back the input as the line rules say; with
// a kept length, each line is the start of the whole one and its whole length is told.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "fuzz_source.h"
#include "line_file.h"
#include "simd_path.h"

using namespace tessarin;

namespace {

// What the lines must add up to, each followed by LF: the input up to its first Ctrl-Z without
// any CR, and a last LF when bytes (a lone CR too) follow the last LF.
void Expected(std::string_view input, std::string& out) {
    out.clear();
    const size_t z = input.find(kCtrlZ);
    if (z != std::string_view::npos)
        input = input.substr(0, z);
    for (std::string_view rest = input; !rest.empty();) {
        const size_t cr = std::min(rest.find('\r'), rest.size());
        out.append(rest.substr(0, cr));
        rest.remove_prefix(std::min(cr + 1, rest.size()));
    }
    if (!input.empty() && input.back() != '\n')
        out.push_back('\n');
}

// Kept from one input to the next, so that an input costs its own work and no fresh memory: the
// reader is taken up again for each input as the command line takes it up for each of its
// inputs.
struct Kept {
    LineReader reader;
    std::string joined, expected;
};

Kept& Reused() {
    static Kept kept;
    return kept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Kept& kept = Reused();
    fuzz_source::Load(data, size);

    // Each input by another of the processor's vector paths: over many inputs, each path
    // meets every shape of input.
    const std::span<const SimdPath> paths = SimdPathsHere();
    LineReader& reader = kept.reader;
    reader.SetSimdPath(paths[size % paths.size()]);
    reader.SetKeptLength(std::numeric_limits<size_t>::max());
    reader.ReadFrom(fuzz_source::Bytes(), "fuzz input");
    std::string& joined = kept.joined;
    joined.clear();
    size_t lines = 0;
    while (!reader.AtEnd()) {
        joined.append(reader.ReadLine());
        joined.push_back('\n');
        FUZZ_CHECK(++lines <= fuzz_source::Current().bytes.size());
    }
    // Once at end, it stays there and gives only empty lines.
    FUZZ_CHECK(reader.ReadLine().empty());
    FUZZ_CHECK(reader.AtEnd());
    reader.Close();

    // The expected text holds no CR or Ctrl-Z, and as many LFs as lines were read: so no line
    // held a CR, a Ctrl-Z or an LF.
    std::string& expected = kept.expected;
    Expected(fuzz_source::Current().bytes, expected);
    FUZZ_CHECK(joined == expected);
    FUZZ_CHECK(expected.find('\r') == std::string::npos);
    FUZZ_CHECK(expected.find(kCtrlZ) == std::string::npos);
    size_t ends = 0;
    for (const char *p = expected.data(), *end = p + expected.size();
         (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)))); ++p)
        ++ends;
    FUZZ_CHECK(ends == lines);

    // With a kept length each line is the start of the whole line, its whole length is known,
    // and the padding after it can be read. Bits 2 and 3 of the first byte, which the source
    // leaves alone, choose the length; the reads are cut as in the first pass. The whole lines
    // are those of the expected text, one after another.
    static constexpr size_t kKept[] = {0, 7, 300, 32000};
    const size_t kept_length = size == 0 ? 0 : kKept[(data[0] >> 2) & 3];
    fuzz_source::Rewind();
    LineReader& cut = kept.reader;
    cut.SetSimdPath(paths[(size + 1) % paths.size()]);
    cut.ReadFrom(fuzz_source::Bytes(), "fuzz input");
    cut.SetKeptLength(kept_length);
    size_t from = 0;
    char padding[LineReader::kReadPadding];
    while (!cut.AtEnd()) {
        const std::string_view line = cut.ReadLine();
        const size_t end = expected.find('\n', from);
        FUZZ_CHECK(end != std::string::npos);
        const std::string_view whole = std::string_view(expected).substr(from, end - from);
        from = end + 1;
        FUZZ_CHECK(line == whole.substr(0, kept_length));
        FUZZ_CHECK(cut.LastLineLength() == whole.size());
        // Copied in one call, which the address sanitizer checks whole.
        if (!line.empty())
            std::memcpy(padding, line.data() + line.size(), LineReader::kReadPadding);
    }
    FUZZ_CHECK(from == expected.size());
    FUZZ_CHECK(cut.ReadLine().empty());
    cut.Close();
    return 0;
}
