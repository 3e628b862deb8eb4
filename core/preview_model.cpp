#include "preview_model.h"

#include <algorithm>
#include <limits>

#include "record_source.h"

namespace tessarin {

PreviewSample ReadPreviewSample(LineReader& in, size_t max_lines, size_t kept, bool find_utf8) {
    PreviewSample sample;
    in.SetReadLimit(kPreviewReadBytes);
    try {
        RecordSource source(in, kept);
        while (sample.Lines.size() < max_lines && !source.AtEnd()) {
            sample.Lines.emplace_back(source.Next());
            if (source.WholeLength() > kept)
                sample.Wider = true;
            if (find_utf8 && !sample.MultiByteUtf8)
                sample.MultiByteUtf8 = HoldsMultiByteUtf8(sample.Lines.back());
        }
        while (find_utf8 && !sample.MultiByteUtf8 && !source.AtEnd())
            sample.MultiByteUtf8 = HoldsMultiByteUtf8(source.Next());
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
