#include "Unit1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QPalette>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScreen>
#include <QShortcut>
#include <QSignalBlocker>
#include <QUrl>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <string_view>

#include "Preview.h"
#include "Splash.h"
#include "controls.h"
#include "conversion_job.h"
#include "desktop.h"
#include "field_schema.h"
#include "file_error.h"
#include "line_file.h"
#include "output_format.h"
#include "path_parts.h"
#include "progress_steps.h"
#include "settings_file.h"
#include "ui_Unit1.h"

TForm1* Form1 = nullptr;

// The pictures are compiled into a static library; the linker keeps them only when asked for.
static void InitResources() {
    Q_INIT_RESOURCE(tessarin);
}

namespace {

constexpr int kFontPixelSize = 11;
constexpr int kStatusHeight = 26;

// Texts pass between the core and the widgets byte for byte.
QString Latin1(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// A path is shown as the system would name it to the user.
QString ShownPath(std::string_view path) {
    return QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
}

QString Utf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Said after "Conversion completed!" when sequences were written as U+FFFD.
constexpr std::string_view kReplacedPrefix = "Sequences that did not decode, written as U+FFFD: ";
// Said before a layout file's problem, after its name.
constexpr std::string_view kLayoutProblemSeparator = ": ";
constexpr std::string_view kLayoutTooLarge = ": too large for a field list (over 64 MiB)";
static_assert(tessarin::kMaxListFileBytes == int64_t{64} << 20, "the text above names the limit");

std::string Definition(int32_t start, int32_t end) {
    return start == end ? std::to_string(start) : std::to_string(start) + "-" + std::to_string(end);
}

// The field a definition line gives, when it gives exactly one.
std::optional<tessarin::TColumnField> FieldOfLine(const std::string& line) {
    tessarin::FieldTable table;
    tessarin::FieldListValidator validator(table);
    validator.Take(line);
    validator.Finish();
    if (table.FieldCount != 1)
        return std::nullopt;
    return table.Fields[1];
}

// The picture's background colour, that of its bottom-left pixel, is drawn transparent.
QIcon ButtonPicture() {
    QImage image =
        QImage(QStringLiteral(":/tessarin/convert.png")).convertToFormat(QImage::Format_ARGB32);
    if (image.isNull())
        return {};
    const QRgb background = image.pixel(0, image.height() - 1);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) == background)
                image.setPixel(x, y, qRgba(0, 0, 0, 0));
        }
    }
    return QIcon(QPixmap::fromImage(image));
}

// The one file a drag carries, as the file system names it; nothing for anything else.
std::optional<QByteArray> DroppedFile(const QMimeData* data) {
    if (!data || !data->hasUrls() || data->urls().size() != 1 ||
        !data->urls().front().isLocalFile())
        return std::nullopt;
    return QFile::encodeName(data->urls().front().toLocalFile());
}

// The busy cursor for the time of a conversion, put back however it ends.
class BusyCursor {
  public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace

// Each append asks for a check, which reads every row of the memo: checking once after the last
// append of a run keeps start-up linear in the lines, and shows what checking after each would,
// since nothing is drawn in between.
class TForm1::DeferredChecks {
  public:
    explicit DeferredChecks(TForm1& form) : form_(form) { form_.checks_deferred_ = true; }
    // Also when the run ends with an error: what was appended before it is checked.
    ~DeferredChecks() {
        form_.checks_deferred_ = false;
        if (form_.check_pending_) {
            form_.check_pending_ = false;
            form_.CheckFields();
        }
    }
    DeferredChecks(const DeferredChecks&) = delete;
    DeferredChecks& operator=(const DeferredChecks&) = delete;

  private:
    TForm1& form_;
};

template <typename Body>
void TForm1::Guarded(Body&& body) {
    try {
        body();
    } catch (const tessarin::FileError& error) {
        dialogs::ShowError(Latin1(tessarin::ErrorBoxText(error.Message())));
    } catch (const std::exception& error) {
        dialogs::ShowError(Latin1(tessarin::ErrorBoxText(error.what())));
    }
}

TForm1::TForm1(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::TForm1>()) {
    InitResources();
    ui->setupUi(this);

    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(kFontPixelSize);
    setFont(font);
    setWindowIcon(QIcon(QStringLiteral(":/tessarin/tessarin.png")));

    ui->BitBtn2->setIcon(ButtonPicture());
    ui->Label1->adjustSize();
    // Fitted to its text from the start: the layout's width cuts off its own placeholder.
    ui->MessageDisplay->adjustSize();
    // This face is wider than the one the layout was drawn for: a radio button's text would be
    // cut off inside the frame, so the button grows to its text while the frame has room.
    for (QRadioButton* button : {ui->TDT, ui->CDT}) {
        const int room = ui->GroupBox1->width() - button->x() - 2;
        const int wanted = std::min(button->sizeHint().width(), room);
        if (wanted > button->width())
            button->resize(wanted, button->height());
    }
    // The bar covers the panel's face while it is shown: a click on it is not the panel's.
    ui->ProgressBar->setAttribute(Qt::WA_NoMousePropagation);

    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect placed = geometry();
        placed.moveCenter(screen->availableGeometry().center());
        move(placed.topLeft());
    }
    // The border stays sizeable, but smaller than the layout the controls would be covered.
    setMinimumSize(size());
    setAcceptDrops(true);
    ui->MyFields->setToolTip(QStringLiteral(
        "One field per line: 1-5, or 11 for one column. Press F5, or choose Preview\u2026 in "
        "the context menu, to see what each field cuts from the input."));
    auto* preview = new QShortcut(QKeySequence(Qt::Key_F5), this);
    connect(preview, &QShortcut::activated, this, &TForm1::ShowPreview);

    // FormCreate reads the memo's rows, which must be those of its final width.
    ui->MyFields->LayOutAtCurrentWidth();

    emit created();
}

TForm1::~TForm1() = default;

void TForm1::FormCreate() {
    Guarded([this] {
        last_application_state_ = QGuiApplication::applicationState();
        connect(qApp, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) {
                    const bool activated = state == Qt::ApplicationActive &&
                                           last_application_state_ != Qt::ApplicationActive;
                    last_application_state_ = state;
                    // Posted, so the box waits for the next message loop instead of
                    // interrupting whatever runs now.
                    if (activated)
                        QMetaObject::invokeMethod(this, &TForm1::ShowSplash, Qt::QueuedConnection);
                });
        {
            const QSignalBlocker quiet(ui->MyFields);
            ui->MyFields->clear();
        }
        InputPath.clear();
        ui->MyStatus->setText(QString());
        ui->ProgressBar->hide();
        LoadSettings();
        CheckFields();
        // A list that gives no field got the defaults at an earlier start already.
        if (table_.FieldCount == 0 && !tessarin::EndsWithDefaultFieldLines(ui->MyFields->Lines()))
            AppendFieldLines(tessarin::kDefaultFieldLines);
    });
}

void TForm1::LoadSettings() {
    const std::string path = tessarin::SettingsPathForReading();
    tessarin::SettingsReaderActions actions;
    actions.AdoptInput = [this](const std::string& input) { SetInputFile(input); };
    actions.AppendFieldLine = [this](const std::string& line) { ui->MyFields->AppendLine(line); };
    actions.Choices = &current_choices_.Input;
    const DeferredChecks batch(*this);
    try {
        // A FIFO or a device would hold the window up before it appears.
        tessarin::ReadSettings(path, actions, tessarin::SettingsSource::RegularFileOnly,
                               dialogs::Files());
        ShowChoices();
    } catch (const tessarin::ListFileTooLarge& error) {
        // Refused before any line was taken: the window starts as without a settings file.
        keep_settings_file_ = true;
        dialogs::ShowError(Latin1(tessarin::kSettingsTooLargePrefix) + ShownPath(error.Path()));
    }
}

void TForm1::AppendFieldLines(const std::vector<std::string>& lines) {
    const DeferredChecks batch(*this);
    for (const std::string& line : lines) ui->MyFields->AppendLine(line);
}

void TForm1::SaveState() {
    Guarded([this] {
        if (keep_settings_file_)
            return;
        tessarin::WriteSettings(tessarin::SettingsPathForWriting(), InputPath,
                                ui->MyFields->Lines(), dialogs::Files(), {},
                                current_choices_.Input);
    });
}

void TForm1::closeEvent(QCloseEvent* event) {
    // The program ends even when the settings could not be written: the error box has said so.
    emit closing();
    if (preview_form_)
        preview_form_->close();
    event->accept();
}

void TForm1::keyPressEvent(QKeyEvent* event) {
    // Enter presses the focused button, as Space does; a push button outside a dialog lets it
    // through to here.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (auto* button = qobject_cast<QPushButton*>(QApplication::focusWidget());
            button && isAncestorOf(button) && button->isEnabled()) {
            button->click();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    if (DroppedFile(event->mimeData()))
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
    Guarded([&] {
        const std::optional<QByteArray> dropped = DroppedFile(event->mimeData());
        if (!dropped)
            return;
        event->acceptProposedAction();
        SetInputFile(dropped->toStdString());
    });
}

void TForm1::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    ui->MyStatus->setGeometry(0, height() - kStatusHeight, width(), kStatusHeight);
}

void TForm1::SetInputFile(const std::string& Path) {
    InputPath = Path;
    ui->InputFileName->setText(ShownPath(tessarin::NamePart(InputPath)));
    if (preview_form_)
        preview_form_->ShowInput(InputPath);
}

void TForm1::ChooseInput() {
    Guarded([this] {
        const std::optional<QByteArray> chosen = OpenDialog.Execute(this);
        if (chosen)
            SetInputFile(chosen->toStdString());
    });
}

void TForm1::CheckFields() {
    if (checks_deferred_) {
        check_pending_ = true;
        return;
    }
    Guarded([this] {
        fields_ = tessarin::ValidateFieldList(ui->MyFields->Lines(), table_);
        const tessarin::FieldListResult& message = fields_;
        QPalette palette = ui->MessageDisplay->palette();
        palette.setColor(QPalette::WindowText, QColor(message.Colour().Red, message.Colour().Green,
                                                      message.Colour().Blue));
        ui->MessageDisplay->setPalette(palette);
        ui->MessageDisplay->setText(Latin1(message.Text));
        ui->MessageDisplay->adjustSize();
        if (preview_form_) {
            preview_form_->ShowFields(fields_, table_);
            preview_form_->ShowNamesSource(NamesSourceText());
        }
    });
}

void TForm1::DoConvert() {
    Guarded([this] {
        ui->MyStatus->setText(QString());
        if (!tessarin::IsConvertibleInput(InputPath)) {
            dialogs::ShowMessage(Latin1(tessarin::kNoInputMessage));
            return;
        }
        if (table_.FieldCount <= 0) {
            dialogs::ShowMessage(Latin1(tessarin::kNoFieldsMessage));
            return;
        }
        // The preview's choices, refused as the command line refuses them, before any dialog.
        if (const std::optional<std::string> problem = ChoicesProblem(current_choices_)) {
            dialogs::ShowMessage(Utf8(*problem));
            return;
        }
        const char delimiter =
            ui->TDT->isChecked() ? tessarin::kTabDelimiter : tessarin::kCommaDelimiter;
        std::unique_ptr<tessarin::OutputFormat> format;
        std::vector<std::string> names;
        if (current_choices_.AtDefaults()) {
            format = tessarin::DelimitedFormat({.Delimiter = delimiter});
        } else {
            std::string source;
            names = FieldNames(source);
            try {
                format = current_choices_.Format->Make(
                    {RulesOf(current_choices_, delimiter), names, source});
            } catch (const tessarin::NamesRefused& refused) {
                dialogs::ShowMessage(Utf8(refused.what()));
                return;
            }
        }
        const tessarin::Decoding decoding = DecodingOf(current_choices_);

        const std::optional<QByteArray> chosen = SaveDialog.Execute(this);
        if (!chosen)
            return;
        OutputPath = chosen->toStdString();

        tessarin::ConversionJob job(dialogs::Files());
        job.SetDecoding(decoding);
        job.SetFraming(current_choices_.Input.Records);
        job.SetByteOrderMark(current_choices_.Bom);
        // Refused, not waited on, should the input have become a FIFO since the check.
        job.AddInput(InputPath, true);
        // The settings are written at close, over whatever was converted into them.
        job.ProtectPath(tessarin::SettingsPathForReading(), tessarin::kSameSettingsFileMessage);
        job.ProtectPath(tessarin::PlannedSettingsPath(), tessarin::kSameSettingsFileMessage);
        try {
            // Checked and held, not emptied: an existing output stays as it was until the
            // conversion has succeeded.
            job.OpenOutput(OutputPath);
        } catch (const tessarin::SameFileRefusal& refusal) {
            dialogs::ShowMessage(Latin1(refusal.what()));
            return;
        }
        const tessarin::ProgressScale scale = tessarin::ProgressScale::ForSize(job.InputSize());

        QProgressBar* bar = ui->ProgressBar;
        bar->setValue(0);
        bar->setMaximum(scale.Maximum);
        bar->setVisible(true);
        bar->repaint();

        // The bar is handed a new position only when its drawn length would change, so that
        // millions of lines do not cost millions of widget updates, nor a division each.
        tessarin::ProgressSteps steps(scale, bar->width());
        int64_t reached = 0;
        const auto progress = [&](const tessarin::JobProgress& done) {
            reached = done.Counted;
            if (steps.Changes(reached))
                bar->setValue(steps.Take(reached));
        };
        // Events wait until the conversion is over, as they always have: only the cursor says so.
        std::optional<BusyCursor> busy(std::in_place);
        try {
            job.Run(table_, *format, current_choices_.Header ? &names : nullptr, progress);
        } catch (...) {
            // The bar stays where the conversion got to.
            bar->setValue(scale.Position(reached));
            throw;
        }
        bar->setValue(scale.Position(reached));
        busy.reset();

        bar->setValue(0);
        dialogs::ShowMessage(Latin1(tessarin::kCompletedMessage));
        // Every warning of the run in one box, after the run's own notice.
        std::string warnings;
        for (const std::string& warning : job.Warnings())
            warnings += (warnings.empty() ? "" : "\n") + warning;
        if (job.Replacements() != 0)
            warnings += (warnings.empty() ? "" : "\n") + std::string(kReplacedPrefix) +
                        std::to_string(job.Replacements());
        if (!warnings.empty())
            dialogs::ShowMessage(Utf8(warnings));
        bar->hide();
        ui->MyStatus->setText(Latin1(tessarin::kOutputCreatedPrefix) +
                              ShownPath(tessarin::NamePart(OutputPath)));
    });
}

void TForm1::ShowOutputFolder() {
    Guarded([this] {
        if (!tessarin::OutputExists(OutputPath))
            return;
        desktop::OpenUrl(QUrl::fromLocalFile(ShownPath(tessarin::FolderPart(OutputPath))));
    });
}

void TForm1::ShowSplash() {
    Guarded([] {
        if (SplashForm == nullptr)
            return;
        // An open box that a window manager has iconified would leave the window blocked with
        // nothing to click: it is brought back instead.
        if (SplashForm->isVisible()) {
            SplashForm->setWindowState(SplashForm->windowState() & ~Qt::WindowMinimized);
            SplashForm->raise();
            SplashForm->activateWindow();
            return;
        }
        SplashForm->exec();
    });
}

void TForm1::ShowPreview() {
    Guarded([this] {
        if (!preview_form_) {
            preview_form_ = new TPreviewForm(this);
            connect(preview_form_, &TPreviewForm::fieldAdded, this, &TForm1::AddFieldLine);
            connect(preview_form_, &TPreviewForm::fieldsSuggested, this,
                    &TForm1::ReplaceFieldLines);
            connect(preview_form_, &TPreviewForm::layoutRequested, this, &TForm1::LoadLayout);
            connect(preview_form_, &TPreviewForm::splitRequested, this, &TForm1::SplitFieldAt);
            connect(preview_form_, &TPreviewForm::choicesChanged, this, &TForm1::TakeChoices);
            connect(ui->TDT, &QRadioButton::toggled, preview_form_, [this](bool tab) {
                preview_form_->SetMainDelimiter(tab ? tessarin::kTabDelimiter
                                                    : tessarin::kCommaDelimiter);
            });
            preview_form_->SetMainDelimiter(ui->TDT->isChecked() ? tessarin::kTabDelimiter
                                                                 : tessarin::kCommaDelimiter);
            preview_form_->SetChoices(current_choices_);
            preview_form_->ShowNamesSource(NamesSourceText());
            preview_form_->ShowInput(InputPath);
            preview_form_->ShowFields(fields_, table_);
            // Beside the main window, on the same screen where there is room.
            QPoint beside = frameGeometry().topRight() + QPoint(8, 0);
            if (QScreen* shown_on = screen()) {
                const QRect room = shown_on->availableGeometry();
                if (beside.x() + preview_form_->width() > room.right())
                    beside.setX(std::max(room.left(), room.right() - preview_form_->width()));
            }
            preview_form_->move(beside);
        } else {
            preview_form_->ShowInput(InputPath);
        }
        preview_form_->show();
        preview_form_->raise();
        preview_form_->activateWindow();
    });
}

void TForm1::AddFieldLine(const QString& line) {
    const std::string added = line.toLatin1().toStdString();
    // In column order: before the first line whose field starts further right.
    std::vector<std::string> lines = ui->MyFields->Lines();
    const std::optional<tessarin::TColumnField> field = FieldOfLine(added);
    if (field) {
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::optional<tessarin::TColumnField> there = FieldOfLine(lines[i]);
            if (there && there->Start > field->Start) {
                lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(i), added);
                ui->MyFields->ReplaceLines(lines);
                return;
            }
        }
    }
    ui->MyFields->AppendLine(added);
}

void TForm1::ReplaceFieldLines(const QStringList& lines) {
    std::vector<std::string> bytes;
    for (const QString& line : lines) bytes.push_back(line.toLatin1().toStdString());
    ui->MyFields->ReplaceLines(bytes);
}

void TForm1::SplitFieldAt(int column) {
    std::vector<std::string> lines = ui->MyFields->Lines();
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::optional<tessarin::TColumnField> field = FieldOfLine(lines[i]);
        if (!field)
            continue;
        const int32_t end = field->Start + field->Width - 1;
        if (field->Start < column && column <= end) {
            lines[i] = Definition(field->Start, column - 1);
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                         Definition(column, end));
            ui->MyFields->ReplaceLines(lines);
            return;
        }
    }
}

void TForm1::LoadLayout() {
    Guarded([this] {
        const std::optional<QByteArray> chosen = layout_dialog_.Execute(this);
        if (!chosen)
            return;
        const std::string path = chosen->toStdString();
        tessarin::FieldTable table;
        std::vector<std::string> names;
        tessarin::FieldFileReader reader(table, names, tessarin::SchemaBase::Detected);
        try {
            tessarin::ReadListFile(path,
                                   [&reader](std::string_view line) { return reader.Take(line); });
        } catch (const tessarin::ListFileTooLarge& error) {
            dialogs::ShowMessage(ShownPath(error.Path()) + Latin1(kLayoutTooLarge));
            return;
        }
        const tessarin::FieldListResult result = reader.Finish();
        const std::string name(tessarin::NamePart(path));
        if (result.Kind != tessarin::FieldListOutcome::Fields || table.FieldCount == 0) {
            dialogs::ShowMessage(
                ShownPath(name) + Latin1(kLayoutProblemSeparator) +
                Latin1(table.FieldCount == 0 && result.Kind == tessarin::FieldListOutcome::Fields
                           ? tessarin::kNoFieldsMessage
                           : std::string_view(result.Text)));
            return;
        }
        std::vector<std::string> lines;
        if (reader.IsSchema()) {
            for (int32_t i = 1; i <= table.FieldCount; ++i)
                lines.push_back(Definition(table.Fields[i].Start,
                                           table.Fields[i].Start + table.Fields[i].Width - 1));
            schema_ = LoadedSchema{lines, names, path};
        } else {
            lines = names;
            schema_.reset();
        }
        ui->MyFields->ReplaceLines(lines);
        if (preview_form_)
            preview_form_->ShowNamesSource(NamesSourceText());
    });
}

std::vector<std::string> TForm1::FieldNames(std::string& source) {
    const std::vector<std::string> lines = ui->MyFields->Lines();
    if (schema_ && lines == schema_->Lines) {
        source = schema_->Path;
        return schema_->Names;
    }
    tessarin::FieldTable table;
    std::vector<std::string> names;
    tessarin::FieldListValidator validator(table, &names);
    for (const std::string& line : lines) {
        if (!validator.Take(line))
            break;
    }
    validator.Finish();
    source = "the field list";
    return names;
}

QString TForm1::NamesSourceText() {
    if (!current_choices_.Header && current_choices_.Format->Delimited)
        return {};
    if (schema_ && ui->MyFields->Lines() == schema_->Lines)
        return QStringLiteral("Names of the fields from ") +
               ShownPath(tessarin::NamePart(schema_->Path));
    return QStringLiteral("Names of the fields: their definitions as written");
}

void TForm1::TakeChoices() {
    if (!preview_form_)
        return;
    current_choices_ = preview_form_->Choices();
    ShowChoices();
}

void TForm1::ShowChoices() {
    const std::string summary = ChoicesSummary(current_choices_);
    ui->ChoicesDisplay->setText(Utf8(summary));
    ui->ChoicesDisplay->setToolTip(Utf8(ChoicesDetails(current_choices_)));
    ui->ChoicesDisplay->adjustSize();
    ui->ChoicesDisplay->setVisible(!summary.empty());
    if (preview_form_)
        preview_form_->ShowNamesSource(NamesSourceText());
}
