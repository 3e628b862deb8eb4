#include "preview_model.h"

#include <algorithm>
#include <limits>

#include "record_source.h"

namespace tessarin {

PreviewSample ReadPreviewSample(LineReader& in, size_t max_lines) {
    PreviewSample sample;
    in.SetReadLimit(kPreviewReadBytes);
    try {
        RecordSource source(in, static_cast<size_t>(MaxColumn));
        while (sample.Lines.size() < max_lines && !source.AtEnd()) {
            sample.Lines.emplace_back(source.Next());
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

PreviewSample ReadPreviewSample(std::string_view path, size_t max_lines) {
    LineReader in;
    in.OpenForReading(path, ReadOpen::RegularOnly);
    PreviewSample sample = ReadPreviewSample(in, max_lines);
    in.Close();
    return sample;
}

}  // namespace tessarin
