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
#include "file_error.h"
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
    const DeferredChecks batch(*this);
    try {
        // A FIFO or a device would hold the window up before it appears.
        tessarin::ReadSettings(path, actions, tessarin::SettingsSource::RegularFileOnly,
                               dialogs::Files());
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
                                ui->MyFields->Lines(), dialogs::Files());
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
        if (preview_form_)
            preview_form_->ShowFields(fields_, table_);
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
        const std::optional<QByteArray> chosen = SaveDialog.Execute(this);
        if (!chosen)
            return;
        OutputPath = chosen->toStdString();

        tessarin::ConversionJob job(dialogs::Files());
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

        const auto format = tessarin::DelimitedFormat(
            {.Delimiter =
                 ui->TDT->isChecked() ? tessarin::kTabDelimiter : tessarin::kCommaDelimiter});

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
            job.Run(table_, *format, nullptr, progress);
        } catch (...) {
            // The bar stays where the conversion got to.
            bar->setValue(scale.Position(reached));
            throw;
        }
        bar->setValue(scale.Position(reached));
        busy.reset();

        bar->setValue(0);
        dialogs::ShowMessage(Latin1(tessarin::kCompletedMessage));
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
    ui->MyFields->AppendLine(line.toLatin1().toStdString());
}

void TForm1::ReplaceFieldLines(const QStringList& lines) {
    std::vector<std::string> bytes;
    for (const QString& line : lines) bytes.push_back(line.toLatin1().toStdString());
    ui->MyFields->ReplaceLines(bytes);
}
