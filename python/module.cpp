// The Python module tessarin._tessarin: the conversion core's records as a table of Python strings,
// and the conversion itself, for tessarin/__init__.py to wrap. Every option is translated to the
// core's own rules and texts; nothing here cuts or decodes a record.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "character_set.h"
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

// The framing options of fixed-length and variable records.
void RefuseRecordOptions(const py::dict& options) {
    for (const char* name : {"record_length", "record_format"}) {
        if (Get<py::object>(options, name))
            throw ArgumentRefused(std::string(name) + " is not taken by this build");
    }
    for (const char* name : {"skip_first", "skip_last"}) {
        if (Get<int64_t>(options, name).value_or(0) != 0)
            throw ArgumentRefused(std::string(name) + " is not taken by this build");
    }
}

// How the records are framed: the character set's line rules, and what a Ctrl-Z is.
struct Framing {
    LineRules Rules;
    bool CtrlZData = false;
};

Framing ReadFraming(const py::dict& options, const Decoding& decoding) {
    RefuseRecordOptions(options);
    Framing framing;
    if (decoding.Set && decoding.Set->Ebcdic())
        framing.Rules = kEbcdicLineRules;
    framing.CtrlZData =
        ChooseOption<bool>(options, "ctrl_z", "ctrl_z", false, {{"end", false}, {"data", true}});
    if (framing.CtrlZData)
        framing.Rules.CtrlZEnds = false;
    return framing;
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

// The records whose first byte lies in [start, end) of the source (a path, or bytes), as rows of
// Python strings; end None for the source's end.
py::tuple ReadRows(const py::object& source, int64_t start, std::optional<int64_t> end,
                   const py::dict& options) {
    const Fields fields = ReadFields(options);
    const Decoding decoding = ReadDecoding(options);
    const Framing framing = ReadFraming(options, decoding);
    const bool trim = Get<bool>(options, "trim").value_or(false);
    if (start < 0 || (end && *end < start))
        throw ArgumentRefused(kRangeRefusedMessage);

    LineReader in;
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
    const bool whole = start == 0 && (!end || *end >= DescriptorSize(fd.Get(), name));
    if (!whole && !framing.CtrlZData && framing.Rules.CtrlZEnds)
        throw ArgumentRefused(kRangeNeedsCtrlZDataMessage);
    // From the byte before the range: the rest of the record it lies in is read past, so that the
    // first record given is the first to start inside the range.
    const int64_t from = start > 0 ? start - 1 : 0;
    if (from > 0 && ::lseek(fd.Get(), from, SEEK_SET) < 0)
        throw FileError(SystemErrorCode(errno, name), name, errno);
    in.AttachDescriptor(std::move(fd), name);
    in.SetLineRules(framing.Rules);
    if (start > 0) {
        in.SetKeptLength(0);
        in.ReadLine();
    }

    StringCells cells(static_cast<size_t>(fields.Table.FieldCount));
    {
        std::optional<RecordDecoder> decoder;
        if (decoding.Active())
            decoder.emplace(decoding, fields.Table);
        RecordSource records(in, ColumnsReached(fields.Table), decoder ? &*decoder : nullptr);
        ReadCells(records, fields.Table, trim, cells,
                  end ? *end - from : std::numeric_limits<int64_t>::max());
    }
    in.Close();
    return py::make_tuple(fields.Names, cells.Release());
}

// The conversion tessarin-convert runs with the same options, through the same job.
uint64_t Convert(const std::vector<std::string>& inputs, const std::string& output,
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
    const Framing framing = ReadFraming(options, decoding);
    if (framing.CtrlZData)
        throw ArgumentRefused("ctrl_z=\"data\" is only taken by the read functions");
    for (const std::string& input : inputs) {
        if (input == "-")
            job.AddStandardInput(false);
        else
            job.AddInput(input);
    }
    Fields fields = ReadFields(options);
    if (fields.FieldFile)
        job.Protect(IdentityOfPath(*fields.FieldFile), kSameFieldFileMessage);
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
    const ProgressSink progress = [&records](const JobProgress&) {
        if (++records % kSignalInterval == 0)
            CheckSignals();
    };
    job.Run(fields.Table, *format, header ? &fields.Names : nullptr, progress);
    return job.Replacements();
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
    } catch (const PieceError& e) {
        Raise(g_error, e.what());
    } catch (const DecodeError& e) {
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
    m.def("read_rows", &ReadRows, py::arg("source"), py::arg("start"), py::arg("end"),
          py::arg("options"));
    m.def("convert", &Convert, py::arg("inputs"), py::arg("output"), py::arg("options"));
}
