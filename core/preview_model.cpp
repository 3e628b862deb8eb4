#include "preview_model.h"

#include <algorithm>
#include <limits>

namespace tessarin {

PreviewSample ReadPreviewLines(LineReader& in, size_t max_lines,
                               const std::function<void(std::string_view)>& take) {
    PreviewSample sample;
    const size_t old_kept = in.KeptLength();
    in.SetKeptLength(static_cast<size_t>(MaxColumn));
    in.SetReadLimit(kPreviewReadBytes);
    try {
        for (size_t read = 0; read < max_lines && !in.AtEnd(); ++read) {
            take(in.ReadLine());
            if (in.LastLineLength() > static_cast<uint64_t>(MaxColumn))
                sample.Wider = true;
        }
    } catch (...) {
        in.SetKeptLength(old_kept);
        in.SetReadLimit(std::numeric_limits<int64_t>::max());
        throw;
    }
    sample.Cut = in.StoppedAtReadLimit();
    in.SetKeptLength(old_kept);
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

void CutPieces(std::string_view line, const FieldTable& table, std::vector<PreviewPiece>& pieces) {
    pieces.resize(static_cast<size_t>(table.FieldCount));
    for (int32_t i = 1; i <= table.FieldCount; ++i) {
        const TColumnField f = table.Fields[i];
        const size_t start = static_cast<size_t>(f.Start) - 1;
        PreviewPiece& piece = pieces[static_cast<size_t>(i - 1)];
        // As the conversion cuts: a short line gives what it has of the field, maybe nothing.
        piece.From = std::min(start, line.size());
        piece.Length =
            start < line.size() ? std::min(static_cast<size_t>(f.Width), line.size() - start) : 0;
    }
}

std::string ShownPiece(std::string_view piece) {
    if (piece.find(',') == std::string_view::npos)
        return std::string(piece);
    return "\"" + std::string(piece) + "\"";
}

}  // namespace tessarin
