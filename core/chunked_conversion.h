// One input converted by several threads: a regular file cut into chunks at record boundaries
// (a chunk owns the records that start in it), each chunk read with pread and converted by the
// run's own format into memory by a worker, and the chunks written in order by the calling
// thread, so that the output is byte for byte what one thread writes.
//
// Memory stays bounded whatever the number of jobs: a few chunks are in flight, and a worker
// whose chunk is not the next to be written waits once it holds a few MiB of output. A failure
// is the one a single thread meets first: the chunks before it are written, those after it are
// never written, and its record is counted from the input's start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "field_list.h"
#include "line_file.h"
#include "output_format.h"
#include "record_decoder.h"
#include "record_source.h"

namespace tessarin {

// The processors this process may run on (its affinity mask), at least 1.
int UsableProcessors();

// Whether `framing` can be cut at record boundaries found apart from the records before them:
// lines (unless the last are left out, which only the input's end can tell) and fixed-length
// records. Variable records are found only by reading every one before them.
bool FramingSplits(const Framing& framing);

// Whether records decoded by `decoding` may be cut by several threads at once: a set of several
// bytes a character is decoded through one iconv state, which is not shared.
bool DecodingSplits(const Decoding& decoding);

// The chunks' size unless a test asks for another.
inline constexpr size_t kChunkBytes = size_t{4} << 20;
// An input smaller than this is converted by one job unless more are asked for: the threads
// would cost more than they give.
inline constexpr int64_t kSplitFrom = int64_t{16} << 20;

// The threads of other programs (and of this one) running or ready to run at this moment.
int RunnableElsewhere();
// The jobs for an input of `size` bytes when none are asked for: every usable processor for a
// large input, when the machine has a processor that nothing else runs on, else one.
int AutomaticJobs(int64_t size);

// Where the records of a line file start once its first `count` lines are left out: the offset
// (of the descriptor, read with pread from `start` to `size`) and the lines left out, fewer when
// the file has fewer. None when a Ctrl-Z ends the input in what was read: the lines are then
// read by one job. Raises FileError.
struct LinesLeftOut {
    int64_t Begin = 0;
    uint64_t Count = 0;
};
std::optional<LinesLeftOut> LeaveOutFirstLines(int fd, const std::string& name,
                                               const LineRules& rules, int64_t start, int64_t size,
                                               uint64_t count);

// What is converted and how.
struct ChunkedInput {
    int Descriptor = -1;  // a regular file, read with pread only: its offset is not moved
    std::string Name;
    // The bytes converted: from Begin (after any records skipped at the start) to End.
    int64_t Begin = 0;
    int64_t End = 0;
    // Where the reading of the input began (a line's number is counted from there).
    int64_t Start = 0;
    // Records left out before Begin, counted in a decoding error's record number.
    uint64_t Skipped = 0;
    // Lines by these rules, or fixed-length records when framing.Format is Fixed.
    Framing Records;
    LineRules Rules;
    size_t Kept = 0;                   // bytes of a record that any field reaches
    const Decoding* Decode = nullptr;  // active, or none
    bool WarnShortRecord = true;       // a short last fixed-length record is told
    // Whether the records' progress count is wanted: counted after every record, it costs.
    bool Counts = true;
    // Whether the calling thread converts chunks as one of the jobs, and each thread writes
    // what it converted when its turn comes: progress is then told from any of the threads,
    // one at a time and in order. Otherwise the calling thread writes every chunk and tells
    // progress, and only the workers convert.
    bool CallerConverts = false;
};

struct ChunkedOutcome {
    int64_t Counted = 0;     // as JobProgress counts, over this input
    int64_t BytesTaken = 0;  // from Begin, up to a Ctrl-Z that ended the input
    uint64_t Replacements = 0;
    // The offset of the Ctrl-Z that ended the input, -1 when none did.
    int64_t CtrlZAt = -1;
    RecordWarnings Warnings;  // a short last record
};

// After each chunk is written: the counts so far, over this input.
using ChunkProgress = std::function<void(int64_t counted, int64_t bytes_taken)>;

// Converts `input` with `jobs` workers through `format` and `table` into `out`. Raises what one
// thread would: FileError, PieceError or DecodeError, placed in the input's records. None,
// with nothing read or written, when the system starts no thread.
std::optional<ChunkedOutcome> ConvertInChunks(const ChunkedInput& input, const OutputFormat& format,
                                              const FieldTable& table, int jobs, size_t chunk_bytes,
                                              LineWriter& out, const ChunkProgress& progress);

}  // namespace tessarin
