// The run of a conversion, one for every front end: the inputs checked and opened, the output
// refused when it is a file the run reads, replaced through FileReplacement, the header, every
// input's records through the output format, and the output put in place only once all went
// well. Progress is reported to a small callback; every outcome is a value or a typed error.
//
// After any failure (FileError, PieceError, SameFileRefusal) an existing OUTPUT is as it was
// and no temporary file is left; on standard output the lines written before it stand.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "byte_stream.h"
#include "field_list.h"
#include "output_format.h"
#include "record_decoder.h"
#include "record_source.h"

namespace tessarin {

class FileReplacement;
class LineReader;
class LineWriter;
struct FileIdentity;

inline constexpr const char* kStandardInputName = "standard input";
inline constexpr const char* kStandardOutputName = "standard output";

// The output would be a file the run reads; what() is the notice to show.
class SameFileRefusal : public std::runtime_error {
  public:
    explicit SameFileRefusal(std::string_view message) : std::runtime_error(std::string(message)) {}
};

// How far a run has got, after each record.
struct JobProgress {
    // The records' whole lengths plus 2 each (the CR LF they would have had), over every input
    // so far: what the window's bar counts.
    int64_t Counted = 0;
    // The bytes taken from the inputs so far, whatever ends their lines.
    int64_t BytesTaken = 0;
};
using ProgressSink = std::function<void(const JobProgress& progress)>;

// Whether `path` is an input a window converts: a regular file (links followed), never a FIFO or
// a device, which would hold the window at its first read.
bool IsConvertibleInput(std::string_view path);
// Whether `path` names a file (not a folder) that is there.
bool OutputExists(std::string_view path);

class ConversionJob {
  public:
    // Every input and the output are read and written through `seams` (a test's faults).
    explicit ConversionJob(FileSeams seams = {});
    // Without Commit, whatever was written to a named OUTPUT goes, and it stays as it was.
    ~ConversionJob();
    ConversionJob(const ConversionJob&) = delete;
    ConversionJob& operator=(const ConversionJob&) = delete;

    // The inputs, in order, each opened with a shared lock at once (past the open-file limit,
    // checked now and opened again on its turn, when it must still be the same file): a
    // missing one fails the run while an existing OUTPUT is untouched. With `regular_only`,
    // anything but a regular file is refused without waiting on it. Raises FileError, and
    // InputReplaced during Run.
    void AddInput(const std::string& path, bool regular_only = false);
    // Whether standard input is one of the inputs.
    bool ReadsStandardInput() const;
    // Standard input; `closed` when the program found it closed, which reads as an error, not as
    // an empty input.
    void AddStandardInput(bool closed);

    // A file besides the inputs that the output must not be (the field file, the settings file),
    // by its identity, or by name for one that may not be there yet; `message` is the refusal.
    void Protect(const std::optional<FileIdentity>& identity, std::string_view message);
    void ProtectPath(std::string path, std::string_view message);

    // Refuses an output that is an input or a protected file (SameFileRefusal), then opens it:
    // the file at `path` through a FileReplacement, or standard output (`closed` as for the
    // input). Raises FileError.
    void OpenOutput(const std::string& path);
    void OpenStandardOutput(bool closed);

    // How the inputs' characters are read; before Run or FirstInput. An EBCDIC set brings its
    // line rules.
    void SetDecoding(const Decoding& decoding);
    // How the inputs are cut into records; before Run or FirstInput. A Ctrl-Z is data or ends
    // the lines by its rule.
    void SetFraming(const Framing& framing);
    const Framing& GetFraming() const { return framing_; }
    // What the run found that a person should be told (a Ctrl-Z that ended an input before its
    // end, a short last record), each a whole message, in the order found.
    const RecordWarnings& Warnings() const { return warnings_; }
    // Whether Run writes a UTF-8 byte order mark at the output's start, once for every input.
    void SetByteOrderMark(bool bom) { bom_ = bom; }
    // The sequences Run wrote as U+FFFD.
    uint64_t Replacements() const { return replacements_; }
    // Whether the output opened by name is standard output's open file (/dev/stdout, say).
    bool OutputIsStandardOutput() const;

    // How many threads convert each input: `jobs` from 1 up, no more than the processors the
    // program may run on; 0 (the default) chooses by AutomaticJobs. An input is cut into chunks
    // only where its framing allows (FramingSplits), from a regular file; the output is the
    // same bytes whatever the number.
    void SetJobs(int jobs) { jobs_ = jobs; }
    // For tests: chunks of `bytes` (a few, to put a boundary inside every record), and jobs
    // not held to the processors.
    void SetChunking(size_t bytes, bool cap_jobs) {
        chunk_bytes_ = bytes;
        cap_jobs_ = cap_jobs;
    }
    // Whether the calling thread converts chunks beside the workers, each thread writing its
    // own and telling progress in turn; otherwise (the default) the calling thread writes the
    // output and tells progress, and only the workers convert. The output is the same bytes.
    void SetCallerConverts(bool converts) { caller_converts_ = converts; }
    // The jobs an input of `size` bytes is given.
    int JobsFor(int64_t size) const;
    // The most jobs that converted one input of the last Run: 1 when none was cut.
    int MostJobs() const { return most_jobs_; }

    // The inputs' whole size, of those that are regular files.
    int64_t InputSize() const;
    // Whether every input is a regular file, whose size tells how far a run has got.
    bool InputsRegular() const;
    // The bytes taken from the inputs so far.
    int64_t BytesTaken() const;

    // Writes the line of names (when `header` is given and the format writes one) and converts
    // every input in order, then commits. Raises FileError, PieceError, DecodeError or
    // MalformedRecord.
    void Run(const FieldTable& table, const OutputFormat& format,
             const std::vector<std::string>* header, const ProgressSink& progress);

    // For a look at the input instead of a conversion: the first input, at its start, and the
    // output to write it to; Commit puts that output in place.
    LineReader& FirstInput();
    LineWriter& Output();
    // Flushes and closes the output and puts it in place.
    void Commit();

  private:
    struct Input;
    // Converts `input` (open as `fd`) by several jobs, when it can be cut: false, nothing read,
    // when it cannot.
    bool RunInChunks(const Input& input, int fd, const FieldTable& table,
                     const OutputFormat& format, const ProgressSink& progress,
                     int64_t& done_counted);
    // Whether standard input is given once at most: its offset then matters to no other input.
    bool StandardInputOnce() const;
    std::optional<FileIdentity> OutputIdentity(const std::string* path) const;
    void RefuseSameFile(const std::optional<FileIdentity>& output, const std::string* path) const;

    std::vector<Input> inputs_;
    size_t held_ = 0;  // how many more inputs may be held open from the start
    bool room_counted_ = false;
    bool standard_input_locked_ = false;
    struct Protected;
    std::vector<Protected> protected_;
    FileSeams seams_;
    std::unique_ptr<LineReader> in_;
    std::unique_ptr<LineWriter> out_;
    std::unique_ptr<FileReplacement> replacement_;
    Decoding decoding_;
    Framing framing_;
    RecordWarnings warnings_;
    RecordSource* source_ = nullptr;  // the input being converted
    bool bom_ = false;
    uint64_t replacements_ = 0;
    int64_t done_bytes_ = 0;    // of the inputs converted
    int64_t chunks_taken_ = 0;  // of the input being converted in chunks, as they are written
    bool converting_ = false;
    int jobs_ = 0;
    size_t chunk_bytes_;
    bool cap_jobs_ = true;
    bool caller_converts_ = false;
    int most_jobs_ = 1;
    uint64_t chunk_replacements_ = 0;
};

}  // namespace tessarin
