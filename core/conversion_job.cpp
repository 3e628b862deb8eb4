/*
 * Runs a conversion from its inputs to its output. Inputs are gathered and locked, and files the
 * output must not be are recorded. The output is then opened through a FileReplacement or borrowed
 * from standard output, and Run writes the byte order mark and header and converts each input. An
 * input is converted either in chunks across threads or through one record source, and Commit puts
 * the output in place. AddInput, AddStandardInput and Protect must come before OpenOutput, since
 * RefuseSameFile compares only against what is recorded then. done_bytes_, chunks_taken_,
 * converting_ and source_ together let BytesTaken and progress report mid-run.
 */
#include "conversion_job.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "chunked_conversion.h"
#include "file_error.h"
#include "file_replacement.h"
#include "input_file.h"
#include "line_file.h"
#include "os_file.h"
#include "piece.h"

namespace tessarin {

// An input looked at before the output is touched: a file, or standard input.
struct ConversionJob::Input {
    std::string Name;
    std::optional<InputFile> File;  // none for standard input
    int Descriptor = -1;            // standard input's; a file's once its turn has come

    // A file stores the descriptor its InputFile opens; standard input keeps the descriptor it was
    // added with.
    int Open() { return File ? (Descriptor = File->Open()) : Descriptor; }
    // Standard input's identity is read from its descriptor's status at each call, so it reflects
    // what is behind it now.
    std::optional<FileIdentity> Identity() const {
        return File ? File->Identity() : IdentityOf(StatusOfDescriptor(Descriptor));
    }
    bool Regular() const {
        return File ? File->Regular() : IsRegular(StatusOfDescriptor(Descriptor));
    }
    int64_t Size() const {
        if (File)
            return File->Size();
        // A descriptor whose status cannot be read counts as size 0.
        const std::optional<FileStatus> status = StatusOfDescriptor(Descriptor);
        return status ? status->Size : 0;
    }
};

// Either Identity (from Protect) or Path (from ProtectPath) is set, never both. Message is a view,
// so the text it points to must outlive the job.
struct ConversionJob::Protected {
    std::optional<FileIdentity> Identity;
    std::string Path;  // empty when given by identity
    std::string_view Message;
};

bool IsConvertibleInput(std::string_view path) {
    return RegularFileExists(path);
}

bool OutputExists(std::string_view path) {
    return FileExists(path);
}

// Reader and writer keep a pointer to seams_, which is declared before them and so is constructed
// first; the job cannot be copied, so the pointer stays valid.
ConversionJob::ConversionJob(FileSeams seams)
    : seams_(std::move(seams)),
      in_(std::make_unique<LineReader>()),
      out_(std::make_unique<LineWriter>()),
      chunk_bytes_(kChunkBytes) {
    in_->SetSeams(&seams_);
    out_->SetSeams(&seams_);
}

ConversionJob::~ConversionJob() = default;

void ConversionJob::AddInput(const std::string& path, bool regular_only) {
    // Past the open-file limit the rest are checked now and opened on their turn.
    if (!room_counted_) {
        // Counted once, on the first input. If the room left beyond kDescriptorsBesideInputs is 2,
        // the first two inputs are held open now and every later one is opened on its turn.
        const size_t room = OpenFileRoom();
        held_ = room > kDescriptorsBesideInputs ? room - kDescriptorsBesideInputs : 0;
        room_counted_ = true;
    }
    const bool hold = held_ > 0;
    // Subtracts 1 or 0, so held_ never wraps below zero.
    held_ -= hold;
    inputs_.push_back(
        {path, InputFile(path, hold, regular_only ? ReadOpen::RegularOnly : ReadOpen::AnyFile)});
}

bool ConversionJob::ReadsStandardInput() const {
    for (const Input& input : inputs_) {
        if (!input.File)
            return true;
    }
    return false;
}

bool ConversionJob::OutputIsStandardOutput() const {
    // Only a direct replacement writes to the named file's own descriptor. Any other way writes
    // elsewhere first, so it could not be standard output's file.
    if (!replacement_ || replacement_->GetWay() != FileReplacement::Way::Direct)
        return false;
    const std::optional<FileIdentity> out =
        IdentityOf(StatusOfDescriptor(replacement_->Descriptor()));
    return out && out == IdentityOf(StatusOfDescriptor(STDOUT_FILENO));
}

void ConversionJob::AddStandardInput(bool closed) {
    if (closed)
        throw FileError(error_code::kIoErrorInvalidHandle, kStandardInputName, EBADF);
    // A regular file behind standard input is shared like any other input; once is enough when
    // it is named twice.
    if (!standard_input_locked_ && IsRegular(StatusOfDescriptor(STDIN_FILENO)))
        LockDescriptor(STDIN_FILENO, LockKind::Shared, kStandardInputName);
    // Set even when standard input is not regular, so later additions skip the check.
    standard_input_locked_ = true;
    inputs_.push_back({kStandardInputName, std::nullopt, STDIN_FILENO});
}

void ConversionJob::Protect(const std::optional<FileIdentity>& identity, std::string_view message) {
    // An absent identity has nothing to compare against, so it is dropped.
    if (identity)
        protected_.push_back({identity, {}, message});
}

void ConversionJob::ProtectPath(std::string path, std::string_view message) {
    protected_.push_back({std::nullopt, std::move(path), message});
}

// Writing over an input, the field file or the settings file would destroy what is read.
void ConversionJob::RefuseSameFile(const std::optional<FileIdentity>& output,
                                   const std::string* path) const {
    // A file named is compared by name too: the window's settings file keeps its name while
    // it does not exist yet.
    for (const Protected& file : protected_) {
        // Names are compared before identities and whatever the output is, so a protected file
        // that does not exist yet is still refused.
        if (!file.Path.empty() && path && NamesSameFile(*path, file.Path))
            throw SameFileRefusal(file.Message);
    }
    // An output with no identity (not there yet) can only match by name.
    if (!output)
        return;
    for (const Input& input : inputs_) {
        if (input.Identity() == output)
            throw SameFileRefusal(kSameFileMessage);
    }
    for (const Protected& file : protected_) {
        if (file.Path.empty() && file.Identity == output)
            throw SameFileRefusal(file.Message);
    }
}

void ConversionJob::OpenOutput(const std::string& path) {
    // Refusal comes before the FileReplacement exists, so a refused OUTPUT is never touched.
    RefuseSameFile(IdentityOf(StatusOfPath(path)), &path);
    // An existing OUTPUT is left as it was until the conversion has succeeded.
    replacement_ = std::make_unique<FileReplacement>(path, ReplacementPolicy::Output);
    out_->BorrowDescriptor(replacement_->Descriptor(), path);
    if (replacement_->SyncsNewFile())
        out_->StartWriteBackAsWritten();
}

void ConversionJob::OpenStandardOutput(bool closed) {
    const std::optional<FileStatus> out = StatusOfDescriptor(STDOUT_FILENO);
    // Only a regular file behind standard output can be an input or a protected file. A refusal is
    // raised even before a closed descriptor is reported.
    RefuseSameFile(IsRegular(out) ? IdentityOf(out) : std::nullopt, nullptr);
    if (closed)
        throw FileError(error_code::kIoErrorInvalidHandle, kStandardOutputName, EBADF);
    out_->BorrowDescriptor(STDOUT_FILENO, kStandardOutputName);
    if (IsRegular(out))
        LockDescriptor(STDOUT_FILENO, LockKind::Exclusive, kStandardOutputName);
}

void ConversionJob::SetDecoding(const Decoding& decoding) {
    decoding_ = decoding;
    // Re-applies the framing so the line rules follow the new character set, whichever of the two
    // setters is called last.
    SetFraming(framing_);
}

void ConversionJob::SetFraming(const Framing& framing) {
    framing_ = framing;
    LineRules rules = decoding_.Set && decoding_.Set->Ebcdic() ? kEbcdicLineRules : LineRules{};
    // CtrlZIsData overrides the Ctrl-Z rule of both the default and the EBCDIC line rules.
    if (framing.CtrlZIsData)
        rules.CtrlZEnds = false;
    in_->SetLineRules(rules);
}

int64_t ConversionJob::InputSize() const {
    int64_t size = 0;
    for (const Input& input : inputs_) {
        // Sizes are read at each call; a non-regular input adds nothing.
        if (input.Regular())
            size += input.Size();
    }
    return size;
}

bool ConversionJob::InputsRegular() const {
    for (const Input& input : inputs_) {
        if (!input.Regular())
            return false;
    }
    return true;
}

int64_t ConversionJob::BytesTaken() const {
    if (!converting_)
        return done_bytes_;
    // During a chunked conversion source_ is null and chunks_taken_ carries the running count.
    return done_bytes_ + (source_ ? source_->BytesTaken() : chunks_taken_);
}

int ConversionJob::JobsFor(int64_t size) const {
    if (jobs_ <= 0)
        return AutomaticJobs(size);
    // With jobs_ 8 on 4 usable processors this gives 4, or 8 once SetChunking turns the cap off.
    return cap_jobs_ ? std::min(jobs_, UsableProcessors()) : jobs_;
}

bool ConversionJob::StandardInputOnce() const {
    int count = 0;
    for (const Input& input : inputs_) count += input.File ? 0 : 1;
    return count <= 1;
}

bool ConversionJob::RunInChunks(const Input& input, int fd, const FieldTable& table,
                                const OutputFormat& format, const ProgressSink& progress,
                                int64_t& done_counted) {
    // A test's read seam sees every read, and pread passes it by.
    if (seams_.Read || !FramingSplits(framing_) || !DecodingSplits(decoding_))
        return false;
    const std::optional<FileStatus> status = StatusOfDescriptor(fd);
    if (!IsRegular(status))
        return false;
    int64_t start = 0;
    if (!input.File) {
        // Standard input is read from where it was left; named twice, the second reading
        // would begin where the first ended.
        const off_t at = ::lseek(fd, 0, SEEK_CUR);
        if (at < 0 || !StandardInputOnce())
            return false;
        start = at;
    }
    const int64_t size = status->Size;
    // Only an input longer than one chunk is cut. With chunk_bytes_ 4 and 4 bytes left, this
    // returns false.
    if (size - start <= static_cast<int64_t>(chunk_bytes_))
        return false;
    const int jobs = JobsFor(size - start);
    if (jobs < 2)
        return false;

    ChunkedInput chunked;
    chunked.Descriptor = fd;
    chunked.Name = input.Name;
    chunked.Start = start;
    chunked.End = size;
    chunked.Records = framing_;
    chunked.Rules = in_->Rules();
    chunked.Kept = ColumnsReached(table);
    chunked.Decode = decoding_.Active() ? &decoding_ : nullptr;
    chunked.Counts = static_cast<bool>(progress);
    chunked.CallerConverts = caller_converts_;
    if (framing_.Lines()) {
        chunked.Begin = start;
        if (framing_.SkipFirst > 0) {
            const std::optional<LinesLeftOut> left =
                LeaveOutFirstLines(fd, input.Name, chunked.Rules, start, size, framing_.SkipFirst);
            // When the skipped lines cannot be passed over here, the plain path does the skipping
            // instead.
            if (!left)
                return false;
            chunked.Begin = left->Begin;
            chunked.Skipped = left->Count;
        }
    } else {
        // Fixed-length records: the last may be short.
        const uint64_t length = framing_.RecordLength;
        // Worked example: start 0, size 10, length 4 gives 3 records, the last 2 bytes long.
        // SkipFirst 1 and SkipLast 1 give first 1 and last 2, so Begin is 4, End is 8 and Skipped
        // is 1. A SkipLast of 3 or more makes last equal first, an empty range.
        const uint64_t records = (static_cast<uint64_t>(size - start) + length - 1) / length;
        const uint64_t first = std::min(framing_.SkipFirst, records);
        const uint64_t last = std::max(first, records - std::min(framing_.SkipLast, records));
        chunked.Begin = start + static_cast<int64_t>(first * length);
        chunked.End = std::min<int64_t>(size, start + static_cast<int64_t>(last * length));
        chunked.Skipped = first;
        // A short record left out at either end is not told.
        chunked.WarnShortRecord = framing_.SkipLast == 0;
    }

    const int64_t skipped_bytes = chunked.Begin - start;
    // Skipped bytes count as taken from the start, so BytesTaken includes them.
    chunks_taken_ = skipped_bytes;
    ChunkProgress written = [&](int64_t counted, int64_t bytes) {
        chunks_taken_ = skipped_bytes + bytes;
        if (progress)
            progress({done_counted + counted, done_bytes_ + chunks_taken_});
    };
    converting_ = true;
    std::optional<ChunkedOutcome> converted;
    try {
        converted = ConvertInChunks(chunked, format, table, jobs, chunk_bytes_, *out_, written);
    } catch (...) {
        // On failure, the bytes taken so far stay counted and the running state is cleared before
        // rethrowing. BytesTaken then gives the last count.
        most_jobs_ = std::max(most_jobs_, jobs);
        done_bytes_ += chunks_taken_;
        chunks_taken_ = 0;
        converting_ = false;
        throw;
    }
    // No outcome means the chunked conversion declined. The caller falls back, and nothing is
    // added to the counts.
    if (!converted) {
        chunks_taken_ = 0;
        converting_ = false;
        return false;
    }
    const ChunkedOutcome& outcome = *converted;
    most_jobs_ = std::max(most_jobs_, jobs);
    // Records left out at the end are read past all the same.
    const int64_t passed = framing_.Lines() ? 0 : size - chunked.End;
    done_bytes_ += skipped_bytes + outcome.BytesTaken + passed;
    chunks_taken_ = 0;
    converting_ = false;
    done_counted += outcome.Counted;
    if (progress && passed > 0 && outcome.Counted > 0)
        progress({done_counted, done_bytes_});
    chunk_replacements_ += outcome.Replacements;
    for (const std::string& warning : outcome.Warnings) warnings_.push_back(warning);
    if (outcome.CtrlZAt >= 0) {
        // CtrlZAt is a file offset; the warning is worked out by reading the file again around it.
        if (std::optional<std::string> warning =
                CtrlZWarningInFile(fd, input.Name, chunked.Rules, start, outcome.CtrlZAt - start,
                                   size, false, outcome.CtrlZAt + 1))
            warnings_.push_back(std::move(*warning));
    }
    return true;
}

void ConversionJob::Run(const FieldTable& table, const OutputFormat& format,
                        const std::vector<std::string>* header, const ProgressSink& progress) {
    // BOM and header are put in one buffer and written with a single Reserve and Commit.
    std::string line;
    if (bom_)
        line += kUtf8Bom;
    if (header && format.WritesHeader()) {
        format.AppendHeader(*header, line);
        line += format.LineEndText();
    }
    if (!line.empty()) {
        std::memcpy(out_->Reserve(line.size()), line.data(), line.size());
        out_->Commit(line.size());
    }
    std::optional<RecordDecoder> decoder;
    // One decoder serves every input, so its Replacements total covers them all.
    if (decoding_.Active())
        decoder.emplace(decoding_, table);
    int64_t done_counted = 0;  // of the inputs before this one
    int64_t counted = 0;
    ProgressCallback callback;
    if (progress) {
        // The callback reads source_, which is set only while an input is being converted line by
        // line.
        callback = [&](int64_t count) {
            counted = count;
            progress({done_counted + count, done_bytes_ + source_->BytesTaken()});
        };
    }
    for (Input& input : inputs_) {
        const int fd = input.Open();
        // A chunked input is finished once this returns true; only its file needs closing.
        if (RunInChunks(input, fd, table, format, progress, done_counted)) {
            if (input.File)
                input.File->Close();
            continue;
        }
        in_->BorrowDescriptor(fd, input.Name);
        converting_ = true;
        {
            // No field reaches past its columns, so the rest of a line is never held: a line
            // without end (a device such as /dev/zero) is read through in bounded memory.
            const std::unique_ptr<RecordSource> source = MakeRecordSource(
                *in_, framing_, ColumnsReached(table), decoder ? &*decoder : nullptr, &warnings_);
            source_ = source.get();
            // The callback's last count is this input's total, added to done_counted below.
            counted = 0;
            try {
                format.Convert(*source, *out_, table, callback);
            } catch (...) {
                // What was taken stays counted for the progress bar's last line.
                done_bytes_ += source->BytesTaken();
                source_ = nullptr;
                converting_ = false;
                throw;
            }
            done_bytes_ += source->BytesTaken();
            source_ = nullptr;
            // Only line framing is checked here; the chunked path reports its own Ctrl-Z.
            if (framing_.Lines()) {
                if (std::optional<std::string> warning = CtrlZWarning(*in_, source->LinesRead()))
                    warnings_.push_back(std::move(*warning));
            }
        }
        done_counted += counted;
        converting_ = false;
        in_->Close();
        if (input.File)
            input.File->Close();
    }
    replacements_ = (decoder ? decoder->Replacements() : 0) + chunk_replacements_;
    // Reached only when every input converted. A throw skips Commit, leaving the replacement
    // uncommitted.
    Commit();
}

LineReader& ConversionJob::FirstInput() {
    // Needs at least one input. The first input is opened only if the reader is not already open,
    // so repeated calls return the same reader.
    if (!in_->IsOpen())
        in_->BorrowDescriptor(inputs_.front().Open(), inputs_.front().Name);
    return *in_;
}

LineWriter& ConversionJob::Output() {
    return *out_;
}

void ConversionJob::Commit() {
    if (in_->IsOpen())
        in_->Close();
    // The output is flushed and closed before the replacement commits, so the file is put in place
    // only after all its bytes are written.
    out_->Flush();
    out_->Close();
    if (replacement_)
        replacement_->Commit();
}

}  // namespace tessarin
