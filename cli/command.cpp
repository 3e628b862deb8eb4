#include "command.h"

// tessarin-convert: the command-line twin of the Tessarin window. It drives the same conversion
// loop and shows failures as text on standard error, with an exit status.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "conversion_failure.h"
#include "conversion_job.h"
#include "errors.h"
#include "field_list.h"
#include "field_schema.h"
#include "file_error.h"
#include "file_replacement.h"
#include "input_file.h"
#include "line_file.h"
#include "messages.h"
#include "options.h"
#include "os_file.h"
#include "output_format.h"
#include "preview.h"
#include "progress.h"
#include "run_rules.h"
#include "settings_file.h"
#include "shown_text.h"

namespace tessarin::cli {
namespace {

// Before the number of the sequences that did not decode and were written as U+FFFD.
constexpr std::string_view kReplacedPrefix =
    "warning: sequences that do not decode, written as U+FFFD: ";

// A refusal before anything is written: the message is shown and the exit status is 2.
struct Refusal {
    std::string Message;
};

// Colours on a terminal unless the user opted out (https://no-color.org) or the terminal
// cannot show them.
bool Coloured(ColourMode mode, bool terminal) {
    if (mode != ColourMode::Automatic)
        return mode == ColourMode::Always;
    const char* no_color = std::getenv("NO_COLOR");
    const char* term = std::getenv("TERM");
    return terminal && !(no_color && *no_color) && !(term && std::string_view(term) == "dumb");
}

// An empty name is a name like any other, of no file; only "-" means standard input or output.
bool IsStandard(const std::string& path) {
    return path == "-";
}

class Conversion {
  public:
    Conversion(const Options& options, const StandardDescriptors& closed)
        : options_(options), closed_(closed) {}

    int Run() {
        characters_ = options_.Characters;
        records_ = options_.Records;
        // The settings file may say how its input is read.
        if (options_.Settings)
            ReadJob();
        job_.SetDecoding(characters_);
        job_.SetFraming(records_);
        job_.SetByteOrderMark(options_.Bom);
        job_.SetJobs(options_.Jobs);
        // Nothing else runs on this thread during a conversion: it converts too.
        job_.SetCallerConverts(true);
        AddInputs();
        if (!options_.Suggest) {
            CheckFields();
            // Before the output is touched: names a format cannot take refuse the run.
            format_ = options_.Format->Make(
                {options_.Rules, names_, names_source_.empty() ? "-f" : names_source_});
        }
        OpenOutput();
        if (options_.Suggest || options_.PreviewLines)
            return ShowPreview();
        Convert();
        return kExitSuccess;
    }

    bool WritesStandardOutput() const { return IsStandard(options_.Output); }
    // Under any name: /dev/stdout and /proc/self/fd/1 lead to the same open file as "-".
    bool ReachesStandardOutput() const {
        return WritesStandardOutput() || job_.OutputIsStandardOutput();
    }
    void EndProgressLine() {
        if (progress_)
            progress_->Finish(job_.BytesTaken(), false);
        progress_.reset();
        PrintWarnings();
    }

    // What the run found to tell, after the progress bar's last line; -q silences it.
    void PrintWarnings() {
        if (options_.Progress == ProgressMode::Hidden)
            return;
        const RecordWarnings& warnings = job_.Warnings();
        for (; warnings_printed_ < warnings.size(); ++warnings_printed_)
            PrintError(warnings[warnings_printed_]);
    }

  private:
    // The job the window would start with: its field lines and, unless INPUT is given, its
    // input.
    void ReadJob() {
        std::string path = *options_.Settings;
        if (path.empty()) {
            path = SettingsPathForReading();
            // Not there yet, it is still the window's: the name it would be written under.
            job_.ProtectPath(path, kSameSettingsFileMessage);
            job_.ProtectPath(PlannedSettingsPath(), kSameSettingsFileMessage);
        } else {
            // A settings file the user named must be there; the window's own may be missing.
            RequireFile(path);
            job_.ProtectPath(path, kSameSettingsFileMessage);
        }
        job_.Protect(IdentityOf(StatusOfPath(path)), kSameSettingsFileMessage);
        StartingJob job;
        try {
            job = ReadStartingJob(path, table_);
        } catch (const ListFileTooLarge& e) {
            throw Refusal{e.Path() + std::string(kSettingsFileTooLarge)};
        }
        settings_fields_ = std::move(job.Fields);
        names_ = std::move(job.FieldNames);
        names_source_ = path;
        ApplySavedChoices(job.Choices, path);
        if (options_.Inputs.empty()) {
            if (job.InputPath.empty())
                throw Refusal{std::string(kNoInputMessage)};
            input_path_ = std::move(job.InputPath);
        }
    }

    // The input's choices saved with it, each giving way to the option given on the command
    // line.
    void ApplySavedChoices(const InputChoices& saved, const std::string& path) {
        if (!options_.Characters.Set && !saved.Encoding.empty()) {
            try {
                characters_.Set = CharacterSet::Open(saved.Encoding);
            } catch (const CharacterSetRefused& e) {
                throw Refusal{path + ": " + e.what()};
            }
        }
        if (!options_.UnitsGiven)
            characters_.Unit = saved.Unit;
        const Framing& records = saved.Records;
        if (!options_.RecordsGiven) {
            records_.Format = records.Format;
            records_.RecordLength = records.RecordLength;
        }
        if (!options_.SkipFirstGiven)
            records_.SkipFirst = records.SkipFirst;
        if (!options_.SkipLastGiven)
            records_.SkipLast = records.SkipLast;
        // A saved Ctrl-Z rule is the lines'; records given here have none.
        if (!options_.CtrlZGiven)
            records_.CtrlZIsData = records_.Lines() && records.CtrlZIsData;
        else if (const std::optional<std::string> refusal =
                     RecordOptionsRefusal(false, false, true, records_))
            throw UsageError(*refusal);
        if (const std::optional<std::string> refusal = BomRefusal(options_.Bom, characters_))
            throw UsageError(*refusal);
    }

    // Every input is opened, in order, before the output is touched: a missing one fails the
    // run while an existing OUTPUT is still as it was.
    void AddInputs() {
        if (!input_path_.empty()) {
            job_.AddInput(input_path_);
        } else if (options_.Inputs.empty()) {
            job_.AddStandardInput(closed_.InputClosed);
        }
        for (const std::string& input : options_.Inputs) {
            if (IsStandard(input))
                job_.AddStandardInput(closed_.InputClosed);
            else
                job_.AddInput(input);
        }
    }

    void CheckFields() {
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
                const std::optional<FileStatus> in = StatusOfDescriptor(STDIN_FILENO);
                if (IsRegular(in))
                    job_.Protect(IdentityOf(in), kSameFieldFileMessage);
                names_source_ = kStandardInputName;
                ReadListDescriptor(STDIN_FILENO, kStandardInputName, take);
            } else {
                const std::optional<FileIdentity> identity = IdentityOf(StatusOfPath(path));
                job_.Protect(identity, kSameFieldFileMessage);
                RefuseFieldFileThatIsStandardInput(identity);
                names_source_ = path;
                ReadListFile(path, take);
            }
        } catch (const ListFileTooLarge& e) {
            throw Refusal{e.Path() + std::string(kFieldFileTooLarge)};
        }
        FieldListResult result = reader.Finish();
        if (reader.EndsLookExclusive() && options_.Progress != ProgressMode::Hidden)
            PrintError(names_source_ + std::string(kEndsLookExclusive));
        return result;
    }

    // /dev/stdin, say, as the field file while the input is read from standard input: refused
    // as "-F -" is, rather than read first as fields, then as data.
    void RefuseFieldFileThatIsStandardInput(const std::optional<FileIdentity>& field_file) const {
        if (field_file && job_.ReadsStandardInput() &&
            IdentityOf(StatusOfDescriptor(STDIN_FILENO)) == field_file)
            throw UsageError(std::string(kFieldFileIsStandardInputMessage));
    }

    void OpenOutput() {
        try {
            if (WritesStandardOutput())
                job_.OpenStandardOutput(closed_.OutputClosed);
            else
                job_.OpenOutput(options_.Output);
        } catch (const SameFileRefusal& refusal) {
            throw Refusal{refusal.what()};
        }
    }

    // A terminal is known by the descriptor written, whatever name reached it (/dev/tty,
    // /dev/pts/N, a redirection): the bar would be drawn among the output's lines.
    bool WritesTerminal() { return ::isatty(job_.Output().Descriptor()) == 1; }

    bool ShowsProgress(bool regular_inputs) {
        if (options_.Progress != ProgressMode::Automatic)
            return options_.Progress == ProgressMode::Shown;
        return regular_inputs && ::isatty(STDERR_FILENO) && !WritesTerminal();
    }

    void Convert() {
        const bool regular_inputs = job_.InputsRegular();
        ProgressSink sink;
        if (ShowsProgress(regular_inputs)) {
            progress_.emplace(regular_inputs ? job_.InputSize() : 0);
            // The bytes read, whatever the lines' ends: the count of the window's bar takes
            // every line end as two bytes.
            sink = [this](const JobProgress& done) { progress_->Update(done.BytesTaken); };
        }
        job_.Run(table_, *format_, options_.Header ? &names_ : nullptr, sink);
        if (progress_)
            progress_->Finish(job_.BytesTaken(), true);
        progress_.reset();
        PrintWarnings();
        if (job_.Replacements() != 0 && options_.Progress != ProgressMode::Hidden)
            PrintError(std::string(kReplacedPrefix) + std::to_string(job_.Replacements()));
    }

    // The input is looked at instead of converted; what is shown goes where the output would.
    int ShowPreview() {
        // The first input shows what the layout is.
        LineReader& in = job_.FirstInput();
        LineWriter& out = job_.Output();
        int status = kExitSuccess;
        std::vector<std::string> notes;
        if (options_.Suggest) {
            SuggestionText suggestion = SuggestFromInput(in, characters_, records_);
            for (const std::string& note : suggestion.Notes) PrintError(note);
            status = suggestion.Empty ? kExitFileError : kExitSuccess;
            std::memcpy(out.Reserve(suggestion.Out.size()), suggestion.Out.data(),
                        suggestion.Out.size());
            out.Commit(suggestion.Out.size());
        } else {
            const bool terminal = WritesTerminal();
            const PreviewLook look{terminal, Coloured(options_.Colour, terminal),
                                   TerminalCharset()};
            notes = WritePreview(in, table_, *format_, options_.Header ? &names_ : nullptr,
                                 *options_.PreviewLines, look, out, characters_, records_);
        }
        if (status == kExitSuccess)
            job_.Commit();
        // After the preview, which a terminal shows first.
        for (const std::string& note : notes) PrintError(note);
        return status;
    }

    const Options& options_;
    Decoding characters_;  // the options', or the settings file's where no option was given
    Framing records_;      // the same
    ConversionJob job_;
    FieldTable table_;
    std::vector<std::string> names_;   // the fields' names, for a header
    std::string names_source_;         // the field or settings file that gave them
    FieldListResult settings_fields_;  // from the settings file, whose fields are in table_
    std::string input_path_;           // from the settings file
    std::unique_ptr<OutputFormat> format_;
    const StandardDescriptors closed_;
    std::optional<ProgressDisplay> progress_;
    size_t warnings_printed_ = 0;
};

}  // namespace

int Run(const std::vector<std::string>& args, const StandardDescriptors& closed) {
    Options options;
    try {
        options = ParseOptions(args);
    } catch (const UsageError& e) {
        PrintError(e.what());
        PrintHelpHint();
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
        std::fputs(VersionText().c_str(), stdout);
        return std::fflush(stdout) == 0 ? kExitSuccess : kExitFileError;
    }

    Conversion conversion(options, closed);
    try {
        return conversion.Run();
    } catch (const Refusal& refusal) {
        PrintError(refusal.Message);
        return kExitRefused;
    } catch (const UsageError& e) {
        PrintError(e.what());
        PrintHelpHint();
        return kExitRefused;
    } catch (const NamesRefused& e) {
        PrintError(e.what());
        PrintHelpHint();
        return kExitRefused;
    } catch (const ConversionFailure& e) {
        conversion.EndProgressLine();
        PrintError(e.what());
        return kExitFileError;
    } catch (const FileError& e) {
        // A reader of standard output that went away (`| head`) wanted no more lines.
        if (e.Code() == error_code::kIoErrorBrokenPipe && conversion.ReachesStandardOutput())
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

}  // namespace tessarin::cli
