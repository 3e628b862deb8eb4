#include "chunked_conversion.h"

#include <fcntl.h>
#include <sched.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "file_descriptor.h"
#include "system_error.h"

namespace tessarin {

int UsableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}

bool FramingSplits(const Framing& framing) {
    switch (framing.Format) {
        case RecordFormat::Lines:
            return framing.SkipLast == 0;
        case RecordFormat::Fixed:
            return true;
        case RecordFormat::Variable:
        case RecordFormat::VariableBlocked:
            return false;
    }
    return false;
}

bool DecodingSplits(const Decoding& decoding) {
    return !decoding.Set || decoding.Set->GetKind() != CharacterSet::Kind::MultiByte;
}

int RunnableElsewhere() {
    // The fourth field of /proc/loadavg counts the threads running or ready to run now, this
    // one among them; unlike the load average it does not lag behind a run that just ended.
    const FileDescriptor file(::open("/proc/loadavg", O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0)
        return 0;
    char text[128] = {};
    const ssize_t n = RetryOnInterrupt([&] { return ::read(file.Get(), text, sizeof text - 1); });
    if (n <= 0)
        return 0;
    int running = 0;
    if (std::sscanf(text, "%*s %*s %*s %d/", &running) != 1)
        return 0;
    return std::max(0, running - 1);
}

int AutomaticJobs(int64_t size) {
    const int usable = UsableProcessors();
    if (usable < 2 || size < kSplitFrom)
        return 1;
    // Every processor of the machine busy already: a second thread would only take turns.
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    if (online > 0 && RunnableElsewhere() >= online)
        return 1;
    return usable;
}

namespace {

// The bytes of a file from one offset to another, read with pread, as a reader takes them.
class FileRange final : public ByteSource {
  public:
    FileRange(int fd, const std::string& name, int64_t from, int64_t to)
        : fd_(fd), name_(name), at_(from), to_(to) {}
    ssize_t Read(void* buf, size_t count) override {
        const size_t want = static_cast<size_t>(
            std::min<int64_t>(static_cast<int64_t>(count), std::max<int64_t>(to_ - at_, 0)));
        if (want == 0)
            return 0;
        const size_t n = ReadAt(fd_, name_, static_cast<char*>(buf), want, at_);
        at_ += static_cast<int64_t>(n);
        return static_cast<ssize_t>(n);
    }

  private:
    int fd_;
    const std::string& name_;
    int64_t at_;
    int64_t to_;
};

// The first read that looks for the end of the line a chunk's nominal end falls in.
constexpr size_t kFirstBoundaryRead = 4096;

// Where the first line at or after `at` starts: `at` itself when a line end comes just before
// it, else just past the next line end; `end` when no line starts before it.
int64_t LineStartFrom(const ChunkedInput& input, int64_t at, std::vector<char>& block) {
    if (at <= input.Begin)
        return input.Begin;
    const char lf = input.Rules.Lf, other = input.Rules.OtherLf;
    // A line end is most often a few hundred bytes on: the first read is small, and each one
    // after it twice the last, up to the block. Reading the whole block for every chunk copies
    // more of the input than the chunk's own lines cost to find.
    size_t step = std::min<size_t>(kFirstBoundaryRead, block.size());
    for (int64_t from = at - 1; from < input.End; step = std::min(step * 2, block.size())) {
        const size_t want =
            static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(step), input.End - from));
        const size_t n = ReadAt(input.Descriptor, input.Name, block.data(), want, from);
        if (n == 0)
            break;
        const char* const p = block.data();
        const void* found = std::memchr(p, lf, n);
        size_t end = found ? static_cast<size_t>(static_cast<const char*>(found) - p) : n;
        if (other != lf) {
            const void* also = std::memchr(p, other, end);
            if (also)
                end = static_cast<size_t>(static_cast<const char*>(also) - p);
        }
        if (end < n)
            return from + static_cast<int64_t>(end) + 1;
        from += static_cast<int64_t>(n);
    }
    return input.End;
}

// A worker's output that the next writer may not take yet is refused once the run stops.
struct Stopped {};

class ChunkedRun {
  public:
    ChunkedRun(const ChunkedInput& input, const OutputFormat& format, const FieldTable& table,
               int jobs, size_t chunk_bytes, const ChunkProgress& progress)
        : input_(input),
          format_(format),
          table_(table),
          progress_(progress),
          caller_converts_(input.CallerConverts) {
        const uint64_t length = static_cast<uint64_t>(input.End - input.Begin);
        if (input.Records.Format == RecordFormat::Fixed) {
            const uint64_t record = input.Records.RecordLength;
            step_ = std::max<uint64_t>(1, chunk_bytes / record) * record;
        } else {
            step_ = std::max<uint64_t>(1, chunk_bytes);
        }
        const uint64_t chunks = (length + step_ - 1) / step_;
        workers_ = static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(jobs), chunks));
        // The calling thread, when it converts, needs no more room than a worker.
        slots_ = std::vector<Slot>(static_cast<size_t>(workers_) + 2);
        // A few tens of MiB held in all, however many jobs.
        held_cap_ = std::max<size_t>(size_t{1} << 20, (size_t{32} << 20) / slots_.size());
        next_begin_ = input.Begin;
    }

    std::optional<ChunkedOutcome> Run(LineWriter& out) {
        if (input_.End <= input_.Begin)
            return ChunkedOutcome{};
        // Each worker its own decoder: it holds the record being cut.
        std::vector<std::optional<RecordDecoder>> decoders(static_cast<size_t>(workers_));
        if (input_.Decode) {
            for (std::optional<RecordDecoder>& decoder : decoders)
                decoder.emplace(*input_.Decode, table_);
        }
        out_ = &out;
        std::vector<std::thread> threads;
        // Whatever ends the run, every worker is stopped and joined before it returns.
        struct Joiner {
            ChunkedRun& run;
            std::vector<std::thread>& threads;
            ~Joiner() {
                run.Stop();
                for (std::thread& thread : threads) thread.join();
            }
        } joiner{*this, threads};
        if (caller_converts_)
            return RunAmongWorkers(decoders, threads);
        for (std::optional<RecordDecoder>& decoder : decoders) {
            try {
                threads.emplace_back([this, &decoder] { Work(decoder ? &*decoder : nullptr); });
            } catch (const std::system_error&) {
                // Fewer threads than asked for convert all the same; with none, one job does.
                if (threads.empty())
                    return std::nullopt;
                break;
            }
        }
        ChunkedOutcome outcome;
        uint64_t records_before = 0;
        for (uint64_t k = 0;; ++k) {
            Slot& slot = SlotOf(k);
            std::unique_lock lock(mutex_);
            bool finished = false;
            for (;;) {
                writer_wakes_.wait(lock, [&] {
                    return (slot.Taken && (!slot.Blocks.empty() || slot.Done)) ||
                           (last_ && k >= chunks_);
                });
                if (!slot.Taken) {
                    finished = true;  // no chunk k: the input is converted
                    break;
                }
                if (slot.Blocks.empty())
                    break;
                Block block = std::move(slot.Blocks.front());
                slot.Blocks.pop_front();
                slot.Held -= block.Length;
                worker_wakes_.notify_all();
                lock.unlock();
                out.WriteBytes({block.Data.get(), block.Length});
                lock.lock();
                // Kept for its room: no more are made than are held at once, and a block made
                // anew costs the system a page fault for each of its pages.
                block.Length = 0;
                spare_.push_back(std::move(block));
            }
            if (finished)
                break;
            const Slot done = std::move(slot);
            slot = Slot{};
            ++head_;
            worker_wakes_.notify_all();
            lock.unlock();
            if (done.Error)
                Rethrow(done.Error, records_before);
            records_before += done.Records;
            outcome.Counted += done.Counted;
            outcome.BytesTaken += done.BytesTaken;
            outcome.Replacements += done.Replacements;
            for (const std::string& warning : done.Warnings) outcome.Warnings.push_back(warning);
            if (progress_)
                progress_(outcome.Counted, outcome.BytesTaken);
            if (done.CtrlZAt >= 0) {
                // The input ends at its first Ctrl-Z: what the later chunks hold is not its.
                outcome.CtrlZAt = done.CtrlZAt;
                break;
            }
        }
        return outcome;
    }

  private:
    // A worker's output waiting to be written: a writer's own block, handed over whole.
    struct Block {
        std::unique_ptr<char[]> Data;
        size_t Capacity = 0;
        size_t Length = 0;
    };

    struct Slot {
        bool Taken = false;  // a worker has the chunk
        bool Done = false;   // and has converted it
        std::deque<Block> Blocks;
        size_t Held = 0;  // bytes in Blocks
        std::exception_ptr Error;
        uint64_t Records = 0;
        int64_t Counted = 0;
        int64_t BytesTaken = 0;
        uint64_t Replacements = 0;
        int64_t CtrlZAt = -1;
        RecordWarnings Warnings;
    };

    Slot& SlotOf(uint64_t chunk) { return slots_[chunk % slots_.size()]; }

    // The calling thread is one of the jobs: each chunk at the head is written by the thread
    // converting it, straight from its writer's block as one job writes, and a chunk converted
    // before its turn is written by the thread that finishes the one before it. No thread only
    // waits to write, and most of the output leaves from the cache of the processor that made it.
    std::optional<ChunkedOutcome> RunAmongWorkers(
        std::vector<std::optional<RecordDecoder>>& decoders, std::vector<std::thread>& threads) {
        for (size_t i = 1; i < decoders.size(); ++i) {
            std::optional<RecordDecoder>& decoder = decoders[i];
            try {
                threads.emplace_back([this, &decoder] { Work(decoder ? &*decoder : nullptr); });
            } catch (const std::system_error&) {
                break;  // fewer threads convert all the same; the calling thread at least
            }
        }
        Work(decoders[0] ? &*decoders[0] : nullptr);
        // Each chunk is written by the time its thread is done with it, or the run stopped.
        for (std::thread& thread : threads) thread.join();
        threads.clear();
        if (failure_)
            Rethrow(failure_, failure_records_before_);
        return outcome_;
    }

    // Writes the chunks at the head that are converted, in order, and counts them; with mutex_
    // held, from a thread that has none of its own left to write. One thread does it at a time.
    void DrainLocked(std::unique_lock<std::mutex>& lock) {
        while (!draining_ && !stopped_ && SlotOf(head_).Done) {
            draining_ = true;
            Slot& slot = SlotOf(head_);
            try {
                WriteHeldLocked(slot, lock);
            } catch (...) {
                FailLocked(std::current_exception(), records_before_);
                return;
            }
            const Slot done = std::move(slot);
            slot = Slot{};
            if (done.Error) {
                FailLocked(done.Error, records_before_);
                return;
            }
            ++head_;
            worker_wakes_.notify_all();
            records_before_ += done.Records;
            outcome_.Counted += done.Counted;
            outcome_.BytesTaken += done.BytesTaken;
            outcome_.Replacements += done.Replacements;
            for (const std::string& warning : done.Warnings) outcome_.Warnings.push_back(warning);
            if (done.CtrlZAt >= 0) {
                // The input ends at its first Ctrl-Z: what the later chunks hold is not its.
                outcome_.CtrlZAt = done.CtrlZAt;
                stopped_ = true;
                worker_wakes_.notify_all();
            }
            if (progress_) {
                // Counts go out in order: no other thread drains until this one is done.
                const int64_t counted = outcome_.Counted, taken = outcome_.BytesTaken;
                lock.unlock();
                progress_(counted, taken);
                lock.lock();
            }
            draining_ = false;
        }
    }

    // Writes and recycles the blocks a chunk holds; with mutex_ held, by the one thread that may
    // write the chunk.
    void WriteHeldLocked(Slot& slot, std::unique_lock<std::mutex>& lock) {
        while (!slot.Blocks.empty()) {
            Block block = std::move(slot.Blocks.front());
            slot.Blocks.pop_front();
            slot.Held -= block.Length;
            lock.unlock();
            try {
                out_->WriteBytes({block.Data.get(), block.Length});
            } catch (...) {
                lock.lock();
                throw;
            }
            lock.lock();
            block.Length = 0;
            spare_.push_back(std::move(block));
        }
    }

    void FailLocked(const std::exception_ptr& error, uint64_t records_before) {
        if (!failure_) {
            failure_ = error;
            failure_records_before_ = records_before;
        }
        stopped_ = true;
        draining_ = false;
        worker_wakes_.notify_all();
    }

    void Stop() {
        const std::lock_guard lock(mutex_);
        stopped_ = true;
        worker_wakes_.notify_all();
    }

    // A worker's output, kept in blocks for the writing thread.
    class ChunkSink final : public ByteSink {
      public:
        ChunkSink(ChunkedRun& run, uint64_t chunk) : run_(run), chunk_(chunk) {}
        ssize_t Write(const void* buf, size_t count) override {
            std::unique_lock lock(run_.mutex_);
            if (!WaitForRoom(lock))
                return static_cast<ssize_t>(count);
            if (WritesItself(lock)) {
                run_.out_->WriteBytes({static_cast<const char*>(buf), count});
                return static_cast<ssize_t>(count);
            }
            Block block = run_.SpareBlock(count);
            std::memcpy(block.Data.get(), buf, count);
            block.Length = count;
            Keep(std::move(block));
            return static_cast<ssize_t>(count);
        }
        bool TakeBlock(std::unique_ptr<char[]>& data, size_t& capacity, size_t length) override {
            std::unique_lock lock(run_.mutex_);
            if (!WaitForRoom(lock))
                return true;
            if (WritesItself(lock)) {
                // The block stays the writer's, and in its processor's cache for the next lines.
                run_.out_->WriteBytes({data.get(), length});
                return true;
            }
            Block spare = run_.SpareBlock(capacity);
            Keep({std::exchange(data, std::move(spare.Data)),
                  std::exchange(capacity, spare.Capacity), length});
            return true;
        }

      private:
        // Whether the chunk is at the head among threads that write their own: what it held
        // back is written first, then its output goes to the file as it comes; mutex_ is given
        // up when true.
        bool WritesItself(std::unique_lock<std::mutex>& lock) {
            if (!run_.caller_converts_ || chunk_ != run_.head_)
                return false;
            run_.WriteHeldLocked(run_.SlotOf(chunk_), lock);
            lock.unlock();
            return true;
        }

        // The chunk being written is drained as it is filled; the others wait their turn. False
        // when the run stopped and the writer's own last flush, on its way out, is let go.
        bool WaitForRoom(std::unique_lock<std::mutex>& lock) {
            Slot& slot = run_.SlotOf(chunk_);
            run_.worker_wakes_.wait(lock, [&] {
                return run_.stopped_ || slot.Held < run_.held_cap_ ||
                       (run_.caller_converts_ && chunk_ == run_.head_);
            });
            if (run_.stopped_) {
                if (refused_)
                    return false;
                refused_ = true;
                throw Stopped{};
            }
            return true;
        }
        void Keep(Block&& block) {
            Slot& slot = run_.SlotOf(chunk_);
            slot.Held += block.Length;
            slot.Blocks.push_back(std::move(block));
            if (chunk_ == run_.head_)
                run_.writer_wakes_.notify_one();
        }

      private:
        ChunkedRun& run_;
        uint64_t chunk_;
        bool refused_ = false;
    };

    // A written block with room for `count` bytes, or a new one; with mutex_ held.
    Block SpareBlock(size_t count) {
        while (!spare_.empty()) {
            Block block = std::move(spare_.back());
            spare_.pop_back();
            if (block.Capacity >= count)
                return block;
        }
        const size_t room = std::max(count, LineWriter::kBlockSize);
        return {std::make_unique_for_overwrite<char[]>(room), room, 0};
    }

    // Takes the next chunk, finding where it ends; false when none is left or the run stopped.
    bool TakeChunk(uint64_t& chunk, int64_t& begin, int64_t& end, std::vector<char>& block) {
        // One worker at a time finds a chunk's end, which is where the next one begins.
        const std::lock_guard planning(plan_mutex_);
        {
            std::unique_lock lock(mutex_);
            worker_wakes_.wait(
                lock, [&] { return stopped_ || last_ || next_chunk_ < head_ + slots_.size(); });
            if (stopped_ || last_)
                return false;
            chunk = next_chunk_++;
            begin = next_begin_;
            SlotOf(chunk).Taken = true;
        }
        const int64_t nominal = begin + static_cast<int64_t>(step_);
        if (nominal >= input_.End)
            end = input_.End;
        else if (input_.Records.Format == RecordFormat::Fixed)
            end = nominal;
        else
            end = LineStartFrom(input_, nominal, block);
        const std::lock_guard lock(mutex_);
        next_begin_ = end;
        if (end >= input_.End) {
            last_ = true;
            chunks_ = chunk + 1;
            worker_wakes_.notify_all();
            writer_wakes_.notify_one();
        }
        return true;
    }

    void Work(RecordDecoder* decoder) {
        LineReader reader;
        reader.SetLineRules(input_.Rules);
        LineWriter writer;
        std::vector<char> block(64 * 1024);
        for (;;) {
            uint64_t chunk = 0;
            int64_t begin = 0, end = 0;
            Slot result;
            try {
                if (!TakeChunk(chunk, begin, end, block))
                    return;
            } catch (...) {
                // No chunk's end found: the run fails at the chunk whose end it is.
                result.Error = std::current_exception();
                Finish(chunk, std::move(result));
                return;
            }
            ConvertChunk(chunk, begin, end, reader, writer, decoder, result);
            const bool stop = result.Error != nullptr;
            Finish(chunk, std::move(result));
            if (stop)
                return;
        }
    }

    void Finish(uint64_t chunk, Slot&& result) {
        std::unique_lock lock(mutex_);
        Slot& slot = SlotOf(chunk);
        result.Blocks = std::move(slot.Blocks);
        result.Held = slot.Held;
        result.Taken = true;
        result.Done = true;
        slot = std::move(result);
        // A failed chunk is the last any worker takes: nothing after it is written.
        if (slot.Error && !last_) {
            last_ = true;
            chunks_ = chunk + 1;
            worker_wakes_.notify_all();
        }
        if (caller_converts_)
            DrainLocked(lock);
        else
            writer_wakes_.notify_one();
    }

    void ConvertChunk(uint64_t chunk, int64_t begin, int64_t end, LineReader& reader,
                      LineWriter& writer, RecordDecoder* decoder, Slot& result) {
        ChunkSink sink(*this, chunk);
        writer.WriteTo(sink, input_.Name);
        FileRange bytes(input_.Descriptor, input_.Name, begin, end);
        const uint64_t replaced = decoder ? decoder->Replacements() : 0;
        int64_t counted = 0;
        ProgressCallback count;
        if (progress_ && input_.Counts)
            count = [&counted](int64_t so_far) { counted = so_far; };
        const bool past_start = begin > input_.Start || input_.Skipped > 0;
        try {
            reader.ReadFrom(bytes, input_.Name);
            if (input_.Records.Format == RecordFormat::Fixed) {
                Framing framing;
                framing.Format = RecordFormat::Fixed;
                framing.RecordLength = input_.Records.RecordLength;
                const std::unique_ptr<RecordSource> source =
                    MakeRecordSource(reader, framing, input_.Kept, decoder,
                                     input_.WarnShortRecord ? &result.Warnings : nullptr);
                if (past_start)
                    source->StartPastInputStart();
                format_.Convert(*source, writer, table_, count);
                result.BytesTaken = source->BytesTaken();
                const uint64_t length = input_.Records.RecordLength;
                result.Records = (static_cast<uint64_t>(end - begin) + length - 1) / length;
            } else {
                CountedLineRecords source(reader, input_.Kept, decoder);
                if (past_start)
                    source.StartPastInputStart();
                format_.Convert(source, writer, table_, count);
                result.BytesTaken = source.BytesTaken();
                result.Records = *source.LinesRead();
                if (reader.CtrlZ().Offset >= 0)
                    result.CtrlZAt = begin + reader.CtrlZ().Offset;
            }
            writer.Close();
        } catch (...) {
            // The records converted before the failure are written, as one thread writes them.
            try {
                writer.Close();
            } catch (...) {
            }
            result.Error = std::current_exception();
        }
        reader.Close();
        result.Counted = counted;
        result.Replacements = decoder ? decoder->Replacements() - replaced : 0;
    }

    // The failure of a chunk, its record counted from the input's first.
    [[noreturn]] void Rethrow(const std::exception_ptr& error, uint64_t records_before) const {
        try {
            std::rethrow_exception(error);
        } catch (const PieceError& e) {
            if (e.Record() == 0)
                throw;
            throw e.At(e.Input(), input_.Skipped + records_before + e.Record());
        } catch (const DecodeError& e) {
            throw DecodeError(e.Input(), input_.Skipped + records_before + e.Record(), e.Field(),
                              e.Column(), input_.Decode->SetOrUtf8().Name());
        }
    }

    const ChunkedInput& input_;
    const OutputFormat& format_;
    const FieldTable& table_;
    const ChunkProgress& progress_;
    const bool caller_converts_;
    LineWriter* out_ = nullptr;
    uint64_t step_ = 0;
    int workers_ = 0;
    size_t held_cap_ = 0;

    std::mutex plan_mutex_;
    std::mutex mutex_;  // guards what follows
    std::condition_variable worker_wakes_;
    std::condition_variable writer_wakes_;
    std::vector<Slot> slots_;
    std::vector<Block> spare_;  // blocks written, kept for their room
    uint64_t head_ = 0;         // the chunk being written
    uint64_t next_chunk_ = 0;
    int64_t next_begin_ = 0;
    bool last_ = false;  // no chunk after chunks_ - 1
    uint64_t chunks_ = 0;
    bool stopped_ = false;
    // Among threads that write their own chunks:
    bool draining_ = false;  // a thread writes the converted chunks at the head
    ChunkedOutcome outcome_;
    uint64_t records_before_ = 0;  // records of the chunks written
    std::exception_ptr failure_;   // the first in input order, which ends the run
    uint64_t failure_records_before_ = 0;
};

}  // namespace

std::optional<LinesLeftOut> LeaveOutFirstLines(int fd, const std::string& name,
                                               const LineRules& rules, int64_t start, int64_t size,
                                               uint64_t count) {
    FileRange bytes(fd, name, start, size);
    LineReader reader;
    reader.SetLineRules(rules);
    reader.ReadFrom(bytes, name);
    LinesLeftOut left;
    {
        LineRecords lines(reader, 0);
        for (; left.Count < count && !lines.AtEnd(); ++left.Count) (void)lines.Next();
        (void)lines.AtEnd();
    }
    if (reader.CtrlZ().Offset >= 0)
        return std::nullopt;
    left.Begin = start + reader.BytesGiven();
    return left;
}

std::optional<ChunkedOutcome> ConvertInChunks(const ChunkedInput& input, const OutputFormat& format,
                                              const FieldTable& table, int jobs, size_t chunk_bytes,
                                              LineWriter& out, const ChunkProgress& progress) {
    ChunkedRun run(input, format, table, std::max(jobs, 1), chunk_bytes, progress);
    return run.Run(out);
}

}  // namespace tessarin
