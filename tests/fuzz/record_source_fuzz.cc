// The record sources over arbitrary bytes arriving in arbitrary chunks: fixed-length records,
// RDW and BDW variable records and lines, with records skipped at both ends and each held up to
// a kept length, compared with records cut the plain way from the whole input; a malformed word
// is refused at its offset after the records before it.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_source.h"
#include "line_file.h"
#include "record_source.h"

using namespace tessarin;

namespace {

struct Expected {
    std::vector<std::string> records;  // whole
    std::optional<int64_t> malformed_at;
};

uint32_t Word(std::string_view bytes, size_t at) {
    return uint32_t{static_cast<unsigned char>(bytes[at])} << 8 |
           static_cast<unsigned char>(bytes[at + 1]);
}

bool WordValid(std::string_view bytes, size_t at, uint32_t least) {
    if (bytes.size() - at < 4)
        return false;
    const uint32_t length = Word(bytes, at);
    return length >= least && length <= 32760 && bytes[at + 2] == 0 && bytes[at + 3] == 0;
}

// The records the plain way: the whole input at hand, offsets counted by hand.
Expected Cut(std::string_view bytes, const Framing& framing) {
    Expected out;
    switch (framing.Format) {
        case RecordFormat::Fixed:
            for (size_t at = 0; at < bytes.size(); at += framing.RecordLength)
                out.records.emplace_back(bytes.substr(at, framing.RecordLength));
            break;
        case RecordFormat::Variable:
            for (size_t at = 0; at < bytes.size();) {
                if (!WordValid(bytes, at, 4) || Word(bytes, at) > bytes.size() - at) {
                    out.malformed_at = static_cast<int64_t>(at);
                    break;
                }
                out.records.emplace_back(bytes.substr(at + 4, Word(bytes, at) - 4));
                at += Word(bytes, at);
            }
            break;
        case RecordFormat::VariableBlocked:
            for (size_t at = 0; at < bytes.size() && !out.malformed_at;) {
                if (!WordValid(bytes, at, 8)) {
                    out.malformed_at = static_cast<int64_t>(at);
                    break;
                }
                const size_t block_end = at + Word(bytes, at);
                for (at += 4; at < block_end;) {
                    if (!WordValid(bytes, at, 4) || at + Word(bytes, at) > block_end ||
                        Word(bytes, at) > bytes.size() - at) {
                        out.malformed_at = static_cast<int64_t>(at);
                        break;
                    }
                    out.records.emplace_back(bytes.substr(at + 4, Word(bytes, at) - 4));
                    at += Word(bytes, at);
                }
            }
            break;
        case RecordFormat::Lines: {
            std::string_view input = bytes.substr(0, bytes.find(kCtrlZ));
            while (!input.empty()) {
                const size_t lf = std::min(input.find('\n'), input.size());
                std::string line(input.substr(0, lf));
                line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
                out.records.push_back(std::move(line));
                input.remove_prefix(std::min(lf + 1, input.size()));
            }
            break;
        }
    }
    return out;
}

}  // namespace

// Header: byte 0 chooses the framing (bits 0-1: fixed, V, VB, lines), the kept length (bits
// 2-3), the records skipped first (bits 4-5) and last (bits 6-7); byte 1 is the chunk pattern
// of fuzz_source, and the rest is the input. A fixed record's length comes from the pattern.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const uint8_t choice = data[0];
    fuzz_source::Load(data + 1, size - 1);
    static constexpr RecordFormat kFormats[] = {RecordFormat::Fixed, RecordFormat::Variable,
                                                RecordFormat::VariableBlocked, RecordFormat::Lines};
    static constexpr size_t kKept[] = {0, 3, 300, 32000};
    Framing framing;
    framing.Format = kFormats[choice & 3];
    framing.RecordLength = size > 1 ? 1 + data[1] % 50 : 1;
    framing.SkipFirst = (choice >> 4) & 3;
    framing.SkipLast = (choice >> 6) & 3;
    const size_t kept = kKept[(choice >> 2) & 3];

    const std::string& bytes = fuzz_source::Current().bytes;
    Expected expected = Cut(bytes, framing);
    // Skipped at both ends, unless a malformed word stops the records first.
    std::deque<std::string> left(expected.records.begin(), expected.records.end());
    const size_t first = std::min<size_t>(left.size(), framing.SkipFirst);
    left.erase(left.begin(), left.begin() + static_cast<ptrdiff_t>(first));
    const size_t last = std::min<size_t>(left.size(), framing.SkipLast);
    if (!expected.malformed_at)
        left.erase(left.end() - static_cast<ptrdiff_t>(last), left.end());

    static LineReader reader;
    reader.ReadFrom(fuzz_source::Bytes(), "fuzz input");
    std::optional<int64_t> malformed_at;
    std::vector<std::string> got;
    std::vector<uint64_t> whole;
    char padding[RecordSource::kPadding];
    try {
        const std::unique_ptr<RecordSource> source = MakeRecordSource(reader, framing, kept);
        while (!source->AtEnd()) {
            const std::string_view record = source->Next();
            got.emplace_back(record);
            whole.push_back(source->WholeLength());
            // Copied in one call, which the address sanitizer checks whole.
            if (!record.empty())
                std::memcpy(padding, record.data() + record.size(), RecordSource::kPadding);
        }
        FUZZ_CHECK(source->AtEnd());
        if (framing.Format != RecordFormat::Lines && framing.SkipLast == 0)
            FUZZ_CHECK(source->BytesTaken() == static_cast<int64_t>(bytes.size()));
    } catch (const MalformedRecord& e) {
        malformed_at = e.Offset();
    }
    reader.Close();

    FUZZ_CHECK(malformed_at == expected.malformed_at);
    // With a malformed word, the records given before it are those held back by no skip.
    if (malformed_at) {
        FUZZ_CHECK(got.size() <= left.size());
    } else {
        FUZZ_CHECK(got.size() == left.size());
    }
    for (size_t i = 0; i < got.size(); ++i) {
        FUZZ_CHECK(got[i] == std::string_view(left[i]).substr(0, kept));
        FUZZ_CHECK(whole[i] == left[i].size());
    }
    return 0;
}
