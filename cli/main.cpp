// tessarin-convert: the command-line twin of the Tessarin window. It drives the same conversion
// loop and shows failures as text on standard error, with an exit status.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "column_convert.h"
#include "field_list.h"
#include "field_schema.h"
#include "file_error.h"
#include "file_replacement.h"
#include "line_file.h"
#include "messages.h"
#include "options.h"
#include "os_file.h"
#include "preview.h"
#include "progress.h"
#include "settings_file.h"
#include "shown_text.h"

namespace tessarin::cli {
namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitFileError = 1;
constexpr int kExitRefused = 2;

constexpr const char* kStandardInputName = "standard input";
constexpr const char* kStandardOutputName = "standard output";

// Said after the name of a field file or settings file past kMaxListFileBytes.
constexpr std::string_view kFieldFileTooLarge = ": too large for a field list (over 64 MiB)";
constexpr std::string_view kSettingsFileTooLarge = ": too large for a settings file (over 64 MiB)";
static_assert(kMaxListFileBytes == int64_t{64} << 20, "the texts above name the limit");
constexpr std::string_view kUnknownFailure = "unexpected failure";
constexpr std::string_view kNotEnoughMemory = "not enough memory";

// A signal that ends the program removes a temporary output that has a name already. The
// handler does only what is safe there: unlink and raise.
void RemoveTemporaryAndDie(int signal) {
    RemovePendingTemporaryFile();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void RemoveTemporaryOnSignals() {
    struct sigaction action = {};
    action.sa_handler = RemoveTemporaryAndDie;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        ::sigaction(signal, &action, nullptr);
}

// A refusal before anything is written: the message is shown and the exit status is 2.
struct Refusal {
    std::string Message;
};

// Every message of the program reaches standard error here.
void PrintError(std::string_view text) {
    const std::string line =
        std::string(kProgramName) + ": " + ShownMessage(text, TerminalCharset()) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

// An empty name is a name like any other, of no file; only "-" means standard input or output.
bool IsStandard(const std::string& path) {
    return path == "-";
}

// An input opened before the output is touched: a file's descriptor, or standard input.
struct OpenInput {
    std::string Name;
    FileDescriptor Owned;  // closed when done; not open for standard input
    int Descriptor = -1;
};

class Conversion {
  public:
    Conversion(const Options& options, const StandardDescriptors& closed)
        : options_(options), closed_(closed) {}

    int Run() {
        if (options_.Settings)
            ReadJob();
        OpenInputs();
        const FieldTable& table = options_.Suggest ? table_ : CheckFields();
        RefuseSameFile();
        OpenOutput();
        if (options_.Suggest || options_.PreviewLines)
            return ShowPreview(table);
        Convert(table);
        return kExitSuccess;
    }

    bool WritesStandardOutput() const { return IsStandard(options_.Output); }
    void EndProgressLine() {
        if (progress_)
            progress_->Finish(count_, false);
        progress_.reset();
    }

  private:
    // The job the window would start with: its field lines and, unless INPUT is given, its
    // input.
    void ReadJob() {
        std::string path = *options_.Settings;
        if (path.empty()) {
            path = SettingsPathForReading();
        } else if (!FileExists(path)) {
            // A settings file the user named must be there; the window's own may be missing.
            errno = ENOENT;
            ThrowSystemError(path);
        }
        settings_file_ = IdentityOfPath(path);
        StartingJob job;
        try {
            job = ReadStartingJob(path, table_);
        } catch (const ListFileTooLarge& e) {
            throw Refusal{e.Path() + std::string(kSettingsFileTooLarge)};
        }
        settings_fields_ = std::move(job.Fields);
        names_ = std::move(job.FieldNames);
        if (options_.Inputs.empty()) {
            if (job.InputPath.empty())
                throw Refusal{std::string(kNoInputMessage)};
            input_path_ = std::move(job.InputPath);
        }
    }

    // Every input is opened, in order, before the output is touched: a missing one fails the
    // run while an existing OUTPUT is still as it was.
    void OpenInputs() {
        if (!input_path_.empty()) {
            OpenFile(input_path_);
        } else if (options_.Inputs.empty()) {
            OpenStandardInput();
        }
        for (const std::string& input : options_.Inputs) {
            if (IsStandard(input))
                OpenStandardInput();
            else
                OpenFile(input);
        }
    }

    void OpenFile(const std::string& path) {
        OpenInput input{path, OpenForReadingLocked(path)};
        input.Descriptor = input.Owned.Get();
        inputs_.push_back(std::move(input));
    }

    void OpenStandardInput() {
        // What the program found closed reads as closed, not as the empty /dev/null.
        if (closed_.InputClosed)
            throw FileError(error_code::kIoErrorInvalidHandle, kStandardInputName, EBADF);
        // A regular file behind standard input is shared like any other input; once is enough
        // when it is named twice.
        if (!standard_input_locked_ && IsRegularDescriptor(STDIN_FILENO))
            LockDescriptor(STDIN_FILENO, LockKind::Shared, kStandardInputName);
        standard_input_locked_ = true;
        inputs_.push_back({kStandardInputName, FileDescriptor(), STDIN_FILENO});
    }

    const FieldTable& CheckFields() {
        FieldListResult message;
        if (options_.Settings) {
            message = std::move(settings_fields_);
        } else if (options_.FieldList) {
            FieldListValidator validator(table_, &names_);
            for (const std::string& line : SplitFieldList(*options_.FieldList)) {
                if (!validator.Take(line))
                    break;
            }
            message = validator.Finish();
        } else {
            message = ReadFieldFile(*options_.FieldFile);
        }
        if (message.Kind != FieldListOutcome::Fields)
            throw Refusal{message.Text};
        if (table_.FieldCount == 0)
            throw Refusal{std::string(kNoFieldsMessage)};
        return table_;
    }

    // Each line is examined as it is read, so a file of millions of lines is never held whole;
    // reading ends at the first problem.
    FieldListResult ReadFieldFile(const std::string& path) {
        FieldFileReader reader(table_, names_, options_.Base);
        const auto take = [&reader](std::string_view line) { return reader.Take(line); };
        try {
            if (IsStandard(path)) {
                if (closed_.InputClosed)
                    throw FileError(error_code::kIoErrorInvalidHandle, kStandardInputName, EBADF);
                if (IsRegularDescriptor(STDIN_FILENO))
                    field_file_ = IdentityOfDescriptor(STDIN_FILENO);
                ReadListDescriptor(STDIN_FILENO, kStandardInputName, take);
            } else {
                field_file_ = IdentityOfPath(path);
                ReadListFile(path, take);
            }
        } catch (const ListFileTooLarge& e) {
            throw Refusal{e.Path() + std::string(kFieldFileTooLarge)};
        }
        return reader.Finish();
    }

    std::optional<FileIdentity> OutputIdentity() const {
        if (!WritesStandardOutput())
            return IdentityOfPath(options_.Output);
        if (IsRegularDescriptor(STDOUT_FILENO))
            return IdentityOfDescriptor(STDOUT_FILENO);
        return std::nullopt;
    }

    // Writing over an input (or over the field or settings file) would destroy what is read.
    void RefuseSameFile() {
        const std::optional<FileIdentity> output = OutputIdentity();
        if (!output)
            return;
        for (const OpenInput& input : inputs_) {
            if (IdentityOfDescriptor(input.Descriptor) == output)
                throw Refusal{std::string(kSameFileMessage)};
        }
        if (field_file_ == output)
            throw Refusal{std::string(kSameFieldFileMessage)};
        if (settings_file_ == output)
            throw Refusal{std::string(kSameSettingsFileMessage)};
    }

    void OpenOutput() {
        const std::string& path = options_.Output;
        if (WritesStandardOutput()) {
            if (closed_.OutputClosed)
                throw FileError(error_code::kIoErrorInvalidHandle, kStandardOutputName, EBADF);
            out_.BorrowDescriptor(STDOUT_FILENO, kStandardOutputName);
            if (IsRegularDescriptor(STDOUT_FILENO))
                LockDescriptor(STDOUT_FILENO, LockKind::Exclusive, kStandardOutputName);
            return;
        }
        // An existing OUTPUT is left as it was until the conversion has succeeded.
        replacement_.emplace(path, ReplacementPolicy::Output);
        out_.BorrowDescriptor(replacement_->Descriptor(), path);
    }

    // A terminal is known by the descriptor written, whatever name reached it (/dev/tty,
    // /dev/pts/N, a redirection): the bar would be drawn among the output's lines.
    bool WritesTerminal() const { return ::isatty(out_.Descriptor()) == 1; }

    bool ShowsProgress(bool regular_inputs) const {
        if (options_.Progress != ProgressMode::Automatic)
            return options_.Progress == ProgressMode::Shown;
        return regular_inputs && ::isatty(STDERR_FILENO) && !WritesTerminal();
    }

    void Convert(const FieldTable& table) {
        bool regular_inputs = true;
        int64_t size = 0;
        for (const OpenInput& input : inputs_) {
            if (IsRegularDescriptor(input.Descriptor))
                size += DescriptorSize(input.Descriptor, input.Name);
            else
                regular_inputs = false;
        }
        ProgressCallback callback;
        int64_t done = 0;  // the bytes of the inputs before this one
        if (ShowsProgress(regular_inputs)) {
            progress_.emplace(regular_inputs ? size : 0);
            // The bytes read, whatever the lines' ends: the count of the window's bar takes
            // every line end as two bytes.
            callback = [this, &done](int64_t) {
                count_ = done + in_.BytesTaken();
                progress_->Update(count_);
            };
        }
        if (options_.Header) {
            std::string header;
            AppendHeaderLine(names_, options_.Rules, header);
            header += LineEndText(options_.Rules.Eol);
            char* room = out_.Reserve(header.size());
            std::memcpy(room, header.data(), header.size());
            out_.Commit(header.size());
        }
        for (OpenInput& input : inputs_) {
            in_.BorrowDescriptor(input.Descriptor, input.Name);
            ConvertLines(in_, out_, table, options_.Rules, callback);
            done += in_.BytesTaken();
            count_ = done;
            in_.Close();
            input.Owned.Close(input.Name);
        }
        out_.Flush();
        out_.Close();
        if (replacement_)
            replacement_->Commit();
        if (progress_)
            progress_->Finish(count_, true);
        progress_.reset();
    }

    // The input is looked at instead of converted; what is shown goes where the output would.
    int ShowPreview(const FieldTable& table) {
        // The first input shows what the layout is.
        in_.BorrowDescriptor(inputs_.front().Descriptor, inputs_.front().Name);
        int status = kExitSuccess;
        if (options_.Suggest) {
            SuggestionText suggestion = SuggestFromInput(in_);
            for (const std::string& note : suggestion.Notes) PrintError(note);
            status = suggestion.Empty ? kExitFileError : kExitSuccess;
            std::memcpy(out_.Reserve(suggestion.Out.size()), suggestion.Out.data(),
                        suggestion.Out.size());
            out_.Commit(suggestion.Out.size());
        } else {
            const PreviewLook look{WritesTerminal(), TerminalCharset()};
            WritePreview(in_, table, options_.Rules.Delimiter, *options_.PreviewLines, look, out_);
        }
        in_.Close();
        out_.Close();
        if (replacement_ && status == kExitSuccess)
            replacement_->Commit();
        return status;
    }

    const Options& options_;
    std::vector<OpenInput> inputs_;
    bool standard_input_locked_ = false;
    LineReader in_;
    LineWriter out_;
    FieldTable table_;
    std::vector<std::string> names_;  // the fields' names, for a header
    std::optional<FileIdentity> field_file_;
    std::optional<FileIdentity> settings_file_;
    FieldListResult settings_fields_;  // from the settings file, whose fields are in table_
    std::string input_path_;           // from the settings file
    const StandardDescriptors closed_;
    std::optional<FileReplacement> replacement_;
    std::optional<ProgressDisplay> progress_;
    int64_t count_ = 0;
};

// The error box's text; where that is only a number, the system's words after it.
std::string FileErrorText(const FileError& e) {
    std::string text = ErrorBoxText(e.Message());
    if (e.Message().starts_with(kIoErrorPrefix) && e.SystemError() != 0)
        text += std::string(" (") + std::strerror(e.SystemError()) + ")";
    return text;
}

// What a person is told of a failure that is no file error: never the name of a C++ type.
std::string_view FailureText(const std::exception& e) {
    if (dynamic_cast<const std::bad_alloc*>(&e) || dynamic_cast<const std::length_error*>(&e))
        return kNotEnoughMemory;
    return kUnknownFailure;
}

int Main(const std::vector<std::string>& args, const StandardDescriptors& closed) {
    Options options;
    try {
        options = ParseOptions(args);
    } catch (const UsageError& e) {
        PrintError(e.what());
        std::fprintf(stderr, "Try '%s --help'.\n", kProgramName);
        return kExitRefused;
    } catch (const std::exception& e) {
        PrintError(FailureText(e));
        return kExitFileError;
    }
    if (options.Help) {
        std::fputs(HelpText().c_str(), stdout);
        return std::fflush(stdout) == 0 ? kExitSuccess : kExitFileError;
    }
    if (options.Version) {
        std::printf("%s %s\n", kProgramName, TESSARIN_VERSION);
        return std::fflush(stdout) == 0 ? kExitSuccess : kExitFileError;
    }

    Conversion conversion(options, closed);
    try {
        return conversion.Run();
    } catch (const Refusal& refusal) {
        PrintError(refusal.Message);
        return kExitRefused;
    } catch (const FileError& e) {
        // A reader of standard output that went away (`| head`) wanted no more lines.
        if (e.Code() == error_code::kIoErrorBrokenPipe && conversion.WritesStandardOutput())
            return kExitSuccess;
        conversion.EndProgressLine();
        PrintError(e.Path() + ": " + FileErrorText(e));
        return kExitFileError;
    } catch (const std::exception& e) {
        // Caught here, not left to terminate, so that the conversion's destructor removes the
        // temporary output (memory that ran out, say).
        conversion.EndProgressLine();
        PrintError(FailureText(e));
        return kExitFileError;
    } catch (...) {
        conversion.EndProgressLine();
        PrintError(kUnknownFailure);
        return kExitFileError;
    }
}

}  // namespace
}  // namespace tessarin::cli

int main(int argc, char** argv) {
    // Before anything is opened: a closed standard descriptor would be taken by our own file,
    // and messages or progress would land in it.
    const tessarin::StandardDescriptors closed = tessarin::OpenClosedStandardDescriptors();
    // A closed pipe is reported by write() as EPIPE and handled there, not by a signal.
    std::signal(SIGPIPE, SIG_IGN);
    // Past `ulimit -f` the write fails and is reported; the signal would kill us silently.
    tessarin::IgnoreFileSizeSignal();
    tessarin::cli::RemoveTemporaryOnSignals();
    return tessarin::cli::Main(std::vector<std::string>(argv + 1, argv + argc), closed);
}
