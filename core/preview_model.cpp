/*
 * Reads the first records of an input for a preview, through the same record source the conversion
 * uses, never past kPreviewReadBytes. ReadPreviewLines does the reading and hands each record to a
 * callback. The ReadPreviewSample overloads keep those records, or open a path first, set line
 * rules and kept bytes from a Decoding, and close it after. The read limit is reset to the largest
 * int64_t afterwards, on failure too.
 */
#include "preview_model.h"

#include <algorithm>
#include <limits>

#include "record_source.h"

namespace tessarin {

PreviewSample ReadPreviewLines(LineReader& in, size_t max_lines,
                               const std::function<void(std::string_view)>& take, size_t kept,
                               bool find_utf8, const Framing& framing) {
    PreviewSample sample;
    in.SetReadLimit(kPreviewReadBytes);
    try {
        const std::unique_ptr<RecordSource> source = MakeRecordSource(in, framing, kept);
        uint64_t records = 0;
        // Stops at max_lines or at the source's end, whichever comes first. A record longer than
        // kept is held cut, and WholeLength tells how long it really was.
        for (size_t read = 0; read < max_lines && !source->AtEnd(); ++read) {
            const std::string_view line = source->Next();
            ++records;
            take(line);
            if (find_utf8 && !sample.MultiByteUtf8)
                sample.MultiByteUtf8 = HoldsMultiByteUtf8(line);
            if (source->WholeLength() > kept)
                sample.Wider = true;
        }
        // Only when asked and not yet found, the records left below the read limit are scanned too
        // and counted, so records holds every record read.
        while (find_utf8 && !sample.MultiByteUtf8 && !source->AtEnd()) {
            sample.MultiByteUtf8 = HoldsMultiByteUtf8(source->Next());
            ++records;
        }
        // One line, every byte taken part of it: no line end was read (one with CRs alone is
        // taken for ended, which no harm comes of).
        sample.NoLineEnd = framing.Lines() && records == 1 && source->AtEnd() &&
                           source->BytesTaken() == static_cast<int64_t>(source->WholeLength());
        sample.Cut = source->StoppedAtReadLimit();
    } catch (...) {
        in.SetReadLimit(std::numeric_limits<int64_t>::max());
        throw;
    }
    in.SetReadLimit(std::numeric_limits<int64_t>::max());
    return sample;
}

PreviewSample ReadPreviewSample(LineReader& in, size_t max_lines, size_t kept, bool find_utf8,
                                const Framing& framing) {
    std::vector<std::string> lines;
    PreviewSample sample = ReadPreviewLines(
        in, max_lines, [&lines](std::string_view line) { lines.emplace_back(line); }, kept,
        find_utf8, framing);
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

size_t PreviewKeptBytes(const Decoding& decoding) {
    // A character of a multi-byte set may take up to 4 bytes. With MaxColumn M, counting in chars
    // and dropping a BOM, M·4 + kUtf8Bom.size() bytes are kept.
    size_t kept = static_cast<size_t>(MaxColumn);
    if (decoding.Unit == Units::Chars &&
        decoding.SetOrUtf8().GetKind() != CharacterSet::Kind::SingleByte)
        kept *= 4;
    return decoding.DropsBom() ? kept + kUtf8Bom.size() : kept;
}

PreviewSample ReadPreviewSample(std::string_view path, size_t max_lines, const Decoding& decoding,
                                const Framing& framing) {
    LineReader in;
    in.OpenForReading(path, ReadOpen::RegularOnly);
    // EBCDIC sets take their own line rules; with CtrlZIsData, a Ctrl-Z no longer ends the input.
    LineRules rules = decoding.Set && decoding.Set->Ebcdic() ? kEbcdicLineRules : LineRules{};
    if (framing.CtrlZIsData)
        rules.CtrlZEnds = false;
    in.SetLineRules(rules);
    PreviewSample sample =
        ReadPreviewSample(in, max_lines, PreviewKeptBytes(decoding), false, framing);
    in.Close();
    return sample;
}

}  // namespace tessarin
