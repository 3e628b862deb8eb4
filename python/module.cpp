// The Python module tessarin._tessarin: the conversion core's records as a table of Python strings,
// and the conversion itself, for tessarin/__init__.py to wrap. Every option is translated to the
// core's own rules and texts; nothing here cuts or decodes a record.
#include <pthread.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

#include "character_set.h"
#include "conversion_failure.h"
#include "conversion_job.h"
#include "field_list.h"
#include "field_schema.h"
#include "file_error.h"
#include "input_file.h"
#include "line_file.h"
#include "messages.h"
#include "os_file.h"
#include "output_format.h"
#include "piece.h"
#include "record_cells.h"
#include "record_decoder.h"
#include "record_source.h"
#include "run_rules.h"

namespace py = pybind11;

namespace tessarin::python {
namespace {

// tessarin.Error, and tessarin.ArgumentError, which is also a ValueError: what the command line
// refuses with exit status 2 (its usage errors, a field list or an output it will not take).
PyObject* g_error = nullptr;
PyObject* g_argument_error = nullptr;

class ArgumentRefused : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
    explicit ArgumentRefused(std::string_view text) : std::runtime_error(std::string(text)) {}
};

// How often a long read looks for Ctrl-C, in records.
constexpr uint64_t kSignalInterval = 8192;
constexpr int64_t kSignalBytes = int64_t{1} << 20;

void CheckSignals() {
    if (PyErr_CheckSignals() != 0)
        throw py::error_already_set();
}

// The value of an option given by the wrapper, None when it was not given.
template <typename T>
std::optional<T> Get(const py::dict& options, const char* name) {
    if (!options.contains(name) || options[name].is_none())
        return std::nullopt;
    return options[name].cast<T>();
}

template <typename Value>
Value ChooseOption(const py::dict& options, const char* name, const char* option, Value fallback,
                   ChoiceNames<Value> names) {
    const std::optional<std::string> value = Get<std::string>(options, name);
    if (!value)
        return fallback;
    try {
        return Choose(option, *value, names);
    } catch (const ChoiceRefused& e) {
        throw ArgumentRefused(e.what());
    }
}

struct Fields {
    FieldTable Table;
    std::vector<std::string> Names;
    std::optional<std::string> FieldFile;  // the schema's path, which no output may be
    RecordWarnings Warnings;               // what the schema's reading found to tell
};

// fields= is -f: a text of items separated by commas, or the lines themselves; schema= is -F.
Fields ReadFields(const py::dict& options) {
    Fields fields;
    const bool have_list = options.contains("fields") && !options["fields"].is_none();
    fields.FieldFile = Get<std::string>(options, "schema");
    const std::optional<std::string> base_name = Get<std::string>(options, "schema_base");
    if (have_list && fields.FieldFile)
        throw ArgumentRefused(kOneFieldListMessage);
    if (!have_list && !fields.FieldFile)
        throw ArgumentRefused(kNoFieldListMessage);
    const SchemaBase base =
        ChooseOption<SchemaBase>(options, "schema_base", "--schema-base", SchemaBase::Detected,
                                 {{"0", SchemaBase::Zero}, {"1", SchemaBase::One}});
    if (base_name && !fields.FieldFile)
        throw ArgumentRefused(kSchemaBaseMessage);
    FieldListResult result;
    if (have_list) {
        const py::object list = options["fields"];
        const std::vector<std::string> lines = py::isinstance<py::str>(list)
                                                   ? SplitFieldList(list.cast<std::string>())
                                                   : list.cast<std::vector<std::string>>();
        FieldListValidator validator(fields.Table, &fields.Names);
        for (const std::string& line : lines) {
            if (!validator.Take(line))
                break;
        }
        result = validator.Finish();
    } else {
        FieldFileReader reader(fields.Table, fields.Names, base);
        try {
            ReadListFile(*fields.FieldFile,
                         [&reader](std::string_view line) { return reader.Take(line); });
        } catch (const ListFileTooLarge& e) {
            throw ArgumentRefused(e.Path() + std::string(kFieldFileTooLarge));
        }
        result = reader.Finish();
        if (reader.EndsLookExclusive())
            fields.Warnings.push_back(*fields.FieldFile + std::string(kEndsLookExclusive));
    }
    if (result.Kind != FieldListOutcome::Fields)
        throw ArgumentRefused(result.Text);
    if (fields.Table.FieldCount == 0)
        throw ArgumentRefused(kNoFieldsMessage);
    return fields;
}

// encoding=, units= and encoding_errors=, as --encoding, --units and --encoding-errors.
Decoding ReadDecoding(const py::dict& options) {
    Decoding decoding;
    if (const std::optional<std::string> name = Get<std::string>(options, "encoding")) {
        try {
            decoding.Set = CharacterSet::Open(*name);
        } catch (const CharacterSetRefused& e) {
            throw ArgumentRefused(e.what());
        }
    }
    decoding.Unit = ChooseOption(options, "units", "--units", Units::Bytes, kUnitsNames);
    decoding.Errors = ChooseOption(options, "encoding_errors", "--encoding-errors",
                                   EncodingErrors::Strict, kEncodingErrorsNames);
    return decoding;
}

// A count of --record-length, --skip-first or --skip-last, given as a Python int.
uint64_t CountOption(const py::dict& options, const char* name, const char* option, uint64_t least,
                     uint64_t most) {
    const py::object value = options[name];
    if (!py::isinstance<py::int_>(value) || py::isinstance<py::bool_>(value))
        throw ArgumentRefused(RecordCountText(option, least, most));
    try {
        const long long number = value.cast<long long>();
        if (number >= 0 && static_cast<uint64_t>(number) >= least &&
            static_cast<uint64_t>(number) <= most)
            return static_cast<uint64_t>(number);
    } catch (const py::cast_error&) {
    }
    PyErr_Clear();
    throw ArgumentRefused(RecordCountText(option, least, most));
}

// How the records are framed (record_length=, record_format=, skip_first=, skip_last=,
// ctrl_z=, as --record-length, --record-format, --skip-first, --skip-last and --ctrl-z), and
// the line rules of the character set.
struct Reading {
    LineRules Rules;
    Framing Records;
};

Reading ReadReading(const py::dict& options, const Decoding& decoding) {
    Reading reading;
    const bool length_given = Get<py::object>(options, "record_length").has_value();
    const bool format_given = Get<py::object>(options, "record_format").has_value();
    if (length_given) {
        reading.Records.Format = RecordFormat::Fixed;
        reading.Records.RecordLength =
            CountOption(options, "record_length", "--record-length", 1, kMaxRecordLength);
    }
    if (format_given)
        reading.Records.Format = ChooseOption(options, "record_format", "--record-format",
                                              RecordFormat::Lines, kRecordFormatNames);
    for (const auto& [name, option, count] :
         {std::tuple{"skip_first", "--skip-first", &reading.Records.SkipFirst},
          std::tuple{"skip_last", "--skip-last", &reading.Records.SkipLast}}) {
        if (Get<py::object>(options, name))
            *count = CountOption(options, name, option, 0, kMaxSkip);
    }
    // ctrl_z="end" is the default, given or not.
    reading.Records.CtrlZIsData = ChooseOption(options, "ctrl_z", "--ctrl-z", false, kCtrlZNames);
    if (const std::optional<std::string> refusal = RecordOptionsRefusal(
            length_given, format_given, reading.Records.CtrlZIsData, reading.Records))
        throw ArgumentRefused(*refusal);
    if (decoding.Set && decoding.Set->Ebcdic())
        reading.Rules = kEbcdicLineRules;
    if (reading.Records.CtrlZIsData)
        reading.Rules.CtrlZEnds = false;
    return reading;
}

// A Python string made from UTF-8 that is known to be valid.
PyObject* MakeText(std::string_view text) {
    // ASCII, the common case, is copied without a decoder.
    unsigned char seen = 0;
    for (const char c : text) seen |= static_cast<unsigned char>(c);
    PyObject* made;
    if (text.size() == 1 && seen < 0x80) {
        made = PyUnicode_FromOrdinal(seen);  // one of the interpreter's own, shared
    } else if (seen < 0x80) {
        made = PyUnicode_New(static_cast<Py_ssize_t>(text.size()), 127);
        if (made && !text.empty())
            std::memcpy(PyUnicode_1BYTE_DATA(made), text.data(), text.size());
    } else {
        made = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "strict");
    }
    if (!made)
        throw py::error_already_set();
    return made;
}

// The interpreter keeps small objects (a cell's string is one) in arenas of 1 MiB that it maps
// one by one and that the kernel fills with zeroed pages as they are first written, a fault per
// 4 KiB: for a table of millions of strings the faults take about as long as making the strings.
// While cells are made, arenas are cut from larger mappings instead, and once a read has shown
// itself large, a thread of its own faults each new mapping in ahead of the strings, on another
// processor. Each arena is a page-aligned range of an anonymous mapping, as the interpreter's own
// are, and is unmapped alone when given back. The state is only touched with the GIL held; the
// faulting thread only reads the mapping's bounds, under its own lock.
class ArenaMappings {
  public:
    // While one lives, the interpreter's new arenas come from large mappings.
    class Scope {
      public:
        // A read of `input_bytes` or more is large from its start.
        explicit Scope(uint64_t input_bytes) {
            ArenaMappings& state = State();
            ++state.scopes_;
            if (input_bytes >= kLargeInput)
                state.large_ = true;
        }
        ~Scope() {
            if (--State().scopes_ == 0)
                State().EndReading();
        }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };

    // Put once before the interpreter's own arena allocator, which still serves every arena
    // asked for outside a Scope and frees every arena it gave.
    static void Install() {
        ArenaMappings& state = State();
        if (state.installed_)
            return;
        state.installed_ = true;
        PyObject_GetArenaAllocator(&state.previous_);
        PyObjectArenaAllocator ours{&state, &Allocate, &Free};
        PyObject_SetArenaAllocator(&ours);
    }

  private:
    static constexpr size_t kFirstMapping = size_t{8} << 20;  // faulted in by the strings
    static constexpr size_t kLargestMapping = size_t{64} << 20;
    static constexpr size_t kFaultStep = size_t{1} << 20;
    static constexpr size_t kFaultLead = size_t{8} << 20;
    static constexpr uint64_t kLargeInput = uint64_t{4} << 20;

    static ArenaMappings& State() {
        static ArenaMappings* state = new ArenaMappings;  // outlives every arena
        return *state;
    }

    static size_t Pages(size_t size) {
        static const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
        return (size + page - 1) / page * page;
    }

    static void* Allocate(void* context, size_t size) {
        ArenaMappings& state = *static_cast<ArenaMappings*>(context);
        if (state.scopes_ > 0) {
            if (void* arena = state.Cut(Pages(size)))
                return arena;
        }
        return state.previous_.alloc(state.previous_.ctx, size);
    }

    static void Free(void* context, void* arena, size_t size) {
        ArenaMappings& state = *static_cast<ArenaMappings*>(context);
        if (state.given_.erase(arena) == 0) {
            state.previous_.free(state.previous_.ctx, arena, size);
            return;
        }
        if (state.scopes_ > 0) {
            // Nothing is unmapped while the faulting thread may be at work.
            try {
                state.unmap_later_.push_back({static_cast<char*>(arena), Pages(size)});
                return;
            } catch (const std::bad_alloc&) {
                // Faulting in a range no longer mapped fails harmlessly.
            }
        }
        ::munmap(arena, Pages(size));
    }

    // An arena of `size` bytes from the open mapping, or a new one; nullptr when none is had.
    void* Cut(size_t size) {
        if (static_cast<size_t>(open_end_ - cursor_.load(std::memory_order_relaxed)) < size) {
            if (!Map(size))
                return nullptr;
        }
        char* const arena = cursor_.load(std::memory_order_relaxed);
        try {
            given_.insert(arena);
        } catch (const std::bad_alloc&) {
            return nullptr;  // the interpreter's own allocator then serves it
        }
        cursor_.store(arena + size, std::memory_order_relaxed);
        if (faulting_.joinable())
            fault_wanted_.notify_one();
        return arena;
    }

    // A new open mapping, twice as large as the last of this read; the rest of the last one is
    // unmapped at the read's end.
    bool Map(size_t least) {
        const size_t length = std::max(Pages(least), next_length_);
        void* const mapped =
            ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            return false;
        char* const old_cursor = cursor_.load(std::memory_order_relaxed);
        if (old_cursor < open_end_) {
            try {
                unmap_later_.push_back({old_cursor, static_cast<size_t>(open_end_ - old_cursor)});
            } catch (const std::bad_alloc&) {
                ::munmap(mapped, length);
                return false;
            }
        }
        if (open_end_ != nullptr)
            large_ = true;  // it needs a second mapping
        const bool large = large_;
        {
            const std::lock_guard<std::mutex> lock(fault_lock_);
            cursor_.store(static_cast<char*>(mapped), std::memory_order_relaxed);
            open_end_ = static_cast<char*>(mapped) + length;
        }
        next_length_ = std::min(length * 2, kLargestMapping);
        if (large)
            StartFaulting();
        fault_wanted_.notify_one();
        return true;
    }

    void StartFaulting() {
#ifdef MADV_POPULATE_WRITE
        if (faulting_.joinable())
            return;
        // The thread takes no signal: Ctrl-C goes to the interpreter's threads.
        sigset_t all, kept;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &kept);
        try {
            faulting_ = std::thread([this] { FaultAhead(); });
        } catch (const std::system_error&) {
            // Without the thread, the strings fault the pages in themselves.
        }
        pthread_sigmask(SIG_SETMASK, &kept, nullptr);
#endif
    }

    // Faults the open mapping in, a step at a time, from where the strings have come to; waits
    // for the next mapping when done, ends when the read does.
    void FaultAhead() {
        std::unique_lock<std::mutex> lock(fault_lock_);
        char* done = nullptr;  // the open mapping's part already faulted in, or nullptr
        char* done_end = nullptr;
        while (!stop_faulting_) {
            if (done_end != open_end_) {
                done = nullptr;
                done_end = open_end_;
            }
            char* const cursor = cursor_.load(std::memory_order_relaxed);
            char* const from = std::max(done ? done : cursor, cursor);
            // No further ahead than the strings will soon need: the rest may never be used.
            char* const until = open_end_ - cursor > static_cast<ptrdiff_t>(kFaultLead)
                                    ? cursor + kFaultLead
                                    : open_end_;
            if (from >= until) {
                fault_wanted_.wait_for(lock, std::chrono::milliseconds(1));
                continue;
            }
            const size_t step = std::min(kFaultStep, static_cast<size_t>(until - from));
            lock.unlock();
#ifdef MADV_POPULATE_WRITE
            ::madvise(from, step, MADV_POPULATE_WRITE);  // a kernel without it: faults as before
#endif
            lock.lock();
            done = from + step;
        }
    }

    void EndReading() {
        if (faulting_.joinable()) {
            {
                const std::lock_guard<std::mutex> lock(fault_lock_);
                stop_faulting_ = true;
            }
            fault_wanted_.notify_one();
            faulting_.join();
            stop_faulting_ = false;
        }
        char* const cursor = cursor_.load(std::memory_order_relaxed);
        if (cursor < open_end_)
            ::munmap(cursor, static_cast<size_t>(open_end_ - cursor));
        for (const auto& [begin, length] : unmap_later_) ::munmap(begin, length);
        unmap_later_.clear();
        cursor_.store(nullptr, std::memory_order_relaxed);
        open_end_ = nullptr;
        next_length_ = kFirstMapping;
        large_ = false;
    }

    PyObjectArenaAllocator previous_{};
    bool installed_ = false;
    int scopes_ = 0;
    bool large_ = false;               // the open mapping is faulted in ahead
    std::unordered_set<void*> given_;  // the arenas cut here and not yet freed
    std::vector<std::pair<char*, size_t>> unmap_later_;
    // The open mapping's part no arena took yet; cursor_ moves on without the lock, the bounds
    // change under it.
    std::atomic<char*> cursor_{nullptr};
    char* open_end_ = nullptr;
    size_t next_length_ = kFirstMapping;
    std::thread faulting_;
    std::mutex fault_lock_;
    std::condition_variable fault_wanted_;
    bool stop_faulting_ = false;
};

// The cells of the records read, row by row, in memory that grows by remapping (realloc moves a
// large block's pages, it never copies them) and then becomes the object array's own.
struct CellMemory {
    PyObject** Cells = nullptr;
    size_t Count = 0;
    size_t Capacity = 0;

    ~CellMemory() {
        for (size_t i = 0; i < Count; ++i) Py_XDECREF(Cells[i]);
        std::free(Cells);
    }
    void Grow() {
        const size_t capacity = std::max<size_t>(Capacity * 2, size_t{1} << 16);
        void* grown = std::realloc(Cells, capacity * sizeof(PyObject*));
        if (!grown)
            throw std::bad_alloc();
        Cells = static_cast<PyObject**>(grown);
        Capacity = capacity;
    }
};

// Fills the cells, row by row, and hands them over to an object array of rows.
// The last short pieces of each column, by their bytes: a column's values repeat (codes, flags,
// dates, amounts), and a value seen again is the same string, not one more of it. A column
// whose values seldom repeat is soon no longer looked up. The strings are borrowed from the
// cells, which hold every one of them for longer than this lives.
class RecentTexts {
  public:
    explicit RecentTexts(size_t columns) : slots_(columns * kSlots), columns_(columns) {}

    PyObject* Get(size_t at, std::string_view text) {
        Column& column = columns_[at];
        if (text.size() > kLongest || text.size() < 2 || column.Unrepeated)
            return MakeText(text);
        uint64_t key[2] = {0, 0};
        std::memcpy(key, text.data(), text.size());
        key[1] |= static_cast<uint64_t>(text.size()) << 56;
        const uint64_t hash = (key[0] ^ (key[1] * 0xC2B2AE3D27D4EB4Fu)) * 0x9E3779B97F4A7C15u;
        Slot& slot = slots_[at * kSlots + (hash >> (64 - kSlotBits))];
        if (++column.Looks == kTrialLooks)
            column.Unrepeated = column.Found < kTrialLooks / 8;
        if (slot.Text && slot.Key[0] == key[0] && slot.Key[1] == key[1]) {
            ++column.Found;
            Py_INCREF(slot.Text);
            return slot.Text;
        }
        PyObject* made = MakeText(text);
        slot = {{key[0], key[1]}, made};
        return made;
    }

  private:
    static constexpr int kSlotBits = 8;
    static constexpr size_t kSlots = size_t{1} << kSlotBits;
    static constexpr size_t kLongest = 15;  // bytes, with the length in the key's last byte
    static constexpr uint64_t kTrialLooks = 4096;
    struct Slot {
        uint64_t Key[2] = {0, 0};  // the bytes, then the length
        PyObject* Text = nullptr;
    };
    struct Column {
        uint64_t Looks = 0;
        uint64_t Found = 0;
        bool Unrepeated = false;
    };
    std::vector<Slot> slots_;
    std::vector<Column> columns_;
};

class StringCells : public CellSink {
  public:
    explicit StringCells(size_t fields)
        : fields_(fields), memory_(new CellMemory), recent_(fields) {}

    void TakeRecord(std::span<const std::string_view> pieces) override {
        CellMemory& memory = *memory_;
        if (memory.Count + pieces.size() > memory.Capacity)
            memory.Grow();
        for (size_t i = 0; i < pieces.size(); ++i)
            memory.Cells[memory.Count++] = recent_.Get(i, pieces[i]);
        if (++records_ % kSignalInterval == 0)
            CheckSignals();
    }

    // The cells as an array of records by fields, which owns them from then on.
    py::array Release() {
        CellMemory* memory = memory_.release();
        const py::capsule owner(memory, [](void* held) { delete static_cast<CellMemory*>(held); });
        if (!memory->Cells)
            memory->Grow();
        const py::ssize_t row = static_cast<py::ssize_t>(fields_ * sizeof(PyObject*));
        return py::array(py::dtype("O"),
                         {static_cast<py::ssize_t>(records_), static_cast<py::ssize_t>(fields_)},
                         {row, static_cast<py::ssize_t>(sizeof(PyObject*))}, memory->Cells, owner);
    }

  private:
    size_t fields_;
    uint64_t records_ = 0;
    std::unique_ptr<CellMemory> memory_;
    RecentTexts recent_;
};

// The bytes given instead of a path, read through a file of memory by the same line reader.
FileDescriptor MemoryFile(std::string_view bytes) {
    FileDescriptor fd(::memfd_create("tessarin-bytes", MFD_CLOEXEC));
    if (fd.Get() < 0)
        throw std::system_error(errno, std::generic_category(), "memfd_create");
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd.Get(), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw std::system_error(errno, std::generic_category(), "write");
        }
        done += static_cast<size_t>(n);
    }
    if (::lseek(fd.Get(), 0, SEEK_SET) < 0)
        throw std::system_error(errno, std::generic_category(), "lseek");
    return fd;
}

constexpr const char* kBytesName = "<bytes>";
constexpr std::string_view kRangeNeedsCtrlZDataMessage =
    "a range other than the whole file needs ctrl_z=\"data\": a Ctrl-Z ends the whole file, not "
    "a range";
constexpr std::string_view kRangeRefusedMessage = "a range needs 0 <= start <= end";

void SeekTo(int fd, int64_t offset, const std::string& name) {
    if (::lseek(fd, offset, SEEK_SET) < 0)
        throw FileError(SystemErrorCode(errno, name), name, errno);
}

// Where the line after the first `count` of the input starts (its end, when it has fewer).
int64_t AfterFirstLines(int fd, const std::string& name, const LineRules& rules, uint64_t count) {
    SeekTo(fd, 0, name);
    LineReader in;
    in.BorrowDescriptor(fd, name);
    in.SetLineRules(rules);
    in.SetKeptLength(0);
    for (uint64_t i = 0; i < count && !in.AtEnd(); ++i) in.ReadLine();
    const int64_t after = in.BytesGiven();
    in.Close();
    return after;
}

// Where the last `count` lines of an input of `size` bytes start (0 when it has no more), found
// from its end: a line ends at a line end byte, and a last line may have none.
int64_t StartOfLastLines(int fd, const std::string& name, const LineRules& rules, int64_t size,
                         uint64_t count) {
    const auto ends_line = [&rules](char c) { return c == rules.Lf || c == rules.OtherLf; };
    std::vector<char> block(size_t{1} << 16);
    uint64_t ends_wanted = count;  // line ends to pass, from the end
    bool first = true;
    for (int64_t stop = size; stop > 0;) {
        const int64_t begin = std::max<int64_t>(0, stop - static_cast<int64_t>(block.size()));
        const size_t length = static_cast<size_t>(stop - begin);
        size_t got = 0;
        while (got < length) {
            const ssize_t n = ::pread(fd, block.data() + got, length - got, begin + got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw FileError(SystemErrorCode(errno, name), name, errno);
            if (n == 0)
                break;
            got += static_cast<size_t>(n);
        }
        for (size_t i = got; i-- > 0;) {
            // The input's own last line end closes its last line, which starts after the next.
            if (first) {
                first = false;
                if (ends_line(block[i]))
                    continue;
            }
            if (ends_line(block[i]) && --ends_wanted == 0)
                return begin + static_cast<int64_t>(i) + 1;
        }
        stop = begin;
    }
    return 0;
}

constexpr std::string_view kRangeOfVariableRecordsMessage =
    "a range other than the whole file cannot be read from variable records (--record-format): "
    "where a record starts is known only from the file's start";

// The records whose first byte lies in [start, end) of the source (a path, or bytes), as rows of
// Python strings; end None for the source's end. Records skipped at the start or the end are
// those of the whole input. Gives the fields' names, the rows and the warnings to show.
py::tuple ReadRows(const py::object& source, int64_t start, std::optional<int64_t> end,
                   const py::dict& options) {
    const Fields fields = ReadFields(options);
    const Decoding decoding = ReadDecoding(options);
    const Reading reading = ReadReading(options, decoding);
    const bool trim = Get<bool>(options, "trim").value_or(false);
    if (start < 0 || (end && *end < start))
        throw ArgumentRefused(kRangeRefusedMessage);

    FileDescriptor fd;
    std::string name;
    if (py::isinstance<py::bytes>(source)) {
        fd = MemoryFile(source.cast<std::string_view>());
        name = kBytesName;
    } else {
        name = py::str(source).cast<std::string>();
        // A named pipe is opened only once its writer comes, which may be another thread.
        py::gil_scoped_release unlocked;
        fd = OpenForReadingLocked(name);
    }
    // Only a range needs the size, and a seek: a whole read takes a pipe or a device too.
    const int64_t size = start == 0 && !end ? 0 : StatusOfDescriptor(fd.Get(), name).Size;
    const bool whole = start == 0 && (!end || *end >= size);
    const Framing& records = reading.Records;
    if (!whole && !records.Lines() && records.Format != RecordFormat::Fixed)
        throw ArgumentRefused(kRangeOfVariableRecordsMessage);
    if (!whole && records.Lines() && reading.Rules.CtrlZEnds)
        throw ArgumentRefused(kRangeNeedsCtrlZDataMessage);

    std::optional<RecordDecoder> decoder;
    if (decoding.Active())
        decoder.emplace(decoding, fields.Table);
    RecordDecoder* const decoding_by = decoder ? &*decoder : nullptr;
    const size_t kept = ColumnsReached(fields.Table);
    StringCells cells(static_cast<size_t>(fields.Table.FieldCount));
    // How much the read may give, for the arenas to be faulted in ahead from the start: the
    // range's length, or the file's size (none known for a pipe).
    struct stat status {};
    const int64_t to_read = !whole ? *end - start
                            : ::fstat(fd.Get(), &status) == 0 && S_ISREG(status.st_mode)
                                ? static_cast<int64_t>(status.st_size)
                                : 0;
    const ArenaMappings::Scope arenas(static_cast<uint64_t>(std::max<int64_t>(to_read, 0)));
    RecordWarnings warnings = fields.Warnings;
    LineReader in;
    in.SetLineRules(reading.Rules);
    if (whole) {
        in.AttachDescriptor(std::move(fd), name);
        const std::unique_ptr<RecordSource> all =
            MakeRecordSource(in, records, kept, decoding_by, &warnings);
        ReadCells(*all, fields.Table, trim, cells);
        if (records.Lines()) {
            if (std::optional<std::string> warning = CtrlZWarning(in, all->LinesRead()))
                warnings.push_back(std::move(*warning));
        }
    } else if (records.Format == RecordFormat::Fixed) {
        // Records start at multiples of the length: the range is rounded to them.
        const uint64_t length = records.RecordLength;
        const uint64_t count = (static_cast<uint64_t>(size) + length - 1) / length;
        const uint64_t first = std::max<uint64_t>(
            (static_cast<uint64_t>(start) + length - 1) / length, records.SkipFirst);
        const uint64_t last = std::min((static_cast<uint64_t>(*end) + length - 1) / length,
                                       count - std::min(count, records.SkipLast));
        if (first < last) {
            SeekTo(fd.Get(), static_cast<int64_t>(first * length), name);
            in.AttachDescriptor(std::move(fd), name);
            Framing unskipped = records;
            unskipped.SkipFirst = unskipped.SkipLast = 0;
            const std::unique_ptr<RecordSource> part =
                MakeRecordSource(in, unskipped, kept, decoding_by, &warnings);
            uint64_t left = last - first;
            ReadCells(*part, fields.Table, trim, cells, [&left] { return left-- > 0; });
        }
    } else {
        const int64_t low = records.SkipFirst > 0
                                ? AfterFirstLines(fd.Get(), name, reading.Rules, records.SkipFirst)
                                : 0;
        const int64_t high = records.SkipLast > 0 ? StartOfLastLines(fd.Get(), name, reading.Rules,
                                                                     size, records.SkipLast)
                                                  : size;
        const int64_t from_record = std::max(start, low);
        const int64_t to_record = std::min(*end, high);
        if (from_record < to_record) {
            // From the byte before the range: the rest of the line it lies in is read past, so
            // that the first record given is the first to start inside the range.
            const int64_t from = from_record > 0 ? from_record - 1 : 0;
            SeekTo(fd.Get(), from, name);
            in.AttachDescriptor(std::move(fd), name);
            if (from_record > 0) {
                in.SetKeptLength(0);
                in.ReadLine();
            }
            const int64_t until = to_record - from;
            LineRecords part(in, kept, decoding_by);
            ReadCells(part, fields.Table, trim, cells,
                      [&in, until] { return in.BytesGiven() < until; });
        }
    }
    in.Close();
    return py::make_tuple(fields.Names, cells.Release(), warnings);
}

// The conversion tessarin-convert runs with the same options, through the same job.
// Gives the number of sequences written as U+FFFD and the warnings to show.
py::tuple Convert(const std::vector<std::string>& inputs, const std::string& output,
                  const py::dict& options) {
    const FormatEntry* format_entry = &OutputFormats().front();
    if (const std::optional<std::string> name = Get<std::string>(options, "format")) {
        try {
            format_entry = &FormatNamed(*name);
        } catch (const ChoiceRefused& e) {
            throw ArgumentRefused(e.what());
        }
    }
    // The delimited output's options given, in the order of the command line's help.
    std::vector<std::string> delimited_given;
    OutputRules rules;
    bool own_delimiter = false;
    if (const std::optional<std::string> delimiter = Get<std::string>(options, "delimiter")) {
        if (*delimiter == "\t") {
            delimited_given.push_back("-t");
        } else if (*delimiter == ",") {
            rules.Delimiter = ',';
            delimited_given.push_back("-c");
        } else {
            try {
                rules.Delimiter = DelimiterByte(*delimiter);
            } catch (const ChoiceRefused& e) {
                throw ArgumentRefused(e.what());
            }
            own_delimiter = true;
            delimited_given.push_back("--delimiter");
        }
    }
    const bool quote_given = Get<std::string>(options, "quote").has_value();
    rules.Quote = ChooseOption(options, "quote", "--quote", QuoteRule::Comma, kQuoteNames);
    if (quote_given)
        delimited_given.push_back("--quote");
    rules.Trim = Get<bool>(options, "trim").value_or(false);
    const bool header = Get<bool>(options, "header").value_or(false);
    if (header)
        delimited_given.push_back("--header");
    if (Get<std::string>(options, "eol"))
        delimited_given.push_back("--eol");
    rules.Eol = ChooseOption(options, "eol", "--eol", LineEnd::CrLf, kEolNames);
    const bool bom = Get<bool>(options, "bom").value_or(false);
    if (bom)
        delimited_given.push_back("--bom");
    const Decoding decoding = ReadDecoding(options);
    for (const std::optional<std::string>& refusal :
         {FormatOptionsRefusal(*format_entry, delimited_given), BomRefusal(bom, decoding),
          DelimiterRefusal(own_delimiter, quote_given, rules.Quote)}) {
        if (refusal)
            throw ArgumentRefused(*refusal);
    }
    if (output.empty())
        throw ArgumentRefused("the output file name is empty");

    ConversionJob job;
    job.SetDecoding(decoding);
    job.SetByteOrderMark(bom);
    job.SetFraming(ReadReading(options, decoding).Records);
    if (Get<py::object>(options, "jobs"))
        job.SetJobs(static_cast<int>(CountOption(options, "jobs", "--jobs", 1, kMaxJobs)));
    for (const std::string& input : inputs) {
        if (input == "-")
            job.AddStandardInput(false);
        else
            job.AddInput(input);
    }
    Fields fields = ReadFields(options);
    if (fields.FieldFile)
        job.Protect(IdentityOf(StatusOfPath(*fields.FieldFile)), kSameFieldFileMessage);
    const std::string names_source = fields.FieldFile.value_or("-f");
    const std::unique_ptr<OutputFormat> format =
        format_entry->Make({rules, fields.Names, names_source});
    try {
        if (output == "-")
            job.OpenStandardOutput(false);
        else
            job.OpenOutput(output);
    } catch (const SameFileRefusal& refusal) {
        throw ArgumentRefused(refusal.what());
    }
    uint64_t records = 0;
    int64_t checked_at = 0;
    // Called after each record by one job, after each chunk by several: a chunk's bytes count
    // as the records they hold.
    const ProgressSink progress = [&records, &checked_at](const JobProgress& p) {
        if (++records % kSignalInterval == 0 || p.BytesTaken - checked_at >= kSignalBytes) {
            checked_at = p.BytesTaken;
            CheckSignals();
        }
    };
    job.Run(fields.Table, *format, header ? &fields.Names : nullptr, progress);
    RecordWarnings warnings = fields.Warnings;
    warnings.insert(warnings.end(), job.Warnings().begin(), job.Warnings().end());
    return py::make_tuple(job.Replacements(), warnings);
}

void Raise(PyObject* type, std::string_view text) {
    PyErr_SetString(type, std::string(text).c_str());
}

void TranslateErrors(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const py::error_already_set&) {
        throw;
    } catch (const py::builtin_exception&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const ArgumentRefused& e) {
        Raise(g_argument_error, e.what());
    } catch (const NamesRefused& e) {
        Raise(g_argument_error, e.what());
    } catch (const ListFileTooLarge& e) {
        Raise(g_argument_error, e.Path() + std::string(kFieldFileTooLarge));
    } catch (const FileError& e) {
        Raise(g_error, e.Path() + ": " + FileErrorText(e));
    } catch (const ConversionFailure& e) {
        Raise(g_error, e.what());
    } catch (const std::exception& e) {
        Raise(g_error, FailureText(e));
    }
}

}  // namespace
}  // namespace tessarin::python

PYBIND11_MODULE(_tessarin, m) {
    using namespace tessarin::python;
    m.doc() = "The conversion core of Tessarin; use the package tessarin.";
    g_error = PyErr_NewExceptionWithDoc("tessarin.Error", "A conversion or a read that failed.",
                                        PyExc_Exception, nullptr);
    const py::tuple bases = py::make_tuple(py::handle(g_error), py::handle(PyExc_ValueError));
    g_argument_error = PyErr_NewExceptionWithDoc(
        "tessarin.ArgumentError",
        "Arguments that cannot be followed: a bad option, field list or output.", bases.ptr(),
        nullptr);
    m.attr("Error") = py::handle(g_error);
    m.attr("ArgumentError") = py::handle(g_argument_error);
    py::register_exception_translator(&TranslateErrors);
    ArenaMappings::Install();
    m.def("read_rows", &ReadRows, py::arg("source"), py::arg("start"), py::arg("end"),
          py::arg("options"));
    m.def("convert", &Convert, py::arg("inputs"), py::arg("output"), py::arg("options"));
}
