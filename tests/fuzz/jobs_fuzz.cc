// A conversion cut into tiny chunks and converted by several jobs against the same conversion by
// one job, on arbitrary bytes: lines (a Ctrl-Z ending them or data, EBCDIC's line ends) and
// fixed-length records, records skipped at the start, each quoting rule, decoded or not. The
// output bytes, the failure (its record counted from the input's start), the short-record
// warning, the Ctrl-Z that ends the input, the progress count and the replacements agree.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../capture_sink.h"
#include "../field_table.h"
#include "character_set.h"
#include "chunked_conversion.h"
#include "file_descriptor.h"
#include "fuzz_check.h"
#include "line_file.h"
#include "output_format.h"
#include "piece.h"
#include "record_decoder.h"
#include "record_source.h"

using namespace tessarin;
using tessarin::test::Capture;

namespace {

struct Outcome {
    std::string output;
    std::string error;
    RecordWarnings warnings;
    int64_t counted = 0;
    int64_t ctrl_z_at = -1;
    uint64_t replacements = 0;
};

std::string Described(const std::exception& e) {
    if (const auto* piece = dynamic_cast<const PieceError*>(&e))
        return "piece " + std::to_string(piece->Record()) + " " + std::to_string(piece->Field()) +
               " " + std::to_string(static_cast<int>(piece->Problem()));
    return e.what();
}

}  // namespace

// Header: byte 0 chooses the framing (bits 0-1: lines, lines with Ctrl-Z as data, EBCDIC lines,
// fixed length), the records skipped first (bits 2-3), the quoting (bits 4-5) and the decoding
// (bits 6-7: none, characters, characters replacing, Latin-1); byte 1 the chunk size (1 to 64)
// and a fixed record's length; byte 2 the jobs (2 to 9, bits 0-2) and whether the calling thread
// converts beside them, each thread writing its own chunks (bit 3). The rest is the input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3)
        return 0;
    const uint8_t choice = data[0];
    const size_t chunk = 1 + data[1] % 64;
    const int jobs = 2 + data[2] % 8;
    const bool caller_converts = (data[2] >> 3) & 1;
    const std::string bytes(reinterpret_cast<const char*>(data + 3), size - 3);

    Framing framing;
    LineRules rules;
    Decoding decoding;
    switch (choice & 3) {
        case 1:
            framing.CtrlZIsData = true;
            rules.CtrlZEnds = false;
            break;
        case 2:
            decoding.Set = CharacterSet::Open("IBM037");
            rules = kEbcdicLineRules;
            break;
        case 3:
            framing.Format = RecordFormat::Fixed;
            framing.RecordLength = 1 + data[1] / 64 * 5;
            break;
    }
    framing.SkipFirst = (choice >> 2) & 3;
    static constexpr QuoteRule kQuotes[] = {QuoteRule::Comma, QuoteRule::Rfc4180, QuoteRule::None,
                                            QuoteRule::Comma};
    OutputRules output_rules;
    output_rules.Quote = kQuotes[(choice >> 4) & 3];
    output_rules.Trim = ((choice >> 4) & 3) == 3;
    switch ((choice >> 6) & 3) {
        case 1:
            decoding.Unit = Units::Chars;
            break;
        case 2:
            decoding.Unit = Units::Chars;
            decoding.Errors = EncodingErrors::Replace;
            break;
        case 3:
            if (!decoding.Set)
                decoding.Set = CharacterSet::Open("ISO-8859-1");
            break;
    }
    static const FieldTable table = test::Table({{1, 2}, {3, 4}, {2, 1}, {8, 9}});
    const std::unique_ptr<OutputFormat> format = DelimitedFormat(output_rules);

    // The input as a regular file of its own, read with pread by the jobs.
    const FileDescriptor fd(::memfd_create("jobs-fuzz", 0));
    FUZZ_CHECK(fd.Get() >= 0);
    FUZZ_CHECK(::pwrite(fd.Get(), bytes.data(), bytes.size(), 0) ==
               static_cast<ssize_t>(bytes.size()));
    const int64_t length = static_cast<int64_t>(bytes.size());
    const size_t kept = ColumnsReached(table);

    // One job.
    Outcome one;
    {
        std::optional<RecordDecoder> decoder;
        if (decoding.Active())
            decoder.emplace(decoding, table);
        LineReader reader;
        reader.SetLineRules(rules);
        FUZZ_CHECK(::lseek(fd.Get(), 0, SEEK_SET) == 0);
        reader.BorrowDescriptor(fd.Get(), "in");
        Capture sink;
        LineWriter out;
        out.WriteTo(sink, "out");
        try {
            const std::unique_ptr<RecordSource> source = MakeRecordSource(
                reader, framing, kept, decoder ? &*decoder : nullptr, &one.warnings);
            format->Convert(*source, out, table, [&](int64_t count) { one.counted = count; });
        } catch (const std::exception& e) {
            one.error = Described(e);
        }
        out.Close();
        one.output = sink.written;
        if (framing.Lines() && reader.CtrlZ().Offset >= 0)
            one.ctrl_z_at = reader.CtrlZ().Offset;
        one.replacements = decoder ? decoder->Replacements() : 0;
    }

    // Several, from where the records left out end.
    ChunkedInput input;
    input.Descriptor = fd.Get();
    input.Name = "in";
    input.End = length;
    input.Records = framing;
    input.Rules = rules;
    input.Kept = kept;
    input.Decode = decoding.Active() ? &decoding : nullptr;
    input.CallerConverts = caller_converts;
    if (framing.Lines()) {
        const std::optional<LinesLeftOut> left =
            LeaveOutFirstLines(fd.Get(), "in", rules, 0, length, framing.SkipFirst);
        if (!left)
            return 0;  // a Ctrl-Z among them: the job reads them with one job
        input.Begin = left->Begin;
        input.Skipped = left->Count;
    } else {
        const uint64_t records = (bytes.size() + framing.RecordLength - 1) / framing.RecordLength;
        input.Skipped = std::min<uint64_t>(framing.SkipFirst, records);
        input.Begin = static_cast<int64_t>(input.Skipped * framing.RecordLength);
    }
    Outcome many;
    Capture sink;
    LineWriter out;
    out.WriteTo(sink, "out");
    try {
        const std::optional<ChunkedOutcome> converted =
            ConvertInChunks(input, *format, table, jobs, chunk, out,
                            [&](int64_t counted, int64_t) { many.counted = counted; });
        if (!converted)
            return 0;  // no thread started: one job converts
        const ChunkedOutcome& outcome = *converted;
        many.warnings = outcome.Warnings;
        many.ctrl_z_at = outcome.CtrlZAt;
        many.replacements = outcome.Replacements;
    } catch (const std::exception& e) {
        many.error = Described(e);
    }
    out.Close();
    many.output = sink.written;

    FUZZ_CHECK(many.output == one.output);
    FUZZ_CHECK(many.error == one.error);
    if (one.error.empty()) {
        FUZZ_CHECK(many.warnings == one.warnings);
        FUZZ_CHECK(many.counted == one.counted);
        FUZZ_CHECK(many.ctrl_z_at == one.ctrl_z_at);
        FUZZ_CHECK(many.replacements == one.replacements);
    }
    return 0;
}
