#include "preview_model.h"

#include <algorithm>
#include <limits>

#include "record_source.h"

namespace tessarin {

PreviewSample ReadPreviewLines(LineReader& in, size_t max_lines,
                               const std::function<void(std::string_view)>& take) {
    PreviewSample sample;
    in.SetReadLimit(kPreviewReadBytes);
    try {
        RecordSource source(in, static_cast<size_t>(MaxColumn));
        for (size_t read = 0; read < max_lines && !source.AtEnd(); ++read) {
            take(source.Next());
            if (source.WholeLength() > static_cast<uint64_t>(MaxColumn))
                sample.Wider = true;
        }
    } catch (...) {
        in.SetReadLimit(std::numeric_limits<int64_t>::max());
        throw;
    }
    sample.Cut = in.StoppedAtReadLimit();
    in.SetReadLimit(std::numeric_limits<int64_t>::max());
    return sample;
}

PreviewSample ReadPreviewSample(LineReader& in, size_t max_lines) {
    std::vector<std::string> lines;
    PreviewSample sample = ReadPreviewLines(
        in, max_lines, [&lines](std::string_view line) { lines.emplace_back(line); });
    sample.Lines = std::move(lines);
    return sample;
}

PreviewSample ReadPreviewSample(std::string_view path, size_t max_lines) {
    LineReader in;
    in.OpenForReading(path, ReadOpen::RegularOnly);
    PreviewSample sample = ReadPreviewSample(in, max_lines);
    in.Close();
    return sample;
}

}  // namespace tessarin
