// Text line files: every file the program reads or writes, handled line by line.
//
// Reading: lines are separated by LF; every CR is dropped (so CR LF and CR CR LF end a line and a
// lone CR never does); the input ends at its end or at its first Ctrl-Z. Writing: each line's
// bytes followed by CR LF. No byte is converted either way.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "byte_stream.h"
#include "os_file.h"
#include "simd_path.h"

namespace tessarin {

inline constexpr char kCtrlZ = 0x1A;

// The bytes that frame lines: one or two that end a line (LF), the CR that is dropped, and whether
// a Ctrl-Z ends the input. EBCDIC's lines end at 0x25 (LF) or 0x15 (NL), 0x0D is its CR, and
// no byte ends its input: 0x0A and 0x1A are data there.
struct LineRules {
    char Lf = '\n';
    char OtherLf = '\n';
    char Cr = '\r';
    bool CtrlZEnds = true;
};
inline constexpr LineRules kEbcdicLineRules{'\x25', '\x15', '\x0D', false};

// Field files and settings files are read whole: past this size they are refused, not read.
inline constexpr int64_t kMaxListFileBytes = int64_t{64} << 20;

// A field file or settings file larger than kMaxListFileBytes.
class ListFileTooLarge : public std::runtime_error {
  public:
    explicit ListFileTooLarge(std::string path)
        : std::runtime_error("file too large"), path_(std::move(path)) {}
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};

class LineReader {
  public:
    static constexpr size_t kBlockSize = 256 * 1024;
    // Bytes that may be read, not used, after the end of every line ReadLine gives, so callers
    // can copy short pieces with fixed-size moves.
    static constexpr size_t kReadPadding = 32;

    LineReader();
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // Opens with read access and a shared lock, positioned at the first byte.
    void OpenForReading(std::string_view path, ReadOpen how = ReadOpen::AnyFile);
    // Takes over an open descriptor; `name` is used in errors.
    void AttachDescriptor(FileDescriptor fd, std::string name);
    // Uses a descriptor that stays its owner's (standard input or output, a replacement's file).
    void BorrowDescriptor(int fd, std::string name);
    // Reads what `source` gives, which stays its owner's and has no descriptor (a test's bytes or
    // faults): its size is unknown, as a pipe's is.
    void ReadFrom(ByteSource& source, std::string name);
    // The descriptors of this reader are read through `seams` from the next one on; they must
    // outlive it. Null: read(2).
    void SetSeams(const FileSeams* seams) { seams_ = seams; }

    bool IsOpen() const { return source_ != nullptr; }
    // -1 for a source without one.
    int Descriptor() const { return fd_; }
    // Where the bytes come from while open, for a framing that reads them past the lines.
    ByteSource& Source() { return *source_; }
    const std::string& Name() const { return name_; }

    // True when no byte is left before the end of the input.
    bool AtEnd() { return begin_ == end_ && AtEndSlowly(); }
    // The next line, without its line end and CRs, cut to the kept length. Valid until the next
    // call on this reader. At end it gives the empty text.
    std::string_view ReadLine() {
        // Most lines lie whole in the block and end in LF or CR LF with no other CR: the next
        // marked byte (a line end or a CR; the mark at end_ stops the search) ends the line.
        char* const buf = buffer_.get();
        const size_t at = begin_;
        size_t word = at >> 6;
        uint64_t bits = stops_[word] & (~uint64_t{0} << (at & 63));
        while (bits == 0) bits = stops_[++word];
        const size_t p = (word << 6) + static_cast<size_t>(std::countr_zero(bits));
        if (p < end_) [[likely]] {
            const size_t length = p - at;
            if (buf[p] != rules_.Cr) {
                begin_ = p + 1;
                last_length_ = length;
                return {buf + at, std::min(length, kept_)};
            }
            if (p + 1 < end_ && (buf[p + 1] == rules_.Lf || buf[p + 1] == rules_.OtherLf)) {
                begin_ = p + 2;
                last_length_ = length;
                return {buf + at, std::min(length, kept_)};
            }
        }
        return ReadLineSlowly();
    }

    // The bytes that frame the lines; today's rules unless set, kept across inputs.
    void SetLineRules(const LineRules& rules);
    // The vector instructions the scan uses; the process's choice unless set (tests run each).
    void SetSimdPath(SimdPath path) { path_ = path; }
    const LineRules& Rules() const { return rules_; }

    // Lines are given at most this many bytes (counted after CR removal); the rest of a line is
    // read past, never held, so a line without end costs no more memory than a short one.
    void SetKeptLength(size_t kept) { kept_ = kept; }
    size_t KeptLength() const { return kept_; }
    // The whole length of the last line ReadLine gave, CRs not counted, however much was kept.
    uint64_t LastLineLength() const { return last_length_; }

    // The bytes taken from the input so far, line ends and CRs included, up to a Ctrl-Z.
    int64_t BytesTaken() const { return taken_; }
    // The bytes of the lines given so far, line ends and CRs included: where the next starts.
    int64_t BytesGiven() const { return taken_ - static_cast<int64_t>(end_ - begin_); }

    // Taking more than `bytes` bytes from the input raises ListFileTooLarge, naming the input.
    void SetSizeLimit(int64_t bytes) { size_limit_ = bytes; }
    // No more than `bytes` bytes are read from the input, which then ends there as at its end:
    // a look at the start of a huge file costs what that start costs.
    void SetReadLimit(int64_t bytes) { read_limit_ = bytes; }
    int64_t ReadLimit() const { return read_limit_; }
    // Whether the read limit, not the input's end or a Ctrl-Z, ended the input.
    bool StoppedAtReadLimit() const { return stopped_at_limit_; }

    // Where a Ctrl-Z ended the input, when one did, for a warning: the bytes after it are never
    // converted, and most often they were not meant to be lost.
    struct CtrlZStop {
        int64_t Offset = -1;       // of the Ctrl-Z; -1 when none ended the input
        int64_t BlockEnd = 0;      // the offset just past the block read with it
        bool Followed = false;     // a byte other than Ctrl-Z follows it in that block
        bool AtLineStart = false;  // it opens a line: the input's first byte, or after a line end
    };
    const CtrlZStop& CtrlZ() const { return ctrl_z_; }

    int64_t Size();
    void Close();

  private:
    // Reads more bytes after those not yet taken; false when none were added.
    bool Fill();
    void Begin(ByteSource& source, int fd, std::string name);
    bool AtEndSlowly();
    std::string_view ReadLineSlowly();
    void Allocate(size_t capacity);
    // Marks the line ends and CRs of the bytes from `from` to end_, and end_ itself. A Ctrl-Z
    // at or past `from` that ends the input ends the bytes there: true then.
    bool Mark(size_t from);
    // Marks end_ alone, the bytes before it keeping their marks.
    void MarkEnd();
    // How far past the kept bytes the marking may read.
    static constexpr size_t kMarkReach = 64;

    struct FreeBuffer {
        void operator()(char* p) const;
    };
    void ReleaseQuietly();

    int fd_ = -1;
    DescriptorBytes descriptor_bytes_;  // what source_ is for a descriptor
    ByteSource* source_ = nullptr;      // set while open
    const FileSeams* seams_ = nullptr;
    FileDescriptor owned_;  // open when the descriptor is ours to close
    std::string name_;
    std::unique_ptr<char, FreeBuffer> buffer_;
    size_t capacity_ = 0;
    size_t begin_ = 0;        // first byte not yet taken
    size_t end_ = 0;          // end of the bytes read
    bool exhausted_ = false;  // end of file or Ctrl-Z reached: nothing more will be read
    size_t kept_ = std::numeric_limits<size_t>::max();
    uint64_t last_length_ = 0;
    int64_t size_limit_ = std::numeric_limits<int64_t>::max();
    int64_t taken_ = 0;  // bytes taken from the input so far, up to a Ctrl-Z
    int64_t read_limit_ = std::numeric_limits<int64_t>::max();
    int64_t read_ = 0;  // bytes read from the input so far
    bool stopped_at_limit_ = false;
    CtrlZStop ctrl_z_;
    char last_read_ = '\n';  // the last byte of the last block read, as though a line ended first
    LineRules rules_;
    SimdPath path_ = ChosenSimdPath();
    // A bit for each byte of the block that ends a line or is a CR, 64 bytes a word, and one
    // at end_: each byte read is looked at once, when it is read, Ctrl-Z found in the same pass.
    std::unique_ptr<uint64_t[]> stops_;
};

// Gives each line of the field file or settings file at `path` to `take`, until `take` returns
// false or the file ends. Raises ListFileTooLarge for a file over kMaxListFileBytes: a regular
// file before any line, anything else (a pipe, a device) once that much has been read.
void ReadListFile(std::string_view path, const std::function<bool(std::string_view line)>& take);
// The same for a descriptor that stays its owner's (standard input); `name` is used in errors.
void ReadListDescriptor(int fd, std::string name,
                        const std::function<bool(std::string_view line)>& take);

// Every line of the field file or settings file at `path`, read by the rules above and limited
// as ReadListFile is.
std::vector<std::string> ReadAllLines(std::string_view path);

class LineWriter {
  public:
    // Each write(2) of a block this large costs the file system less per byte than four of a
    // quarter of it: the page cache takes it in larger pieces.
    static constexpr size_t kBlockSize = 1024 * 1024;

    LineWriter();
    ~LineWriter();
    LineWriter(const LineWriter&) = delete;
    LineWriter& operator=(const LineWriter&) = delete;

    // Opens with write access and an exclusive lock; Empty cuts the file once the lock is held.
    void OpenForWriting(std::string_view path, WriteOpen how = WriteOpen::Empty);
    // Takes over an open descriptor; `name` is used in errors.
    void AttachDescriptor(FileDescriptor fd, std::string name);
    // Uses a descriptor that stays its owner's (standard input or output, a replacement's file).
    void BorrowDescriptor(int fd, std::string name);
    // Writes to `sink`, which stays its owner's and has no descriptor (a test's faults, a fuzz
    // target's capture): Sync only writes what is held back.
    void WriteTo(ByteSink& sink, std::string name);
    // The descriptors of this writer are written through `seams` from the next one on; they
    // must outlive it. Null: write(2).
    void SetSeams(const FileSeams* seams) { seams_ = seams; }

    bool IsOpen() const { return sink_ != nullptr; }
    // -1 for a sink without one.
    int Descriptor() const { return fd_; }
    const std::string& Name() const { return name_; }

    void WriteLine(std::string_view text);
    // Writes `bytes` as they are after what is held back; a large block goes to the file from
    // where it lies, not copied.
    void WriteBytes(std::string_view bytes);

    // Room for `count` bytes in the block held back; Commit says how many were filled. Lets a
    // caller build a line in place instead of in a buffer of its own.
    char* Reserve(size_t count) {
        if (capacity_ - length_ < count) [[unlikely]]
            MakeRoom(count);
        return buffer_.get() + length_;
    }
    void Commit(size_t count) { length_ += count; }

    // For a new file that is synced when complete: written data is sent on to the disk every
    // kWriteBackStep bytes, so that the sync finds little left to do. The file's bytes, and
    // what the sync guarantees, are the same.
    void StartWriteBackAsWritten() { write_back_ = true; }
    static constexpr int64_t kWriteBackStep = int64_t{8} << 20;

    // Every line written so far reaches the file.
    void Flush();
    // Flush, then move the file's data to the disk.
    void Sync();
    // Writes what is held back and releases the file.
    void Close();

  private:
    void MakeRoom(size_t count);
    void WriteHeldBack();
    // Counts `count` bytes written to the sink, starting their write-back where asked.
    void Sent(size_t count);
    void ReleaseQuietly();
    void Begin(ByteSink& sink, int fd, std::string name);

    int fd_ = -1;
    DescriptorBytes descriptor_bytes_;  // what sink_ is for a descriptor
    ByteSink* sink_ = nullptr;          // set while open
    const FileSeams* seams_ = nullptr;
    FileDescriptor owned_;  // open when the descriptor is ours to close
    std::string name_;
    std::unique_ptr<char[]> buffer_;
    size_t capacity_ = 0;
    size_t length_ = 0;
    bool write_back_ = false;
    int64_t written_ = 0;  // bytes written since the descriptor was given, from offset 0
    int64_t started_ = 0;  // the bytes before it are on their way to the disk
};

}  // namespace tessarin
