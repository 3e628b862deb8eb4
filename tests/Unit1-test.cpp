// The main window driven as a person would: through its controls, found by their names, with
// the dialogs and boxes answered in the person's place.
#include <QtTest>

#include <QAbstractTextDocumentLayout>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextLayout>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Preview.h"
#include "Splash.h"
#include "Unit1.h"
#include "column_view.h"
#include "controls.h"
#include "desktop.h"
#include "dialogs.h"
#include "file_error.h"
#include "line_file.h"
#include "os_file.h"
#include "output_format.h"
#include "piece.h"
#include "preview_model.h"
#include "progress_steps.h"
#include "settings_file.h"
#include "test_support.h"

namespace {

using Lines = std::vector<std::string>;

// What the window showed when it opened a simple message box.
struct ShownMessage {
    QString Text;
    bool BarVisible = false;
    // These stay at -1 when no window existed yet. Otherwise they hold the progress bar's state at
    // the moment the box would be open.
    int BarValue = -1;
    int BarMaximum = -1;
};

// The tests' one pair of file helpers, in the window's types.
QByteArray ReadBytes(const QString& path) {
    // Paths go through QFile::encodeName, the platform's file-name encoding, so a path with
    // characters beyond ASCII reaches the helper as the bytes the system uses.
    return QByteArray::fromStdString(
        tessarin::test::ReadBytes(QFile::encodeName(path).toStdString()));
}

// A failure to write becomes a test failure carrying the exception's text. QFAIL returns from this
// helper and the failure is recorded for the running test.
void WriteBytes(const QString& path, const QByteArray& bytes) {
    try {
        tessarin::test::WriteBytes(QFile::encodeName(path).toStdString(), bytes.toStdString());
    } catch (const std::exception& e) {
        QFAIL(e.what());
    }
}

// The path the program reads its settings from. Tests write it to shape start-up and read it back
// after a close.
QString SettingsPath() {
    return QString::fromStdString(tessarin::SettingsPathForReading());
}

// Removes either a file or an empty folder at the settings path, since some rows put a folder
// there. Each call fails quietly when its kind is not present.
void RemoveSettings() {
    const QString path = SettingsPath();
    QFile::remove(path);
    QDir().rmdir(path);
}

// Builds an expected error-box text, for example EIO on in.txt, through the library's own
// error-text functions. The tests then follow the library's wording instead of copying it.
QString ErrorText(int err, const std::string& path) {
    return QString::fromStdString(
        tessarin::ErrorBoxText(tessarin::FileErrorMessage(tessarin::SystemErrorCode(err, path))));
}

using tessarin::test::LockHolder;

// Raw reads that fail from the second one on, after one block of the input has been taken.
int g_reads = 0;
// Counts calls in g_reads. The first call reads for real; every later one returns -1 with EIO set,
// as read(2) reports a failure. Tests reset g_reads to 0 before installing this, or an earlier
// run's count would fail the first read too.
ssize_t ReadOnceThenFail(int fd, void* buf, size_t count) {
    if (++g_reads > 1) {
        errno = EIO;
        return -1;
    }
    return ::read(fd, buf, count);
}

// Fails every write with ENOSPC, the code for a full device, without writing anything.
ssize_t WriteFails(int, const void*, size_t) {
    errno = ENOSPC;
    return -1;
}

void MakeFifo(const QString& path) {
    // Creates a named pipe that only its owner can read and write. If the call fails, the
    // comparison records a failure and the helper returns.
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
}

// `count` bytes of `piece` repeated.
QByteArray Repeated(const QByteArray& piece, qsizetype count) {
    // Appends whole copies, then cuts to length: piece "abc" with count 7 gives "abcabca", and
    // count 0 gives an empty array.
    QByteArray bytes;
    while (bytes.size() < count) bytes += piece;
    bytes.truncate(count);
    return bytes;
}

// A settings file of FieldDef lines.
QByteArray FieldDefs(const std::vector<QByteArray>& lines) {
    QByteArray bytes;
    // Each line gets the FieldDef= key and a CRLF ending: {"1-5", "x"} gives
    // "FieldDef=1-5\r\nFieldDef=x\r\n".
    for (const QByteArray& line : lines) bytes += "FieldDef=" + line + "\r\n";
    return bytes;
}

// Whether the message beside the memo says the list gives fields to convert.
bool FieldsGiven(const QString& message) {
    // True for "Fields defined: 3" and for any longer message with that start. False for "Fields
    // defined: 0" and for every "Problem on line" message.
    return message.startsWith(QStringLiteral("Fields defined: ")) &&
           message != QStringLiteral("Fields defined: 0");
}

// What a window shows after start-up that the field list decides.
// What a fileErrors row sets up before the conversion: the output it converts into (out.txt
// unless set), another program's lock on a file, and the error it expects.
struct FaultRun {
    // Starts as out.txt in the temporary folder; rows that convert elsewhere replace it.
    QString output;
    QString expected;
    // Holds a lock until the conversion has run. fileErrors then resets it, so the lock never
    // outlives its row.
    std::unique_ptr<LockHolder> lock;
};
using FaultSetup = std::function<void(FaultRun&)>;

// How the bar is left after a failed conversion: hidden, showing, or showing part of the way
// or the whole way.
enum class BarAfter { Hidden, Shown, PartWay, Full };

// What a row of a test does before it builds the window, and after.
using Step = std::function<void()>;

// A snapshot of everything start-up decides. startUpMatchesCheckingEachLine compares it between
// the real window and a reference window.
struct StartedState {
    QString Text;
    Lines Rows;
    QString Message;
    QColor Colour;
    QRect MessageGeometry;
    QString InputShown;
};

// Every row of the memo as laid out now, with where it is drawn; blocks not laid out yet are laid
// out by the editor itself.
struct LaidOutRow {
    QString Text;
    QPointF Position;
    qreal Height = 0;
    friend bool operator==(const LaidOutRow&, const LaidOutRow&) = default;
};

std::vector<LaidOutRow> LaidOutRows(TMemo& memo) {
    std::vector<LaidOutRow> rows;
    QAbstractTextDocumentLayout* layout = memo.document()->documentLayout();
    for (QTextBlock block = memo.document()->firstBlock(); block.isValid(); block = block.next()) {
        // Called for its effect; the returned rectangle is discarded. Asking the plain-text layout
        // for a block's rectangle lays that block out first, so lineCount() below counts its
        // wrapped rows instead of 0.
        layout->blockBoundingRect(block);
        const QTextLayout* text_layout = block.layout();
        for (int i = 0; i < text_layout->lineCount(); ++i) {
            const QTextLine line = text_layout->lineAt(i);
            // Each QTextLine gives its start and length within the block, so mid() recovers the
            // row's text. Its position is relative to its block's layout.
            rows.push_back({block.text().mid(line.textStart(), line.textLength()), line.position(),
                            line.height()});
        }
    }
    return rows;
}

// Finds the three controls by object name. The braced list follows StartedState's field order: the
// memo's plain text and rows come first, the input's shown name last.
StartedState StateOf(TForm1& form) {
    auto* memo = form.findChild<TMemo*>(QStringLiteral("MyFields"));
    auto* display = form.findChild<QLabel*>(QStringLiteral("MessageDisplay"));
    return {
        memo->toPlainText(), memo->Lines(),
        display->text(),     display->palette().color(QPalette::WindowText),
        display->geometry(), form.findChild<QLineEdit*>(QStringLiteral("InputFileName"))->text()};
}

}  // namespace

// These registrations let steps, fault setups and the BarAfter enum serve as data columns that
// QFETCH reads back.
Q_DECLARE_METATYPE(FaultSetup)
Q_DECLARE_METATYPE(BarAfter)
Q_DECLARE_METATYPE(Step)

class Unit1Test : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void startUp_data();
    void startUp();
    void startUpWithUnreadableSettings();
    void startUpMatchesCheckingEachLine_data();
    void startUpMatchesCheckingEachLine();
    void startUpWithRefusedSettings_data();
    void startUpWithRefusedSettings();
    void liveValidation_data();
    void liveValidation();
    void wrappedRowsAreLines();
    void longLinesWrapAsTheEditorWrapsThem_data();
    void longLinesWrapAsTheEditorWrapsThem();
    void conversion_data();
    void conversion();
    void windowWritesWhatTheCommandLineWrites_data();
    void windowWritesWhatTheCommandLineWrites();
    void progressStaysInRangeAndIsDrawnSparingly();
    void refusals_data();
    void refusals();
    void cancelledSaveDialog();
    void fileErrors_data();
    void fileErrors();
    void sameFileRefused_data();
    void sameFileRefused();
    void inputNotRegularFile_data();
    void inputNotRegularFile();
    void showOutputFolder();
    void ampersandShownAsItIs();
    void tabOrder();
    void layout_data();
    void layout();
    void closingWritesSettings();
    void closingWhenSettingsCannotBeWritten();
    void activationShowsAboutBox();
    void busyCursorWhileConverting_data();
    void busyCursorWhileConverting();
    void droppedFileSetsTheInput_data();
    void droppedFileSetsTheInput();
    void enterPressesTheFocusedButton_data();
    void enterPressesTheFocusedButton();
    void notSmallerThanTheLayout();
    void defaultsAreAppendedOnce();

    void previewOpens_data();
    void previewOpens();
    void previewFollowsEdits_data();
    void previewFollowsEdits();
    void previewFollowsTheInput();
    void previewOfNoUsableInput_data();
    void previewOfNoUsableInput();
    void addFieldAppendsTheSelectedColumns_data();
    void addFieldAppendsTheSelectedColumns();
    void suggestFieldsReplacesTheList_data();
    void suggestFieldsReplacesTheList();
    void closingTheMainWindowEndsTheProgram();

  private:
    void Build(bool show = true);
    template <typename T>
    T* Control(const char* name) {
        T* control = form_->findChild<T*>(QString::fromLatin1(name));
        if (!control)
            qFatal("no control %s", name);
        return control;
    }
    // Every file a test makes lives in its own temporary folder, so resetting dir_ in cleanup
    // removes them all.
    QString Temp(const QString& name) const { return dir_->filePath(name); }
    TPreviewForm* OpenPreview();
    template <typename T>
    T* PreviewControl(const char* name) {
        T* control = form_->Preview()->findChild<T*>(QString::fromLatin1(name));
        if (!control)
            qFatal("no preview control %s", name);
        return control;
    }
    void CheckPreviewAgainst(const Lines& lines, const Lines& fields);
    Lines MemoLines() { return Control<TMemo>("MyFields")->Lines(); }
    void ReplaceMemo(const QStringList& lines);
    void ChooseInput(const QString& path);
    void Convert(std::optional<QString> output);
    void ConvertSuccessfully();
    std::unique_ptr<TForm1> StartOneLineAtATime(const Lines& loaded, const QString& input,
                                                bool read_failed);
    std::pair<QByteArray, std::vector<ShownMessage>> ConvertWith(TForm1& form,
                                                                 const QString& output);

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<TForm1> form_;
    std::vector<ShownMessage> messages_;
    QStringList errors_;
    // Answers to file dialogs, taken front first. An empty optional answers as a cancelled dialog,
    // and so does an empty queue.
    std::deque<std::optional<QString>> answers_;
    // Together with offered_, records each dialog's kind and the path it offered, in the order
    // asked.
    std::vector<dialogs::FileDialogKind> asked_;
    QStringList offered_;
    std::vector<QUrl> opened_;
    std::function<void()> while_saving_;  // what happens elsewhere while the save dialog is open
    // The window's raw reads and writes, where a test sets them; empty: the system's.
    std::function<ssize_t(int, void*, size_t)> read_;
    std::function<ssize_t(int, const void*, size_t)> write_;
    // The lambdas read read_ and write_ at each call, not when Files() is called. A seam set after
    // the window is built, as fileErrors does, therefore still reaches the handlers installed in
    // init.
    tessarin::FileSeams Files() {
        return {[this](int fd, void* buf, size_t count) {
                    return read_ ? read_(fd, buf, count) : ::read(fd, buf, count);
                },
                [this](int fd, const void* buf, size_t count) {
                    return write_ ? write_(fd, buf, count) : ::write(fd, buf, count);
                }};
    }
};

// A new temporary folder and no settings file each time, so one test's leftovers cannot shape the
// next start-up.
void Unit1Test::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    RemoveSettings();
    messages_.clear();
    errors_.clear();
    answers_.clear();
    asked_.clear();
    offered_.clear();
    opened_.clear();
    while_saving_ = nullptr;

    dialogs::Handlers handlers;
    handlers.Message = [this](const QString& text) {
        ShownMessage shown{text};
        // Reads the bar at the moment the box would be open. When a window other than form_ shows
        // a message, the bar recorded is still form_'s; only the text is compared for those.
        if (form_) {
            auto* bar = Control<QProgressBar>("ProgressBar");
            shown.BarVisible = bar->isVisible();
            shown.BarValue = bar->value();
            shown.BarMaximum = bar->maximum();
        }
        messages_.push_back(shown);
    };
    handlers.Error = [this](const QString& text) { errors_ << text; };
    handlers.ChooseFile = [this](QWidget*, dialogs::FileDialogKind kind, const QString& offered) {
        asked_.push_back(kind);
        offered_ << offered;
        // Runs the row's side effect while the save dialog is notionally open, before the answer
        // returns. This changes files between the press and the conversion.
        if (kind == dialogs::FileDialogKind::Save && while_saving_)
            while_saving_();
        // An empty queue answers as a cancelled dialog.
        if (answers_.empty())
            return std::optional<QString>();
        std::optional<QString> answer = answers_.front();
        answers_.pop_front();
        return answer;
    };
    // The window gets the same seams through the handlers, so tests can fail its raw reads and
    // writes.
    handlers.Files = Files();
    dialogs::SetHandlers(handlers);
    desktop::SetOpenUrlHandler([this](const QUrl& url) { opened_.push_back(url); });
}

void Unit1Test::cleanup() {
    // The window is destroyed first, while the recorders still exist. Then the seams and handlers
    // are cleared, the settings file removed and the temporary folder deleted with its files.
    form_.reset();
    read_ = nullptr;
    write_ = nullptr;
    dialogs::SetHandlers({});
    desktop::SetOpenUrlHandler({});
    RemoveSettings();
    dir_.reset();
}

// With show false the window is built but not shown, so a test can look at what it loaded before
// it first appears.
void Unit1Test::Build(bool show) {
    form_ = std::make_unique<TForm1>();
    if (show) {
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    }
}

void Unit1Test::ReplaceMemo(const QStringList& lines) {
    // Types as a person would: Select All and Delete empty the memo, then each line is typed with
    // Return between lines. No trailing break is added, and an empty list leaves the memo empty.
    // Each keystroke goes through the memo's live validation.
    auto* memo = Control<TMemo>("MyFields");
    memo->setFocus();
    memo->selectAll();
    QTest::keyClick(memo, Qt::Key_Delete);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            QTest::keyClick(memo, Qt::Key_Return);
        QTest::keyClicks(memo, lines[i]);
    }
}

void Unit1Test::ChooseInput(const QString& path) {
    // The answer is queued before the click, because the dialog handler takes it from the queue
    // during the click.
    answers_.push_back(path);
    QTest::mouseClick(Control<QPushButton>("BitBtn1"), Qt::LeftButton);
}

// An empty optional cancels the save dialog. If the press is refused before the save dialog, the
// answer stays queued.
void Unit1Test::Convert(std::optional<QString> output) {
    answers_.push_back(output);
    QTest::mouseClick(Control<QPushButton>("BitBtn2"), Qt::LeftButton);
}

// Leaves a finished conversion, first-out.txt, for tests that need one. It then clears the
// recorded boxes and dialog kinds so the test sees only what follows; offered_ and errors_ are
// kept.
void Unit1Test::ConvertSuccessfully() {
    WriteBytes(Temp("first.txt"), "ABCDE12345XYYYY\r\n");
    ChooseInput(Temp("first.txt"));
    Convert(Temp("first-out.txt"));
    QCOMPARE(Control<TPanel>("MyStatus")->text(),
             QStringLiteral("Output file created: first-out.txt"));
    messages_.clear();
    asked_.clear();
}

// The start-up of a window whose every appended line was checked on its own, as a reference:
// a window started without settings, emptied, then given the loaded lines and the input one at a
// time, each append checked as it is made, then the checks and the default lines of start-up.
std::unique_ptr<TForm1> Unit1Test::StartOneLineAtATime(const Lines& loaded, const QString& input,
                                                       bool read_failed) {
    // With no settings file the new window starts with the default lines, which clear() then
    // removes. That leaves an empty memo for the loaded lines.
    RemoveSettings();
    auto form = std::make_unique<TForm1>();
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get()))
        return nullptr;
    auto* memo = form->findChild<TMemo*>(QStringLiteral("MyFields"));
    memo->clear();
    // The input is chosen through the Open dialog, as a person would, and only when the settings
    // named one.
    if (!input.isEmpty()) {
        answers_.push_back(input);
        QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("BitBtn1")), Qt::LeftButton);
    }
    // Each AppendLine is one change, so the memo checks the list after every line.
    for (const std::string& line : loaded) memo->AppendLine(line);
    // At start-up a failed read skips the check and the default lines, so the reference stops here
    // too.
    if (read_failed)
        return form;
    // Runs the window's check by name through the meta-object system.
    QMetaObject::invokeMethod(form.get(), "CheckFields");
    // The default lines are appended only when the list gives no field and does not already end
    // with them, as the startUp_data rows expect.
    if (!FieldsGiven(form->findChild<QLabel*>(QStringLiteral("MessageDisplay"))->text()) &&
        !tessarin::EndsWithDefaultFieldLines(memo->Lines())) {
        for (const std::string& line : tessarin::kDefaultFieldLines) memo->AppendLine(line);
    }
    return form;
}

// The output a window writes for a fixed input, and the boxes it shows doing so: they follow from
// its field table.
std::pair<QByteArray, std::vector<ShownMessage>> Unit1Test::ConvertWith(TForm1& form,
                                                                        const QString& output) {
    QByteArray input;
    for (int i = 0; i < 40; ++i)
        input += Repeated("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", i * 7) + "\r\n";
    WriteBytes(Temp("table-in.txt"), input);
    messages_.clear();
    // A refusal leaves the save dialog's answer unused.
    answers_.clear();
    // The open answer is queued first and the output second, and the two clicks use them in that
    // order.
    answers_.push_back(Temp("table-in.txt"));
    QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("BitBtn1")), Qt::LeftButton);
    answers_.push_back(output);
    QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("BitBtn2")), Qt::LeftButton);
    // The boxes are returned with the bytes, so a refused press, which writes nothing, still shows
    // as a message.
    return {ReadBytes(output), messages_};
}

// ---- Start-up ----

void Unit1Test::startUp_data() {
    QTest::addColumn<QByteArray>("settings");  // "%INPUT%" stands for an existing file's path
    QTest::addColumn<bool>("settingsIsFolder");
    QTest::addColumn<QStringList>("memo");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<QString>("inputShown");

    // The four default lines, expected after start-up whenever the loaded list gives no field.
    const QStringList defaults{"1-5", "6-10", "11", "12-15"};
    const QColor black(0, 0, 0), red(255, 0, 0);
    QTest::newRow("no settings file: the four default lines")
        << QByteArray() << false << defaults << "Fields defined: 4" << black << "";
    QTest::newRow("a folder named like the settings file counts as none")
        << QByteArray() << true << defaults << "Fields defined: 4" << black << "";
    QTest::newRow("loaded lines that give fields are kept alone")
        << QByteArray("Input=%INPUT%\r\nFieldDef=1-3\r\nFieldDef=4-8\r\n") << false
        << QStringList{"1-3", "4-8"} << "Fields defined: 2" << black << "in.txt";
    QTest::newRow("a problem line keeps the list invalid after the defaults")
        << QByteArray("FieldDef=abc\n") << false << (QStringList{"abc"} + defaults)
        << "Problem on line 1: abc" << red << "";
    // Blank lines give neither a field nor a problem, so only the four defaults are counted.
    QTest::newRow("blank loaded lines give way to the defaults")
        << QByteArray("FieldDef=\nFieldDef=  \nFieldDef=\t\n") << false
        << (QStringList{"", "  ", "\t"} + defaults) << "Fields defined: 4" << black << "";
    // An Input= naming a missing file leaves the input box empty, while the fields still load.
    QTest::newRow("an input that no longer exists is ignored")
        << QByteArray("Input=/nonexistent/in.txt\nFieldDef=2-3\n") << false << QStringList{"2-3"}
        << "Fields defined: 1" << black << "";
    // The four default lines already end the list: they were appended at an earlier start.
    QTest::newRow("a problem line that the defaults already follow gets no more")
        << QByteArray("FieldDef=abc\nFieldDef=1-5\nFieldDef=6-10\nFieldDef=11\nFieldDef=12-15\n")
        << false << (QStringList{"abc"} + defaults) << "Problem on line 1: abc" << red << "";
    QTest::newRow("the defaults in another order are not the defaults")
        << QByteArray("FieldDef=abc\nFieldDef=6-10\nFieldDef=1-5\nFieldDef=11\nFieldDef=12-15\n")
        << false << (QStringList{"abc", "6-10", "1-5", "11", "12-15"} + defaults)
        << "Problem on line 1: abc" << red << "";
    // The byte 0xA0 passes through as one Latin-1 character in the memo and in the message.
    QTest::newRow("every byte value of a field line survives")
        << QByteArray("FieldDef=1-5\xA0\n") << false
        << (QStringList{QString::fromLatin1("1-5\xA0")} + defaults)
        << QString::fromLatin1("Problem on line 1: 1-5\xA0") << red << "";
}

void Unit1Test::startUp() {
    QFETCH(QByteArray, settings);
    QFETCH(bool, settingsIsFolder);
    QFETCH(QStringList, memo);
    QFETCH(QString, message);
    QFETCH(QColor, colour);
    QFETCH(QString, inputShown);

    WriteBytes(Temp("in.txt"), "x\n");
    if (settingsIsFolder)
        QVERIFY(QDir().mkdir(SettingsPath()));
    if (!settings.isEmpty())
        WriteBytes(SettingsPath(), settings.replace("%INPUT%", QFile::encodeName(Temp("in.txt"))));

    Build();
    Lines expected;
    // Memo lines are compared as bytes, so each expected line is turned into Latin-1 bytes; this
    // matters for the 0xA0 row.
    for (const QString& line : memo) expected.push_back(line.toLatin1().toStdString());
    QCOMPARE(MemoLines(), expected);
    auto* display = Control<QLabel>("MessageDisplay");
    QCOMPARE(display->text(), message);
    QCOMPARE(display->palette().color(QPalette::WindowText), colour);
    QCOMPARE(Control<QLineEdit>("InputFileName")->text(), inputShown);
    // After every start the tab format is the checked one.
    QVERIFY(Control<QRadioButton>("TDT")->isChecked());
    QVERIFY(!Control<QRadioButton>("CDT")->isChecked());
    QCOMPARE(Control<TPanel>("MyStatus")->text(), QString());
    QVERIFY(!Control<QProgressBar>("ProgressBar")->isVisible());
    // A successful start shows no box of either kind.
    QVERIFY(errors_.isEmpty());
    QVERIFY(messages_.empty());
}

void Unit1Test::startUpWithUnreadableSettings() {
    WriteBytes(SettingsPath(), "FieldDef=1-3\n");
    {
        // The lock is held only inside this block, while the window starts and reads the settings.
        // It is released before the test edits the memo.
        LockHolder lock(SettingsPath().toStdString());
        QVERIFY(lock.Held());
        Build();
    }
    // The text expected when another program holds the settings file locked.
    QCOMPARE(errors_, QStringList{"I/O error 32."});
    QVERIFY(form_->isVisible());
    // Validation and the default lines are skipped: the layout's text stays until an edit,
    // shown whole.
    auto* display = Control<QLabel>("MessageDisplay");
    QCOMPARE(display->text(), QStringLiteral("MessageDisplay"));
    // Wide enough for its size hint, so the whole placeholder text is visible.
    QVERIFY(display->width() >= display->sizeHint().width());
    QCOMPARE(display->pos(), QPoint(208, 96));
    QCOMPARE(MemoLines(), Lines{});
    // The first edit runs the validation that start-up skipped.
    ReplaceMemo({"7-9"});
    QCOMPARE(Control<QLabel>("MessageDisplay")->text(), QStringLiteral("Fields defined: 1"));
}

void Unit1Test::startUpMatchesCheckingEachLine_data() {
    QTest::addColumn<QByteArray>("settings");  // "%INPUT%" stands for an existing file's path
    QTest::addColumn<bool>("readFails");       // raw reads fail after the first block

    // 1200 ranges cycling through 90 starts: line i is (i % 90 + 1)-(i % 90 + 9), so i = 0 gives
    // "1-9" and i = 95 gives "6-14".
    std::vector<QByteArray> many;
    for (int i = 0; i < 1200; ++i)
        many.push_back(QByteArray::number(i % 90 + 1) + "-" + QByteArray::number(i % 90 + 9));
    // 3001 copies of "1-5", one more than 3000.
    std::vector<QByteArray> too_many(3001, "1-5");
    // The problem line "x" comes after all 1200 good lines and is followed by one more good line.
    std::vector<QByteArray> problem_late = many;
    problem_late.push_back("x");
    problem_late.push_back("1-5");
    std::vector<QByteArray> blank_between{"", "1-5", "  ", "\t", "6-10", ""};

    QTest::newRow("many field lines") << FieldDefs(many) << false;
    QTest::newRow("more than 3000 fields: the message is red and the defaults follow")
        << FieldDefs(too_many) << false;
    QTest::newRow("a problem after many fields") << FieldDefs(problem_late) << false;
    QTest::newRow("blank lines between fields") << FieldDefs(blank_between) << false;
    QTest::newRow("blank lines only") << FieldDefs({"", " ", ""}) << false;
    QTest::newRow("a problem line first") << FieldDefs({"abc", "1-5"}) << false;
    QTest::newRow("a long line wrapping at its blanks")
        << FieldDefs({"1-5", Repeated("1-5 6-10 11 12-15 ", 6000), "6-10"}) << false;
    QTest::newRow("a long line without a blank wraps anywhere")
        << FieldDefs({Repeated("1234567890", 6000)}) << false;
    QTest::newRow("a wide field line wraps into two field rows")
        << FieldDefs({"1-5" + QByteArray(80, ' ') + "6-10", "7-9"}) << false;
    QTest::newRow("a row of blanks longer than 4096 characters")
        << FieldDefs({QByteArray(5000, ' ') + "1-5", "2-3"}) << false;
    QTest::newRow("the input and the fields interleaved")
        << ("FieldDef=1-3\nInput=%INPUT%\nFieldDef=4-8\n" + FieldDefs(many)) << false;
    // Long lines, so the reference, which checks after each, has few to append.
    QTest::newRow("a read fails part-way: the lines before it are checked, no defaults")
        << FieldDefs(std::vector<QByteArray>(600, "12-13" + QByteArray(1000, ' '))) << true;
}

void Unit1Test::startUpMatchesCheckingEachLine() {
    QFETCH(QByteArray, settings);
    QFETCH(bool, readFails);

    WriteBytes(Temp("in.txt"), "x\n");
    settings.replace("%INPUT%", QFile::encodeName(Temp("in.txt")));
    WriteBytes(SettingsPath(), settings);
    // A failing read needs a file longer than one read block. The failing row's 600 lines of 1016
    // bytes each (9 for the key, 5 for "12-13", 1000 blanks, 2 for CRLF) make 609600 bytes.
    QVERIFY(!readFails || settings.size() > qsizetype(tessarin::LineReader::kBlockSize));

    // The lines the reader hands over, and whether it names the input.
    Lines loaded;
    QString input;
    bool read_failed = false;
    // With reads failing, ReadSettings throws FileError after the first block. The lines it handed
    // over before that are the ones the window also receives.
    if (readFails) {
        g_reads = 0;
        read_ = ReadOnceThenFail;
    }
    try {
        // Reads through the same seams that the window's handlers use, so both see the same
        // failure at the same block.
        tessarin::ReadSettings(
            SettingsPath().toStdString(),
            {[&](const std::string& path) { input = QFile::decodeName(path.c_str()); },
             [&](const std::string& line) { loaded.push_back(line); }},
            tessarin::SettingsSource::AnyFile, Files());
    } catch (const tessarin::FileError&) {
        read_failed = true;
    }
    QCOMPARE(read_failed, readFails);
    // At least one line must come before the failure, or the comparison below would prove nothing.
    QVERIFY(!loaded.empty());

    // Resets the count so the window's own read fails at the same block as the direct read did.
    g_reads = 0;
    Build();
    // Cleared once the window has started, so the reference window and both conversions read
    // normally.
    read_ = nullptr;
    const StartedState started = StateOf(*form_);
    QCOMPARE(errors_.size(), readFails ? 1 : 0);
    errors_.clear();

    // The reference gets the same lines and input, each appended and checked on its own. Start-up,
    // however it reads the file, must end in the same state.
    const std::unique_ptr<TForm1> reference = StartOneLineAtATime(loaded, input, read_failed);
    QVERIFY(reference);
    const StartedState expected = StateOf(*reference);
    // Compared field by field, so a failure names which part of the state differs.
    QCOMPARE(started.Rows, expected.Rows);
    QCOMPARE(started.Text, expected.Text);
    QCOMPARE(started.Message, expected.Message);
    QCOMPARE(started.Colour, expected.Colour);
    QCOMPARE(started.MessageGeometry, expected.MessageGeometry);
    QCOMPARE(started.InputShown, expected.InputShown);

    // The field tables agree: the same input gives the same output and the same boxes.
    const auto [output, shown] = ConvertWith(*form_, Temp("out.txt"));
    const auto [expected_output, expected_shown] = ConvertWith(*reference, Temp("expected.txt"));
    QCOMPARE(output, expected_output);
    QCOMPARE(shown.size(), expected_shown.size());
    // Only the texts are compared, because the bar state recorded comes from form_ in both runs.
    for (size_t i = 0; i < shown.size(); ++i) QCOMPARE(shown[i].Text, expected_shown[i].Text);
    QVERIFY(errors_.isEmpty());
}

void Unit1Test::startUpWithRefusedSettings_data() {
    QTest::addColumn<Step>("make");      // the settings file
    QTest::addColumn<QString>("error");  // "%PATH%" stands for the settings file's path
    QTest::addColumn<QStringList>("memo");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QByteArray>("afterClose");  // what the settings file then starts with

    // Lines at the start of the large file, which must not be taken.
    const QByteArray head = "Input=\r\nFieldDef=9-9\r\n";
    // Closing would replace the file with what the window shows: it is left as it is.
    QTest::newRow("over 64 MiB: refused with its path, the window starts with the defaults")
        << Step([head] {
               // The head is written first and the file is then extended past the limit. Its first
               // bytes are therefore lines that must not reach the memo.
               WriteBytes(SettingsPath(), head);
               QFile file(SettingsPath());
               // Sparse: it takes no room on the disk.
               QVERIFY(file.resize(tessarin::kMaxListFileBytes + 1));
           })
        << "Settings file too large: %PATH%" << QStringList{"1-5", "6-10", "11", "12-15"}
        << "Fields defined: 4" << head;
    // Opening a FIFO would wait for a writer before the window appears. The save at close does
    // not wait for a reader of the FIFO: a regular file takes its place.
    QTest::newRow("a FIFO is unreadable: no check, no defaults")
        << Step([] { MakeFifo(SettingsPath()); }) << "File access denied." << QStringList{}
        << "MessageDisplay" << QByteArray("Input=\r\nFieldDef=7-9\r\n");
}

void Unit1Test::startUpWithRefusedSettings() {
    QFETCH(Step, make);
    QFETCH(QString, error);
    QFETCH(QStringList, memo);
    QFETCH(QString, message);
    QFETCH(QByteArray, afterClose);

    // Runs the row's step to create the settings entry before the window exists.
    make();
    // Recorded before start-up: true for the large regular file, false for the FIFO, which the
    // close then replaces.
    const bool kept = QFileInfo(SettingsPath()).isFile();
    Build();
    QVERIFY(form_->isVisible());
    // The %PATH% placeholder becomes the settings path, so the too-large row's error must name the
    // file.
    QCOMPARE(errors_, QStringList{QString(error).replace("%PATH%", SettingsPath())});
    QVERIFY(messages_.empty());
    Lines expected;
    for (const QString& line : memo) expected.push_back(line.toStdString());
    QCOMPARE(MemoLines(), expected);
    QCOMPARE(Control<QLabel>("MessageDisplay")->text(), message);

    // An edit, so that the close has a changed list to write.
    ReplaceMemo({"7-9"});
    form_->close();
    // Still only the single error from start-up: closing adds none.
    QCOMPARE(errors_.size(), 1);
    // In both rows a regular file sits at the settings path after the close.
    QVERIFY(QFileInfo(SettingsPath()).isFile());
    QFile file(SettingsPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.read(afterClose.size()), afterClose);
    if (kept) {
        // The large file keeps its size, so the close did not replace it, and no hidden file
        // matching .tessarin-* is left beside it.
        QCOMPARE(QFileInfo(SettingsPath()).size(), tessarin::kMaxListFileBytes + 1);
        const QStringList left =
            QFileInfo(SettingsPath())
                .dir()
                .entryList({QStringLiteral(".tessarin-*")}, QDir::Files | QDir::Hidden);
        QVERIFY2(left.isEmpty(), qPrintable(left.join(' ')));
    } else {
        // The FIFO has become a regular file holding exactly the edited list and an empty input.
        QCOMPARE(ReadBytes(SettingsPath()), afterClose);
    }
}

// ---- The memo and its validation ----

void Unit1Test::liveValidation_data() {
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("red");

    QTest::newRow("one range") << QStringList{"1-5"} << "Fields defined: 1" << false;
    QTest::newRow("blank before the dash")
        << QStringList{"1 -5"} << "Problem on line 1: 1 -5" << true;
    QTest::newRow("empty lines count for the numbering")
        << QStringList{"1-5", "", "x"} << "Problem on line 3: x" << true;
    QTest::newRow("nothing typed") << QStringList{} << "Fields defined: 0" << false;
    // Return after the last line ends that line and adds no empty line to the count.
    QTest::newRow("a trailing line break adds no line")
        << QStringList{"1-5", ""} << "Fields defined: 1" << false;
    // The ampersand stays in the message as typed.
    QTest::newRow("an ampersand in a problem line")
        << QStringList{"1-5", "a&b"} << "Problem on line 2: a&b" << true;
}

void Unit1Test::liveValidation() {
    QFETCH(QStringList, typed);
    QFETCH(QString, message);
    QFETCH(bool, red);

    Build();
    ReplaceMemo(typed);
    auto* display = Control<QLabel>("MessageDisplay");
    QCOMPARE(display->text(), message);
    // The label's WindowText colour is pure red (255, 0, 0) for a problem and black otherwise.
    QCOMPARE(display->palette().color(QPalette::WindowText),
             red ? QColor(255, 0, 0) : QColor(0, 0, 0));
}

void Unit1Test::wrappedRowsAreLines() {
    // A line far wider than the memo, loaded before the window is first shown.
    const QByteArray wide = "1-5" + QByteArray(80, ' ') + "6-10";
    WriteBytes(SettingsPath(), "FieldDef=" + wide + "\n");
    // Built but not shown, so the memo splits the wide line before the window first appears.
    Build(false);
    // The wrapped line counts as two fields, one for each row.
    QCOMPARE(Control<QLabel>("MessageDisplay")->text(), QStringLiteral("Fields defined: 2"));
    const Lines before = MemoLines();
    // The first row keeps "1-5" with trailing blanks, which trimmed() removes, and the last row is
    // "6-10".
    QVERIFY2(before.size() >= 2, "the wide line is two rows or more");
    QCOMPARE(QByteArray::fromStdString(before.front()).trimmed(), QByteArray("1-5"));
    QCOMPARE(before.back(), std::string("6-10"));
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    // Showing the window does not change how the rows were split.
    QCOMPARE(MemoLines(), before);

    // Shift+Enter starts a new line like Enter.
    auto* memo = Control<TMemo>("MyFields");
    memo->setFocus();
    memo->selectAll();
    QTest::keyClick(memo, Qt::Key_Delete);
    QTest::keyClicks(memo, "1-5");
    QTest::keyClick(memo, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(memo, "6-10");
    QCOMPARE(MemoLines(), (Lines{"1-5", "6-10"}));
    QCOMPARE(Control<QLabel>("MessageDisplay")->text(), QStringLiteral("Fields defined: 2"));

    // Appending is one change, and ends the text with a line break; a second break at the end
    // is an empty line.
    QSignalSpy changes(memo, &QPlainTextEdit::textChanged);
    memo->AppendLine("7-9");
    // The whole append emits one textChanged signal.
    QCOMPARE(changes.count(), 1);
    QCOMPARE(memo->toPlainText(), QStringLiteral("1-5\n6-10\n7-9\n"));
    // The trailing break adds no empty line to Lines.
    QCOMPARE(MemoLines(), (Lines{"1-5", "6-10", "7-9"}));
    QCOMPARE(Control<QLabel>("MessageDisplay")->text(), QStringLiteral("Fields defined: 3"));
    // Ctrl+End moves after the final break, so Return adds exactly one empty line.
    QTest::keyClick(memo, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(memo, Qt::Key_Return);
    QCOMPARE(MemoLines(), (Lines{"1-5", "6-10", "7-9", ""}));
}

void Unit1Test::longLinesWrapAsTheEditorWrapsThem_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("width");  // of the memo; 0 keeps the layout's

    // 12000 bytes of digits with no break at all.
    const QByteArray digits = Repeated("1234567890", 12000);
    QTest::newRow("digits without a break") << digits << 0;
    QTest::newRow("digits in a narrow memo") << digits << 60;
    QTest::newRow("digits in a wide memo") << digits << 400;
    QTest::newRow("a field list without blanks") << Repeated("1-5,6-10,11,12-15,", 12000) << 0;
    QTest::newRow("a short word, then a long one") << "1-5 " + digits << 0;
    QTest::newRow("two long words") << digits + " " + digits << 0;
    // Pieces of 313 bytes, a 300-letter word among short ones, cut to 12000 bytes.
    QTest::newRow("long words and short ones")
        << Repeated("1-5 " + Repeated("x", 300) + " 6-10 11 ", 12000) << 0;
    // 70-letter words, each followed by a blank, so each word takes 71 bytes.
    QTest::newRow("words just over the length tried as cuts")
        << Repeated(Repeated("l", 70) + " ", 12000) << 0;
    QTest::newRow("narrow characters") << Repeated("il.|", 12000) << 0;
    QTest::newRow("wide characters") << Repeated("WM", 12000) << 0;
    QTest::newRow("letters beyond ASCII") << Repeated("\xE0\xE9\xEE\xF5\xFC\xFF\xDF", 12000) << 0;
    QTest::newRow("no-break spaces inside") << Repeated("123456789\xA0", 12000) << 0;
    // 49 nines and a soft hyphen, 50 bytes each.
    QTest::newRow("soft hyphens inside") << Repeated(Repeated("9", 49) + "\xAD", 12000) << 0;
    // 299 sevens and a tab, 300 bytes each.
    QTest::newRow("tabs inside") << Repeated(Repeated("7", 299) + "\t", 12000) << 0;
    // 37 fives and three more bytes, 40 bytes each.
    QTest::newRow("control characters inside")
        << Repeated(Repeated("5", 37) + "\x01\x7F\x85", 12000) << 0;
    QTest::newRow("hyphens only") << Repeated("-", 12000) << 0;
    QTest::newRow("blanks, then a field") << QByteArray(5000, ' ') + "1-5" << 0;
    QTest::newRow("a long word, then blanks") << digits + QByteArray(3000, ' ') << 0;
}

// Long lines are laid out by the memo itself when it reads them; the rows and where they are
// drawn must be those the editor's own layout gives.
void Unit1Test::longLinesWrapAsTheEditorWrapsThem() {
    QFETCH(QByteArray, line);
    QFETCH(int, width);

    WriteBytes(SettingsPath(), FieldDefs({"1-5", line, "6-10"}));
    Build();
    auto* memo = Control<TMemo>("MyFields");
    // A width of 0 keeps the layout's own width.
    if (width > 0) {
        memo->resize(width, memo->height());
        // The result is not kept; the rows are read again just below, after this first read at the
        // new width.
        memo->Lines();
    }
    const Lines rows = memo->Lines();
    const std::vector<LaidOutRow> laid_out = LaidOutRows(*memo);
    // More than the three lines written, so the long line took at least two rows.
    QVERIFY(rows.size() > 3);

    // The scroll bar reaches the last row.
    const int scroll_range = memo->verticalScrollBar()->maximum();

    // Setting the wrap mode again makes the editor lay every block out afresh.
    memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    const std::vector<LaidOutRow> editors = LaidOutRows(*memo);
    // The row counts are compared first, then each row's text, position and height, so a failure
    // names the first row that differs.
    QCOMPARE(laid_out.size(), editors.size());
    for (size_t i = 0; i < editors.size(); ++i) {
        QCOMPARE(laid_out[i].Text, editors[i].Text);
        QCOMPARE(laid_out[i].Position, editors[i].Position);
        QCOMPARE(laid_out[i].Height, editors[i].Height);
    }
    // The scroll range the memo set up when it read the lines equals the range after the editor's
    // own layout.
    QCOMPARE(memo->verticalScrollBar()->maximum(), scroll_range);
    // Laying the rows out again changes none of them.
    QCOMPARE(memo->Lines(), rows);
}

// ---- Conversion ----

void Unit1Test::conversion_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("comma");
    QTest::addColumn<QByteArray>("output");

    // With the default fields 1-5, 6-10, 11 and 12-15, "ABCDE12345XYYYY" cuts into ABCDE, 12345, X
    // and YYYY. The short "AB" keeps its three empty pieces, its lone LF ending comes out as CRLF,
    // and "A,CDE" is quoted for its comma even between tabs.
    QTest::newRow("tab delimited")
        << QByteArray("ABCDE12345XYYYY\r\nAB\nA,CDE12345XYYYY\r\n") << false
        << QByteArray("ABCDE\t12345\tX\tYYYY\r\nAB\t\t\t\r\n\"A,CDE\"\t12345\tX\tYYYY\r\n");
    QTest::newRow("comma delimited")
        << QByteArray("ABCDE12345XYYYY\r\n") << true << QByteArray("ABCDE,12345,X,YYYY\r\n");
    // An empty input gives an empty output with no line ending written.
    QTest::newRow("empty input gives an empty output") << QByteArray() << false << QByteArray();
}

void Unit1Test::conversion() {
    QFETCH(QByteArray, input);
    QFETCH(bool, comma);
    QFETCH(QByteArray, output);

    Build();
    WriteBytes(Temp("in.txt"), input);
    // An existing output, to check that it is replaced with no question box.
    WriteBytes(Temp("out.txt"), "an older file, replaced without a question\r\n");
    ChooseInput(Temp("in.txt"));
    // The box shows only the file name, not its folder.
    QCOMPARE(Control<QLineEdit>("InputFileName")->text(), QStringLiteral("in.txt"));
    if (comma)
        QTest::mouseClick(Control<QRadioButton>("CDT"), Qt::LeftButton);
    Convert(Temp("out.txt"));

    QVERIFY(errors_.isEmpty());
    QCOMPARE(ReadBytes(Temp("out.txt")), output);
    QCOMPARE(messages_.size(), size_t{1});
    QCOMPARE(messages_[0].Text, QStringLiteral("Conversion completed!"));
    // The emptied bar covers the panel while the box is open.
    QVERIFY(messages_[0].BarVisible);
    // The bar is back at 0 while the completion box is open.
    QCOMPARE(messages_[0].BarValue, 0);
    // The maximum is the input's size in bytes, but at least 1, so an empty input gives a maximum
    // of 1.
    QCOMPARE(messages_[0].BarMaximum, std::max<int>(1, input.size()));
    // The bar is hidden again once the box has closed.
    QVERIFY(!Control<QProgressBar>("ProgressBar")->isVisible());
    // The panel names the output file without its folder.
    QCOMPARE(Control<TPanel>("MyStatus")->text(), QStringLiteral("Output file created: out.txt"));

    // Each dialog offers the path last chosen with it.
    Convert(Temp("again.txt"));
    QCOMPARE(asked_, (std::vector{dialogs::FileDialogKind::Open, dialogs::FileDialogKind::Save,
                                  dialogs::FileDialogKind::Save}));
    // The open dialog and the first save dialog offer nothing. The second save dialog offers
    // out.txt, the path chosen the first time.
    QCOMPARE(offered_, (QStringList{"", "", Temp("out.txt")}));
    QCOMPARE(ReadBytes(Temp("again.txt")), output);
}

void Unit1Test::windowWritesWhatTheCommandLineWrites_data() {
    QTest::addColumn<bool>("comma");
    QTest::newRow("tab") << false;
    QTest::newRow("comma") << true;
}

// One job and one format for both front ends: the window's bytes are tessarin-convert's with
// the same fields and delimiter, on lines with commas, quotes, blanks, short and empty lines.
void Unit1Test::windowWritesWhatTheCommandLineWrites() {
    QFETCH(bool, comma);
    Build();
    QByteArray input;
    const char* const lines[] = {"ABCDE12345XYYYY",
                                 "A,\"DE1,345X\"YYY",
                                 "",
                                 "AB",
                                 " , ,  ,  ,  ,",
                                 "\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\r"};
    // 3000 lines cycling through the six patterns, odd lines ending in LF and even ones in CRLF.
    // Index i % 6 == 5 is always odd, so the sixteen quotes and their CR are always followed by a
    // lone LF.
    for (int i = 0; i < 3000; ++i) input += QByteArray(lines[i % 6]) + (i % 2 ? "\n" : "\r\n");
    WriteBytes(Temp("in.txt"), input);
    ChooseInput(Temp("in.txt"));
    if (comma)
        QTest::mouseClick(Control<QRadioButton>("CDT"), Qt::LeftButton);
    Convert(Temp("window.txt"));
    QVERIFY(errors_.isEmpty());

    // The -f list spells out the four default lines, the window's fields at start-up, so both
    // programs cut the same pieces.
    std::vector<std::string> args = {"-q",
                                     "-f",
                                     "1-5,6-10,11,12-15",
                                     "-o",
                                     Temp("cli.txt").toStdString(),
                                     Temp("in.txt").toStdString()};
    // -c goes first when the row asks for commas.
    if (comma)
        args.insert(args.begin(), "-c");
    // Runs the built command-line converter in the temporary folder and takes its exit status.
    const tessarin::test::Outcome cli = tessarin::test::Run(
        {args}, TESSARIN_BUILD_DIR "/tessarin-convert", dir_->path().toStdString());
    QCOMPARE(cli.status, 0);
    QCOMPARE(ReadBytes(Temp("window.txt")), ReadBytes(Temp("cli.txt")));
}

void Unit1Test::progressStaysInRangeAndIsDrawnSparingly() {
    Build();
    // Lines ended by a lone LF count one byte more than they take: the count passes the size.
    QByteArray input;
    // Each line is 15 characters and an LF, 16 bytes, so 20000 lines make 320000 bytes.
    for (int i = 0; i < 20000; ++i) input += "ABCDE12345XYYYY\n";
    WriteBytes(Temp("in.txt"), input);
    auto* bar = Control<QProgressBar>("ProgressBar");
    std::vector<int> values;
    connect(bar, &QProgressBar::valueChanged, this, [&](int value) { values.push_back(value); });
    ChooseInput(Temp("in.txt"));
    Convert(Temp("out.txt"));

    QVERIFY(errors_.isEmpty());
    QCOMPARE(messages_.size(), size_t{1});
    // The bar's maximum is the file's size in bytes.
    QCOMPARE(messages_[0].BarMaximum, input.size());
    QVERIFY(values.size() >= 3);
    // The last change returns the bar to 0 after the run.
    QCOMPARE(values.back(), 0);
    values.pop_back();
    QCOMPARE(values.back(), input.size());  // full, never above the maximum
    // The values rise strictly: no update repeats a value or goes back.
    for (size_t i = 1; i < values.size(); ++i) QVERIFY(values[i] > values[i - 1]);
    // One update for each change of the drawn length at most, not one for each line.
    QVERIFY2(values.size() <= size_t(bar->width()) + 2, qPrintable(QString::number(values.size())));
}

void Unit1Test::refusals_data() {
    QTest::addColumn<bool>("convertFirst");  // a conversion that succeeded, before the change
    QTest::addColumn<Step>("change");
    QTest::addColumn<QString>("message");

    const QString no_input = "Please specify the file to be converted";
    const QString no_fields = "Please define the fields to be picked up";
    // no_change leaves the fresh window as it is; empty_memo empties the field list.
    const Step no_change = [] {};
    const Step empty_memo = [this] { ReplaceMemo({}); };
    QTest::newRow("no input chosen") << false << no_change << no_input;
    QTest::newRow("no input chosen and no field") << false << empty_memo << no_input;
    // Deletes the input of ConvertSuccessfully, so the name in the box points nowhere.
    QTest::newRow("input deleted")
        << true << Step([this] { QVERIFY(QFile::remove(Temp("first.txt"))); }) << no_input;
    // Chooses the temporary folder itself as the input.
    QTest::newRow("input is a folder")
        << true << Step([this] { ChooseInput(dir_->path()); }) << no_input;
    QTest::newRow("no field") << true << empty_memo << no_fields;
    // A problem line refuses the press even with a good line before it.
    QTest::newRow("a problem line") << true << Step([this] {
        ReplaceMemo({"1-5", "x"});
    }) << no_fields;
}

void Unit1Test::refusals() {
    QFETCH(bool, convertFirst);
    QFETCH(Step, change);
    QFETCH(QString, message);

    Build();
    // Only the rows that change an earlier input or list convert first.
    if (convertFirst)
        ConvertSuccessfully();
    change();
    // Read after the change, to show that the refused press leaves an earlier output alone.
    const QByteArray before = ReadBytes(Temp("first-out.txt"));

    Convert(Temp("never.txt"));
    QCOMPARE(messages_.size(), size_t{1});
    QCOMPARE(messages_[0].Text, message);
    QVERIFY(!messages_[0].BarVisible);
    // Either no dialog was asked for or only the open dialog the change used; the save dialog is
    // never offered.
    QVERIFY(asked_.empty() || asked_.back() == dialogs::FileDialogKind::Open);
    QVERIFY(!QFile::exists(Temp("never.txt")));
    QCOMPARE(ReadBytes(Temp("first-out.txt")), before);
    // The press clears the panel even when it ends at a check.
    QCOMPARE(Control<TPanel>("MyStatus")->text(), QString());
}

void Unit1Test::cancelledSaveDialog() {
    Build();
    ConvertSuccessfully();
    // A cancelled save dialog: no box, no error, and a cleared panel.
    Convert(std::nullopt);
    QVERIFY(messages_.empty());
    QVERIFY(errors_.isEmpty());
    QCOMPARE(Control<TPanel>("MyStatus")->text(), QString());
    QVERIFY(!Control<QProgressBar>("ProgressBar")->isVisible());
    // The output of the earlier conversion is still the one whose folder is opened.
    QTest::mouseClick(Control<TPanel>("MyStatus"), Qt::LeftButton);
    // The URL is the output's folder with a trailing slash.
    QCOMPARE(opened_, std::vector<QUrl>{QUrl::fromLocalFile(dir_->path() + "/")});
}

void Unit1Test::fileErrors_data() {
    QTest::addColumn<FaultSetup>("setup");
    QTest::addColumn<int>("inputBytes");
    QTest::addColumn<BarAfter>("barAfter");
    QTest::addColumn<bool>("inputStays");

    // Reading fails after the first block; writing fails only at the flush of step 12, so all
    // of that input must fit in the block the writer holds back.
    const int large = 600 * 1024, small = 16 * 1024;
    // Steps before the bar is set up leave it as it was; failures while converting leave it
    // showing how far the conversion got.
    QTest::newRow("output is a folder") << FaultSetup([this](FaultRun& run) {
        QVERIFY(QDir().mkdir(Temp("folder")));
        // The folder cannot be opened as the output, so the error comes before the bar appears.
        run.output = Temp("folder");
        run.expected = "File access denied.";
    }) << large << BarAfter::Hidden << true;
    QTest::newRow("output held by another program") << FaultSetup([](FaultRun& run) {
        // Locks out.txt, since setup runs after run.output is set.
        run.lock = std::make_unique<LockHolder>(run.output.toStdString());
        run.expected = "I/O error 32.";
    }) << large << BarAfter::Hidden << true;
    QTest::newRow("input held by another program") << FaultSetup([this](FaultRun& run) {
        run.lock = std::make_unique<LockHolder>(Temp("in.txt").toStdString());
        run.expected = "I/O error 32.";
    }) << large << BarAfter::Hidden << true;
    QTest::newRow("input vanishes while the save dialog is open")
        << FaultSetup([this](FaultRun& run) {
               // Deletes the input while the save dialog is open, after the first check has
               // passed. The input does not stay, so the test writes it again later.
               while_saving_ = [this] { QFile::remove(Temp("in.txt")); };
               run.expected = "File not found.";
           })
        << large << BarAfter::Hidden << false;
    QTest::newRow("output through a missing folder") << FaultSetup([this](FaultRun& run) {
        // The folder "missing" is never created.
        run.output = Temp("missing/out.txt");
        run.expected = "Invalid filename.";
    }) << large << BarAfter::Hidden << true;
    QTest::newRow("output on a full disk") << FaultSetup([](FaultRun& run) {
        // Every write to /dev/full fails with ENOSPC.
        run.output = QStringLiteral("/dev/full");
        run.expected = "I/O error 112.";
    }) << large << BarAfter::Shown << true;
    QTest::newRow("existing output past the file size limit") << FaultSetup([](FaultRun& run) {
        // Well past the writer's first block, so that lines had reached the file written.
        // As the program's start-up does: the write fails instead of the process dying.
        tessarin::IgnoreFileSizeSignal();
        // A soft limit of 300000 bytes on file size, below the 600 KiB input. The hard limit stays
        // infinite, so fileErrors can lift the soft one again. Exceeding the soft limit raises
        // SIGXFSZ, whose default action ends the process.
        const rlimit limit{300000, RLIM_INFINITY};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        run.expected = "I/O error 223.";
    }) << large << BarAfter::Shown << true;
    QTest::newRow("reading fails part-way") << FaultSetup([this](FaultRun& run) {
        // The count starts at 0, so the first read of in.txt succeeds and the second fails with
        // EIO.
        g_reads = 0;
        read_ = ReadOnceThenFail;
        run.expected = ErrorText(EIO, Temp("in.txt").toStdString());
    }) << large << BarAfter::PartWay << true;
    QTest::newRow("reading fails part-way into a new output") << FaultSetup([this](FaultRun& run) {
        run.output = Temp("new.txt");
        // Written and removed at once, so new.txt does not exist when the conversion starts. The
        // folder listing compared later shows it is not left behind.
        WriteBytes(run.output, "");
        QFile::remove(run.output);
        g_reads = 0;
        read_ = ReadOnceThenFail;
        run.expected = ErrorText(EIO, Temp("in.txt").toStdString());
    }) << large << BarAfter::Shown << true;
    QTest::newRow("writing fails when flushing") << FaultSetup([this](FaultRun& run) {
        // Every raw write fails with ENOSPC. The 16 KiB input is held in the writer's block until
        // the flush, so all of it has been read, and the bar is full when the write fails.
        write_ = WriteFails;
        run.expected = ErrorText(ENOSPC, run.output.toStdString());
    }) << small << BarAfter::Full << true;
}

void Unit1Test::fileErrors() {
    QFETCH(FaultSetup, setup);
    QFETCH(int, inputBytes);
    QFETCH(BarAfter, barAfter);
    QFETCH(bool, inputStays);

    Build();
    ConvertSuccessfully();
    QByteArray input;
    while (input.size() < inputBytes) input += "ABCDE12345XYYYY\r\n";
    WriteBytes(Temp("in.txt"), input);
    ChooseInput(Temp("in.txt"));
    FaultRun run;
    run.output = Temp("out.txt");
    // An existing output with known contents, which every failure must leave as it was.
    WriteBytes(run.output, "old contents\r\n");
    // Runs after the output is set, so rows can change or lock run.output.
    setup(run);
    if (run.lock)
        QVERIFY(run.lock->Held());

    // Taken after the setup, so files the setup made are part of the listing the failure must not
    // change.
    const QStringList before =
        QDir(dir_->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    Convert(run.output);
    // The seams, the file-size limit and the lock are undone at once, so the checks and the next
    // conversion read and write normally.
    read_ = nullptr;
    write_ = nullptr;
    const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    ::setrlimit(RLIMIT_FSIZE, &unlimited);
    run.lock.reset();

    // Exactly one error box, with the row's text, and no message box.
    QCOMPARE(errors_, QStringList{run.expected});
    QVERIFY(messages_.empty());
    // A failed conversion leaves the panel cleared.
    QCOMPARE(Control<TPanel>("MyStatus")->text(), QString());
    auto* bar = Control<QProgressBar>("ProgressBar");
    QCOMPARE(bar->isVisible(), barAfter != BarAfter::Hidden);
    // Only rows whose input stays can compare it.
    if (inputStays)
        QCOMPARE(ReadBytes(Temp("in.txt")), input);
    // Cleared so the next conversion's save dialog changes nothing.
    while_saving_ = nullptr;
    if (barAfter == BarAfter::PartWay) {
        // PartWay means the bar stopped strictly between 0 and its maximum.
        QVERIFY(bar->value() > 0);
        QVERIFY(bar->value() < bar->maximum());
    }
    if (barAfter == BarAfter::Full)
        QCOMPARE(bar->value(), bar->maximum());
    // Whatever failed, an existing output is as it was, and nothing half-written is left.
    QCOMPARE(ReadBytes(Temp("out.txt")), QByteArray("old contents\r\n"));
    // When the input stays, the folder listing must be unchanged, so no temporary or half-written
    // file is left. Otherwise the vanished input is written again for the next conversion.
    if (inputStays)
        QCOMPARE(
            QDir(dir_->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            before);
    else
        WriteBytes(Temp("in.txt"), input);

    // The next conversion starts from there and tidies the bar away.
    Convert(Temp("next.txt"));
    // Still the one error from the failure: the next conversion adds none.
    QCOMPARE(errors_.size(), 1);
    QVERIFY(!bar->isVisible());
    QCOMPARE(Control<TPanel>("MyStatus")->text(), QStringLiteral("Output file created: next.txt"));
}

void Unit1Test::sameFileRefused_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("settings");  // empty: no settings file
    QTest::addColumn<QString>("message");
    const QString input = QStringLiteral("Please choose an output file other than the input file");
    // The settings are written at close, over whatever was converted into them.
    const QString settings =
        QStringLiteral("Please choose an output file other than the settings file");
    QTest::newRow("the input itself") << "in.txt" << QByteArray() << input;
    QTest::newRow("a hard link to it") << "hard.txt" << QByteArray() << input;
    QTest::newRow("a symbolic link to it") << "soft.txt" << QByteArray() << input;
    // The settings path does not exist yet; the window must still refuse it.
    QTest::newRow("the settings file, not written yet") << "%SETTINGS%" << QByteArray() << settings;
    QTest::newRow("the settings file") << "%SETTINGS%" << QByteArray("Input=\r\n") << settings;
    QTest::newRow("a symbolic link to the settings file")
        << "settings-link.txt" << QByteArray("Input=\r\n") << settings;
}

void Unit1Test::sameFileRefused() {
    QFETCH(QString, name);
    QFETCH(QByteArray, settings);
    QFETCH(QString, message);

    RemoveSettings();
    if (!settings.isEmpty())
        WriteBytes(SettingsPath(), settings);
    Build();
    WriteBytes(Temp("in.txt"), "ABCDE12345XYYYY\r\n");
    // link(2) makes hard.txt the same file as in.txt under another name.
    QCOMPARE(::link(QFile::encodeName(Temp("in.txt")).constData(),
                    QFile::encodeName(Temp("hard.txt")).constData()),
             0);
    // soft.txt is a symbolic link to the input.
    QVERIFY(QFile::link(Temp("in.txt"), Temp("soft.txt")));
    // A symbolic link to the settings path, which may not exist yet in rows without settings.
    QVERIFY(QFile::link(SettingsPath(), Temp("settings-link.txt")));
    ChooseInput(Temp("in.txt"));
    // %SETTINGS% stands for the settings path itself.
    Convert(name == "%SETTINGS%" ? SettingsPath() : Temp(name));

    QVERIFY(errors_.isEmpty());
    QCOMPARE(messages_.size(), size_t{1});
    QCOMPARE(messages_[0].Text, message);
    QCOMPARE(ReadBytes(Temp("in.txt")), QByteArray("ABCDE12345XYYYY\r\n"));
    // The refusal creates no settings file and leaves an existing one unchanged in every byte.
    QCOMPARE(QFile::exists(SettingsPath()), !settings.isEmpty());
    if (!settings.isEmpty())
        QCOMPARE(ReadBytes(SettingsPath()), settings);
    QVERIFY(!Control<QProgressBar>("ProgressBar")->isVisible());
    QCOMPARE(Control<TPanel>("MyStatus")->text(), QString());
    RemoveSettings();
}

void Unit1Test::inputNotRegularFile_data() {
    QTest::addColumn<Step>("beforeBuild");
    QTest::addColumn<Step>("afterBuild");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("error");

    const QString no_input = "Please specify the file to be converted";
    const Step nothing = [] {};
    // Reading any of these would hold the window at the press with no way out.
    QTest::newRow("a FIFO chosen in the dialog") << nothing << Step([this] {
        MakeFifo(Temp("fifo"));
        // A FIFO chosen through the open dialog.
        ChooseInput(Temp("fifo"));
    }) << no_input << "";
    QTest::newRow("a FIFO named by the settings file") << Step([this] {
        // The settings name the FIFO as the input; the window then shows it by name.
        MakeFifo(Temp("fifo"));
        WriteBytes(SettingsPath(),
                   "Input=" + QFile::encodeName(Temp("fifo")) + "\r\nFieldDef=1-5\r\n");
    }) << Step([this] {
        // Taken from the settings file as any existing entry is.
        QCOMPARE(Control<QLineEdit>("InputFileName")->text(), QStringLiteral("fifo"));
    }) << no_input << "";
    QTest::newRow("a link to a FIFO") << nothing << Step([this] {
        MakeFifo(Temp("fifo"));
        QVERIFY(QFile::link(Temp("fifo"), Temp("link")));
        ChooseInput(Temp("link"));
    }) << no_input << "";
    // /dev/null is a character device, not a regular file.
    QTest::newRow("a device") << nothing << Step([this] { ChooseInput("/dev/null"); }) << no_input
                              << "";
    QTest::newRow("swapped for a FIFO while the save dialog is open: refused, not waited on")
        << nothing << Step([this] {
               WriteBytes(Temp("in.txt"), "ABCDE12345XYYYY\r\n");
               ChooseInput(Temp("in.txt"));
               // The press passes the first check with a regular file. The dialog then swaps it
               // for a FIFO of the same name, which must end in an error instead of a read.
               while_saving_ = [this] {
                   QVERIFY(QFile::remove(Temp("in.txt")));
                   MakeFifo(Temp("in.txt"));
               };
           })
        << ""
        << "File access denied.";
}

void Unit1Test::inputNotRegularFile() {
    QFETCH(Step, beforeBuild);
    QFETCH(Step, afterBuild);
    QFETCH(QString, message);
    QFETCH(QString, error);

    beforeBuild();
    Build();
    afterBuild();

    Convert(Temp("out.txt"));
    while_saving_ = nullptr;
    // Either one error or none, as the row gives.
    QCOMPARE(errors_, error.isEmpty() ? QStringList{} : QStringList{error});
    QCOMPARE(messages_.size(), size_t(message.isEmpty() ? 0 : 1));
    if (!message.isEmpty()) {
        QCOMPARE(messages_[0].Text, message);
        // Refused at the first check: the save dialog is not offered.
        QVERIFY(std::find(asked_.begin(), asked_.end(), dialogs::FileDialogKind::Save) ==
                asked_.end());
    }
    QVERIFY(!Control<QProgressBar>("ProgressBar")->isVisible());
    QCOMPARE(Control<TPanel>("MyStatus")->text(), QString());
}

void Unit1Test::showOutputFolder() {
    Build();
    auto* status = Control<TPanel>("MyStatus");
    // Before any conversion the panel has no folder to open.
    QTest::mouseClick(status, Qt::LeftButton);
    QVERIFY(opened_.empty());

    ConvertSuccessfully();
    // Clicks near both ends of the panel open the same folder, so the whole panel takes the click.
    QTest::mouseClick(status, Qt::LeftButton, {}, QPoint(3, 3));
    QTest::mouseClick(status, Qt::LeftButton, {}, QPoint(status->width() - 3, 20));
    const QUrl folder = QUrl::fromLocalFile(dir_->path() + "/");
    QCOMPARE(opened_, (std::vector<QUrl>{folder, folder}));

    QVERIFY(QFile::remove(Temp("first-out.txt")));
    // Once the output is gone, a click opens nothing more.
    QTest::mouseClick(status, Qt::LeftButton);
    QCOMPARE(opened_.size(), size_t{2});
}

void Unit1Test::ampersandShownAsItIs() {
    Build();
    WriteBytes(Temp("in.txt"), "x\r\n");
    ChooseInput(Temp("in.txt"));
    Convert(Temp("a&b.txt"));
    auto* status = Control<TPanel>("MyStatus");
    QCOMPARE(status->text(), QStringLiteral("Output file created: a&b.txt"));
    ReplaceMemo({"a&b"});
    auto* display = Control<QLabel>("MessageDisplay");
    QCOMPARE(display->text(), QStringLiteral("Problem on line 1: a&b"));

    // Taken as an accelerator, the "&" would not be laid out and the text would be narrower.
    for (QLabel* label : {static_cast<QLabel*>(status), display}) {
        const QFontMetrics metrics(label->font());
        // The size hint must cover the text's full advance, ampersand included.
        QVERIFY(label->sizeHint().width() >= metrics.horizontalAdvance(label->text()));
    }
    // The message label is sized exactly to its hint.
    QCOMPARE(display->width(), display->sizeHint().width());
}

// ---- Layout ----

void Unit1Test::tabOrder() {
    Build();
    form_->activateWindow();
    // The window must be active for key clicks to move the focus.
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    Control<QPushButton>("BitBtn1")->setFocus();
    QStringList visited;
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget()->objectName();
    }
    // Only the checked radio button, TDT, is in the Tab chain. Tab leaves the memo instead of
    // being typed into it.
    QCOMPARE(visited, (QStringList{"InputFileName", "MyFields", "BitBtn2", "TDT", "BitBtn1"}));

    QTest::mouseClick(Control<QRadioButton>("CDT"), Qt::LeftButton);
    QVERIFY(!Control<QRadioButton>("TDT")->isChecked());
    Control<QPushButton>("BitBtn2")->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // Once CDT is checked, it takes TDT's place in the chain.
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("CDT"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("BitBtn1"));
}

void Unit1Test::layout_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");

    QTest::newRow("BitBtn1") << "BitBtn1" << QRect(18, 16, 105, 25);
    QTest::newRow("InputFileName") << "InputFileName" << QRect(130, 17, 223, 21);
    QTest::newRow("MyFields") << "MyFields" << QRect(18, 80, 169, 169);
    QTest::newRow("GroupBox1") << "GroupBox1" << QRect(208, 136, 145, 57);
    QTest::newRow("BitBtn2") << "BitBtn2" << QRect(256, 208, 97, 41);
    QTest::newRow("MyStatus") << "MyStatus" << QRect(0, 265, 377, 26);
    // The bar sits inside the status panel with a 1-pixel margin on each side: 375 = 377 - 2.
    QTest::newRow("ProgressBar") << "ProgressBar" << QRect(1, 1, 375, 24);
}

void Unit1Test::layout() {
    QFETCH(QString, name);
    QFETCH(QRect, geometry);

    Build();
    // The window's fixed starting size, 377 by 291, with an 11-pixel font.
    QCOMPARE(form_->size(), QSize(377, 291));
    QCOMPARE(form_->windowTitle(), QStringLiteral("Convert Columnar ASCII to Delimited"));
    QCOMPARE(form_->font().pixelSize(), 11);
    QCOMPARE(Control<QWidget>(qPrintable(name))->geometry(), geometry);
    QCOMPARE(Control<QLabel>("Label1")->pos(), QPoint(19, 56));
    // The radio buttons keep their place and grow, within their frame, to show their text.
    for (const char* button : {"TDT", "CDT"}) {
        auto* radio = Control<QRadioButton>(button);
        // TDT at y 17 and CDT 16 pixels below it at y 33.
        QCOMPARE(radio->pos(), QPoint(16, button == std::string("TDT") ? 17 : 33));
        QCOMPARE(radio->height(), 17);
        QVERIFY(radio->width() >= 113);
        QVERIFY(radio->width() >= radio->sizeHint().width());
        // QRect::right() is x + width - 1, so the button ends inside the group box.
        QVERIFY(radio->geometry().right() < Control<QGroupBox>("GroupBox1")->width());
    }
    QCOMPARE(Control<QLabel>("MessageDisplay")->pos(), QPoint(208, 96));
    QCOMPARE(Control<QGroupBox>("GroupBox1")->title(), QStringLiteral(" Output format "));
    QCOMPARE(Control<QPushButton>("BitBtn2")->iconSize(), QSize(17, 17));
    // The picture's silver background, the colour of its bottom-left pixel, is transparent.
    const QImage picture = Control<QPushButton>("BitBtn2")->icon().pixmap(17, 17).toImage();
    QCOMPARE(picture.size(), QSize(17, 17));
    // Of the 17-pixel picture, the bottom-left pixel at (0, 16) is fully transparent and (3, 3) is
    // pure blue.
    QCOMPARE(picture.pixelColor(0, 16).alpha(), 0);
    QCOMPARE(picture.pixelColor(3, 3), QColor(0, 0, 255));
    QVERIFY(!form_->windowIcon().isNull());

    // Only the status panel follows the window's size.
    form_->resize(500, 400);
    // At 500 by 400 the panel stays 26 pixels high at the bottom, 400 - 26 = 374. The bar inside
    // it is 500 - 2 = 498 wide.
    QCOMPARE(Control<TPanel>("MyStatus")->geometry(), QRect(0, 374, 500, 26));
    QCOMPARE(Control<QProgressBar>("ProgressBar")->geometry(), QRect(1, 1, 498, 24));
    if (name != "MyStatus" && name != "ProgressBar")
        QCOMPARE(Control<QWidget>(qPrintable(name))->geometry(), geometry);
}

// ---- Closing ----

void Unit1Test::closingWritesSettings() {
    WriteBytes(Temp("in.txt"), "x\r\n");
    Build();
    ChooseInput(Temp("in.txt"));
    // Four lines are typed, the last wider than the memo, so it wraps into two rows or more and
    // the memo holds at least five.
    ReplaceMemo({"1-5", "", "abc", "1-5" + QString(80, ' ') + "6-10"});
    QTest::mouseClick(Control<QRadioButton>("CDT"), Qt::LeftButton);
    const Lines rows = MemoLines();
    QVERIFY(rows.size() >= 5);
    form_->close();
    QVERIFY(errors_.isEmpty());

    std::string input;
    Lines saved;
    // ReadSettings with its default source and seams reads back what the close wrote.
    tessarin::ReadSettings(SettingsPath().toStdString(),
                           {[&](const std::string& path) { input = path; },
                            [&](const std::string& line) { saved.push_back(line); }});
    QCOMPARE(input, Temp("in.txt").toStdString());
    // Each wrapped row was saved as a line of its own.
    QCOMPARE(saved, rows);

    // The next start finds them again, each wrapped row a line of its own; the problem line
    // keeps the list invalid, so the default lines follow.
    Build();
    // A new window replaces the old one and reads the settings.
    QCOMPARE(Control<QLineEdit>("InputFileName")->text(), QStringLiteral("in.txt"));
    Lines expected = rows;
    expected.insert(expected.end(), tessarin::kDefaultFieldLines.begin(),
                    tessarin::kDefaultFieldLines.end());
    QCOMPARE(MemoLines(), expected);
    QCOMPARE(Control<QLabel>("MessageDisplay")->text(), QStringLiteral("Problem on line 3: abc"));
    // The comma choice is not kept: the next start is tab-delimited again.
    QVERIFY(Control<QRadioButton>("TDT")->isChecked());
}

void Unit1Test::closingWhenSettingsCannotBeWritten() {
    Build();
    // A folder in place of the settings file makes the write at close fail.
    QVERIFY(QDir().mkdir(SettingsPath()));
    form_->close();
    QCOMPARE(errors_, QStringList{"File access denied."});
    // The window closes anyway, after the error box.
    QVERIFY(!form_->isVisible());
}

// ---- Activation ----

void Unit1Test::activationShowsAboutBox() {
    Build();
    // Before the about box exists an activation does nothing.
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    // Lets any queued reaction to the activation run while no box exists.
    QCoreApplication::processEvents();

    // SplashForm is the global box that this test expects activation to show.
    SplashForm = new TSplashForm;
    int shown = 0;
    bool repeatHandled = false;
    struct ShowCounter : QObject {
        int* count;
        // Counts Show events and returns false, so the box still gets every event.
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Show)
                ++*count;
            return false;
        }
    } counter;
    counter.count = &shown;
    SplashForm->installEventFilter(&counter);
    // Set before the activation, to fire while the box is up. It checks the box is visible and
    // activates again; 50 ms later it closes the box with done.
    QTimer::singleShot(50, this, [&] {
        QVERIFY(SplashForm->isVisible());
        // A further activation while the box is open brings it forward, not a second one.
        emit qApp->applicationStateChanged(Qt::ApplicationInactive);
        emit qApp->applicationStateChanged(Qt::ApplicationActive);
        QTimer::singleShot(50, this, [&] {
            repeatHandled = true;
            SplashForm->done(QDialog::Accepted);
        });
    });
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    // QTRY_VERIFY keeps processing events until the condition holds or its time runs out.
    QTRY_VERIFY(repeatHandled);
    QTRY_VERIFY(!SplashForm->isVisible());
    QCoreApplication::processEvents();
    // A single Show event: the second activation did not show the box again.
    QCOMPARE(shown, 1);
    // Deleted and reset to null, so no later test sees the global.
    delete SplashForm;
    SplashForm = nullptr;
}

// ---- Small additions to the window ----

// Raw reads that record whether the busy cursor is up while the conversion reads.
std::vector<bool> g_busy_at_read;
// Records, at each read, whether the application's override cursor is the wait cursor. A negative
// descriptor only records and returns 0; ReadNotingTheCursorThenFail uses that before its own
// read.
ssize_t ReadNotingTheCursor(int fd, void* buf, size_t count) {
    const QCursor* cursor = QApplication::overrideCursor();
    g_busy_at_read.push_back(cursor && cursor->shape() == Qt::WaitCursor);
    return fd < 0 ? 0 : ::read(fd, buf, count);
}

ssize_t ReadNotingTheCursorThenFail(int fd, void* buf, size_t count) {
    ReadNotingTheCursor(-1, nullptr, 0);
    return ReadOnceThenFail(fd, buf, count);
}

void Unit1Test::busyCursorWhileConverting_data() {
    QTest::addColumn<bool>("fails");
    QTest::newRow("a conversion that succeeds") << false;
    QTest::newRow("a conversion that fails part-way") << true;
}

void Unit1Test::busyCursorWhileConverting() {
    QFETCH(bool, fails);
    Build();
    // Three read blocks' worth of lines, so the conversion reads several times.
    WriteBytes(Temp("in.txt"),
               Repeated("ABCDE12345XYYYY\r\n", 3 * tessarin::LineReader::kBlockSize));
    ChooseInput(Temp("in.txt"));
    g_busy_at_read.clear();
    g_reads = 0;
    read_ = fails ? ReadNotingTheCursorThenFail : ReadNotingTheCursor;
    std::vector<bool> busy_at_box;
    const auto note = [&] { busy_at_box.push_back(QApplication::overrideCursor() != nullptr); };
    // The handlers are replaced for this test only. Each box notes whether any override cursor is
    // set, and the save dialog always answers out.txt.
    dialogs::Handlers handlers;
    handlers.Message = [&](const QString& text) {
        note();
        messages_.push_back({text});
    };
    handlers.Error = [&](const QString& text) {
        note();
        errors_ << text;
    };
    handlers.ChooseFile = [&](QWidget*, dialogs::FileDialogKind, const QString&) {
        return std::optional<QString>(Temp("out.txt"));
    };
    // A fresh copy of the seams, which still look at read_ on each call.
    handlers.Files = Files();
    dialogs::SetHandlers(handlers);
    QTest::mouseClick(Control<QPushButton>("BitBtn2"), Qt::LeftButton);
    QVERIFY(!g_busy_at_read.empty());
    // Every raw read happened under the wait cursor.
    QVERIFY(std::all_of(g_busy_at_read.begin(), g_busy_at_read.end(), [](bool b) { return b; }));
    // The boxes that follow, and the window after them, have the ordinary cursor again.
    QCOMPARE(busy_at_box, std::vector<bool>{false});
    // No override cursor is left on the application.
    QVERIFY(QApplication::overrideCursor() == nullptr);
    // A failing read gives one error box and no success message.
    QCOMPARE(errors_.size(), fails ? 1 : 0);
}

void Unit1Test::droppedFileSetsTheInput_data() {
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("onTheMemo");  // dropped on the field list rather than the window

    QTest::newRow("one file is taken as the input")
        << QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("%DIR%/in.txt"))} << true << "in.txt"
        << false;
    QTest::newRow("a file on the field list is the input too, not text for the list")
        << QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("%DIR%/in.txt"))} << true << "in.txt"
        << true;
    QTest::newRow("two files are refused")
        << QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("%DIR%/in.txt")),
                       QUrl::fromLocalFile(QStringLiteral("%DIR%/other.txt"))}
        << false << "" << false;
    QTest::newRow("a web address is refused")
        << QList<QUrl>{QUrl(QStringLiteral("https://example.org/in.txt"))} << false << "" << false;
}

void Unit1Test::droppedFileSetsTheInput() {
    QFETCH(QList<QUrl>, urls);
    QFETCH(bool, taken);
    QFETCH(QString, shown);
    QFETCH(bool, onTheMemo);

    Build();
    WriteBytes(Temp("in.txt"), "ABCDE12345XYYYY\r\n");
    auto* memo = Control<TMemo>("MyFields");
    const QString fields = memo->toPlainText();
    // %DIR% becomes the temporary folder in local file URLs only; the web address is left as it
    // is.
    for (QUrl& url : urls) {
        if (url.isLocalFile())
            url = QUrl::fromLocalFile(url.toLocalFile().replace("%DIR%", dir_->path()));
    }
    QMimeData data;
    data.setUrls(urls);
    // Delivered as the window system delivers them, to the widget under the pointer.
    QWidget* target = onTheMemo ? memo->viewport() : form_.get();
    const QPoint at = onTheMemo ? QPoint(20, 20) : QPoint(300, 40);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    // The drag is accepted just when it carries one local file.
    QCOMPARE(enter.isAccepted(), taken);
    if (taken) {
        // The drag was taken by the window, which gets the drop.
        QDropEvent drop(QPointF(target->mapTo(form_.get(), at)), Qt::CopyAction, &data,
                        Qt::LeftButton, Qt::NoModifier);
        // The drop point is mapped from the target into the window's coordinates before the window
        // gets the drop.
        QApplication::sendEvent(form_.get(), &drop);
    }
    QCOMPARE(Control<QLineEdit>("InputFileName")->text(), shown);
    // The memo's text is unchanged: a file dropped on it is not inserted as text.
    QCOMPARE(memo->toPlainText(), fields);
    // As after Choose input file: the conversion reads that file.
    Convert(Temp("out.txt"));
    if (taken) {
        // The dropped file is converted with the default fields into tab-delimited output.
        QCOMPARE(ReadBytes(Temp("out.txt")), QByteArray("ABCDE\t12345\tX\tYYYY\r\n"));
    } else {
        QCOMPARE(messages_.size(), size_t{1});
        QCOMPARE(messages_[0].Text, QStringLiteral("Please specify the file to be converted"));
    }
}

void Unit1Test::enterPressesTheFocusedButton_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("message");  // the notice it leads to, if any
    QTest::addColumn<int>("opened");       // file dialogs asked for

    QTest::newRow("Return on Choose input file") << "BitBtn1" << int(Qt::Key_Return) << "" << 1;
    QTest::newRow("Enter on Choose input file") << "BitBtn1" << int(Qt::Key_Enter) << "" << 1;
    QTest::newRow("Return on Convert!")
        << "BitBtn2" << int(Qt::Key_Return) << "Please specify the file to be converted" << 0;
}

void Unit1Test::enterPressesTheFocusedButton() {
    QFETCH(QString, button);
    QFETCH(int, key);
    QFETCH(QString, message);
    QFETCH(int, opened);

    Build();
    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    auto* pressed = Control<QPushButton>(qPrintable(button));
    pressed->setFocus();
    QTest::keyClick(pressed, Qt::Key(key));
    // Return or Enter on Choose input file asks for the open dialog once; with no answer queued,
    // it counts as cancelled.
    QCOMPARE(int(asked_.size()), opened);
    QCOMPARE(messages_.size(), size_t(message.isEmpty() ? 0 : 1));
    if (!message.isEmpty())
        QCOMPARE(messages_[0].Text, message);
    // Enter in the memo still starts a new line there.
    auto* memo = Control<TMemo>("MyFields");
    memo->setFocus();
    const QString before = memo->toPlainText();
    QTest::keyClick(memo, Qt::Key_Return);
    // One character longer, the new line break, so Return in the memo presses no button.
    QCOMPARE(memo->toPlainText().size(), before.size() + 1);
}

void Unit1Test::notSmallerThanTheLayout() {
    Build();
    QCOMPARE(form_->minimumSize(), QSize(377, 291));
    form_->resize(200, 150);
    // A smaller size is refused and the window keeps 377 by 291.
    QCOMPARE(form_->size(), QSize(377, 291));
    // Convert! stays in the window and the status line below the memo.
    QVERIFY(form_->rect().contains(Control<QPushButton>("BitBtn2")->geometry()));
    QVERIFY(Control<TPanel>("MyStatus")->y() >= Control<TMemo>("MyFields")->geometry().bottom());
    // The border still lets it grow.
    form_->resize(600, 500);
    QCOMPARE(form_->size(), QSize(600, 500));
}

// A list that gives no field gets the default lines at its first start, and nothing more later.
void Unit1Test::defaultsAreAppendedOnce() {
    WriteBytes(SettingsPath(), "FieldDef=abc\r\n");
    const Lines expected{"abc", "1-5", "6-10", "11", "12-15"};
    // Three starts in a row. Each close writes the list, and the next start reads it back already
    // ending with the defaults, so none are appended again.
    for (int start = 1; start <= 3; ++start) {
        Build();
        QCOMPARE(MemoLines(), expected);
        QCOMPARE(Control<QLabel>("MessageDisplay")->text(),
                 QStringLiteral("Problem on line 1: abc"));
        form_->close();
        form_.reset();
        QVERIFY(errors_.isEmpty());
    }
}

// ---- The preview ----

TPreviewForm* Unit1Test::OpenPreview() {
    // Runs the window's preview slot by name. Returns null if the preview never appears on screen.
    QMetaObject::invokeMethod(form_.get(), "ShowPreview");
    TPreviewForm* preview = form_->Preview();
    if (preview && !QTest::qWaitForWindowExposed(preview))
        return nullptr;
    return preview;
}

// The preview shows `lines` with the columns of `fields` shaded just where they cut pieces, and
// the pieces below as the output shows them.
void Unit1Test::CheckPreviewAgainst(const Lines& lines, const Lines& fields) {
    // Validates the same lines with the library to get the field table and the status text the
    // preview must show.
    tessarin::FieldTable table;
    const tessarin::FieldListResult checked = tessarin::ValidateFieldList(fields, table);
    auto* view = PreviewControl<TColumnView>("Columns");
    auto* pieces = PreviewControl<QTableView>("Pieces")->model();
    QCOMPARE(view->RowCount(), int(lines.size()));
    QCOMPARE(pieces->rowCount(), int(lines.size()));
    QCOMPARE(pieces->columnCount(), int(table.FieldCount));
    QCOMPARE(PreviewControl<QLabel>("PreviewStatus")->text(), QString::fromStdString(checked.Text));
    const auto format = tessarin::DelimitedFormat({});
    for (size_t row = 0; row < lines.size(); ++row) {
        std::vector<std::string_view> cut;
        // The loop reads Fields[1] to Fields[FieldCount], numbering fields from 1.
        for (int32_t i = 1; i <= table.FieldCount; ++i)
            cut.push_back(tessarin::PieceOf(lines[row], table.Fields[i]));
        // Columns are 1-based and run two past the line's end, so the check also covers shading
        // past the text.
        for (int column = 1; column <= int(lines[row].size()) + 2; ++column) {
            int covering = 0, field = 0;
            for (size_t i = 0; i < cut.size(); ++i) {
                // An empty piece gets a start of 0 and a length of 0, so it covers no column.
                const size_t from = cut[i].empty() ? 0 : size_t(cut[i].data() - lines[row].data());
                if (size_t(column - 1) >= from && size_t(column - 1) < from + cut[i].size()) {
                    ++covering;
                    field = int(i) + 1;
                }
            }
            // For "ABCDE12345XYYYY" with fields 1-4 and 3-6, column 3 is covered twice and is
            // Overlap. Column 1 is covered only by field 1 and is Odd, column 5 only by field 2
            // and is Even, and column 7 is None.
            const TColumnView::Shade expected = covering == 0    ? TColumnView::Shade::None
                                                : covering > 1   ? TColumnView::Shade::Overlap
                                                : field % 2 == 1 ? TColumnView::Shade::Odd
                                                                 : TColumnView::Shade::Even;
            QVERIFY2(view->ShadeAt(int(row), column) == expected,
                     qPrintable(QStringLiteral("line %1 column %2").arg(row).arg(column)));
        }
        for (size_t i = 0; i < cut.size(); ++i) {
            std::string piece;
            // The expected cell is the piece as the default delimited format writes it, read as
            // Latin-1.
            format->AppendPiece(cut[i], piece);
            QCOMPARE(pieces->index(int(row), int(i)).data().toString(),
                     QString::fromLatin1(piece.data(), qsizetype(piece.size())));
        }
    }
}

void Unit1Test::previewOpens_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("from the memo's context menu") << "menu";
    QTest::newRow("with F5") << "F5";
}

void Unit1Test::previewOpens() {
    QFETCH(QString, how);

    WriteBytes(Temp("in.txt"), "ABCDE12345XYYYY\r\nAB,DE\r\n");
    Build();
    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    ChooseInput(Temp("in.txt"));
    auto* memo = Control<TMemo>("MyFields");
    QVERIFY(memo->toolTip().contains(QStringLiteral("F5")));
    if (how == "menu") {
        QStringList entries;
        // Fires once the menu has popped up. It lists the entries, closes the menu and triggers
        // the preview entry.
        QTimer::singleShot(0, this, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            QVERIFY(menu);
            QAction* preview = nullptr;
            for (QAction* action : menu->actions()) {
                entries << action->text();
                if (action->text() == QStringLiteral("Preview\u2026"))
                    preview = action;
            }
            QVERIFY(preview);
            menu->close();
            preview->trigger();
        });
        QContextMenuEvent menu_event(QContextMenuEvent::Mouse, QPoint(20, 20),
                                     memo->mapToGlobal(QPoint(20, 20)));
        QCoreApplication::sendEvent(memo->viewport(), &menu_event);
        // The standard edit entries come first.
        QVERIFY2(entries.size() > 3, qPrintable(entries.join('|')));
        // The preview entry comes last, after the standard entries.
        QCOMPARE(entries.back(), QStringLiteral("Preview\u2026"));
    } else {
        memo->setFocus();
        QTest::keyClick(memo, Qt::Key_F5);
    }
    TPreviewForm* preview = form_->Preview();
    QVERIFY(preview);
    QVERIFY(QTest::qWaitForWindowExposed(preview));
    QVERIFY(preview->isWindow());
    QCOMPARE(preview->parentWidget(), form_.get());
    QVERIFY(!preview->isModal());
    // Beside the main window, not on it.
    QVERIFY(preview->x() >= form_->frameGeometry().right() ||
            preview->frameGeometry().right() <= form_->x() || preview->x() < form_->x());
    QCOMPARE(PreviewControl<QPushButton>("AddField")->text(), QStringLiteral("Add field"));
    QCOMPARE(PreviewControl<QPushButton>("SuggestFields")->text(),
             QStringLiteral("Suggest fields"));
    // Column 1 is the second field, whose header shows its line, "6-10".
    QCOMPARE(PreviewControl<QTableView>("Pieces")->model()->headerData(1, Qt::Horizontal),
             QVariant(QStringLiteral("6-10")));
    CheckPreviewAgainst({"ABCDE12345XYYYY", "AB,DE"}, tessarin::kDefaultFieldLines);
    // Opening it again brings the same window forward.
    QTest::keyClick(memo, Qt::Key_F5);
    // F5 again with the memo focused brings the same window forward, and only one preview child
    // exists.
    QCOMPARE(form_->Preview(), preview);
    QCOMPARE(form_->findChildren<TPreviewForm*>().size(), 1);
}

void Unit1Test::previewFollowsEdits_data() {
    QTest::addColumn<QStringList>("typed");
    QTest::newRow("two fields side by side") << QStringList{"1-3", "4-6"};
    QTest::newRow("overlapping fields") << QStringList{"1-4", "3-6", "10"};
    QTest::newRow("a field past the short lines") << QStringList{"5-20"};
    QTest::newRow("a problem line shows the problem and no shading") << QStringList{"1-3", "x"};
    QTest::newRow("an empty list") << QStringList{};
    QTest::newRow("one column each, alternating")
        << QStringList{"1", "2", "3", "4", "5", "6", "7", "8"};
}

void Unit1Test::previewFollowsEdits() {
    QFETCH(QStringList, typed);

    // Lines with a tab, a comma, a short line, an empty line and bytes above 127, to check the
    // shading and the pieces for each kind.
    WriteBytes(Temp("in.txt"), "ab,d\tfghij\r\nabc\r\n\r\nABCDEFGHIJKLMN\x01\xE9\r\n");
    Build();
    ChooseInput(Temp("in.txt"));
    QVERIFY(OpenPreview());
    // The preview is already open, so its shading must follow the typed edits.
    ReplaceMemo(typed);
    Lines fields;
    for (const QString& line : typed) fields.push_back(line.toStdString());
    // The lines are compared without their CRLF endings.
    CheckPreviewAgainst({"ab,d\tfghij", "abc", "", "ABCDEFGHIJKLMN\x01\xE9"}, fields);
}

void Unit1Test::previewFollowsTheInput() {
    WriteBytes(Temp("one.txt"), "first\r\n");
    WriteBytes(Temp("two.txt"), "second\r\nthird\r\n");
    Build();
    ChooseInput(Temp("one.txt"));
    QVERIFY(OpenPreview());
    CheckPreviewAgainst({"first"}, tessarin::kDefaultFieldLines);
    ChooseInput(Temp("two.txt"));
    CheckPreviewAgainst({"second", "third"}, tessarin::kDefaultFieldLines);
    // Only the first lines are read.
    QByteArray many;
    // 150 lines, of which the preview shows the first 100.
    for (int i = 0; i < 150; ++i) many += "x\n";
    WriteBytes(Temp("many.txt"), many);
    ChooseInput(Temp("many.txt"));
    QCOMPARE(PreviewControl<TColumnView>("Columns")->RowCount(), 100);
}

void Unit1Test::previewOfNoUsableInput_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("status");
    QTest::newRow("no input chosen") << "none"
                                     << "Please specify the file to be converted";
    // A FIFO would hold the window at the first read.
    QTest::newRow("a FIFO counts as no input") << "fifo"
                                               << "Please specify the file to be converted";
    QTest::newRow("a file another program writes") << "locked"
                                                   << "I/O error 32.";
}

void Unit1Test::previewOfNoUsableInput() {
    QFETCH(QString, kind);
    QFETCH(QString, status);

    Build();
    if (kind == "fifo") {
        MakeFifo(Temp("fifo"));
        ChooseInput(Temp("fifo"));
    }
    std::optional<LockHolder> lock;
    if (kind == "locked") {
        WriteBytes(Temp("in.txt"), "abc\n");
        ChooseInput(Temp("in.txt"));
        // The lock is taken after the input was chosen and stays until the test ends.
        lock.emplace(Temp("in.txt").toStdString());
        QVERIFY(lock->Held());
    }
    QVERIFY(OpenPreview());
    // The preview's status shows the problem, and errors_ stays empty.
    QCOMPARE(PreviewControl<QLabel>("PreviewStatus")->text(), status);
    // No rows are shown.
    QCOMPARE(PreviewControl<TColumnView>("Columns")->RowCount(), 0);
    // Nothing waits and nothing is lost: the memo still follows and keeps its lines.
    ReplaceMemo({"1-2"});
    QCOMPARE(PreviewControl<QLabel>("PreviewStatus")->text(), status);
    QCOMPARE(MemoLines(), Lines{"1-2"});
    QVERIFY(errors_.isEmpty());
}

void Unit1Test::addFieldAppendsTheSelectedColumns_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("added");
    QTest::addColumn<int>("at");  // its line in the list: in column order, not at the end
    QTest::newRow("dragged to the right") << 3 << 5 << "3-5" << 1;
    QTest::newRow("dragged to the left") << 9 << 6 << "6-9" << 2;
    QTest::newRow("one column") << 7 << 7 << "7" << 2;
    QTest::newRow("past every field's start") << 13 << 15 << "13-15" << 4;
}

void Unit1Test::addFieldAppendsTheSelectedColumns() {
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, added);
    QFETCH(int, at);

    WriteBytes(Temp("in.txt"), "ABCDE12345XYYYY\r\n");
    Build();
    ChooseInput(Temp("in.txt"));
    QVERIFY(OpenPreview());
    auto* add = PreviewControl<QPushButton>("AddField");
    QVERIFY(!add->isEnabled());
    auto* view = PreviewControl<TColumnView>("Columns");
    // Press, move and release at column positions of row 0 make a drag selection.
    QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->PointOf(0, from));
    QTest::mouseMove(view->viewport(), view->PointOf(0, to));
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->PointOf(0, to));
    // The selection is normalised, smaller column first, whichever way it was dragged.
    QCOMPARE(
        view->SelectedColumns(),
        (std::optional<std::pair<int, int>>(std::pair(std::min(from, to), std::max(from, to)))));
    QVERIFY(add->isEnabled());
    QTest::mouseClick(add, Qt::LeftButton);
    Lines expected = tessarin::kDefaultFieldLines;
    // The new field is inserted after each default line that starts at or before it: 3-5 goes
    // after 1-5, 6-9 after 6-10, and 13-15 at the end, at index 4.
    expected.insert(expected.begin() + at, added.toStdString());
    QCOMPARE(MemoLines(), expected);
    // The four defaults plus the added field make five.
    QCOMPARE(Control<QLabel>("MessageDisplay")->text(), QStringLiteral("Fields defined: 5"));
    CheckPreviewAgainst({"ABCDE12345XYYYY"}, expected);
    // One undo step takes it back.
    Control<TMemo>("MyFields")->undo();
    // A single undo restores the four defaults.
    QCOMPARE(MemoLines(), tessarin::kDefaultFieldLines);
}

void Unit1Test::suggestFieldsReplacesTheList_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QStringList>("suggested");  // empty: the memo is left as it is
    QTest::addColumn<QString>("status");

    QTest::newRow("fields apart") << QByteArray("ab  cd\r\nef  gh\r\n") << QStringList{"1-4", "5-6"}
                                  << "Fields defined: 2";
    QTest::newRow("nothing to tell apart")
        << QByteArray("abcdef\r\n") << QStringList{"1-6"}
        << "Fields defined: 1 (no blank column tells fields apart: one field covers the longest "
           "line)";
    QTest::newRow("an empty input")
        << QByteArray() << QStringList{} << "nothing to suggest: the input is empty";
}

void Unit1Test::suggestFieldsReplacesTheList() {
    QFETCH(QByteArray, input);
    QFETCH(QStringList, suggested);
    QFETCH(QString, status);

    WriteBytes(Temp("in.txt"), input);
    Build();
    ChooseInput(Temp("in.txt"));
    ReplaceMemo({"1-2", "x", "9"});
    const QString before = Control<TMemo>("MyFields")->toPlainText();
    QVERIFY(OpenPreview());
    QTest::mouseClick(PreviewControl<QPushButton>("SuggestFields"), Qt::LeftButton);
    // The preview's status reports the outcome, including when nothing is suggested.
    QCOMPARE(PreviewControl<QLabel>("PreviewStatus")->text(), status);
    auto* memo = Control<TMemo>("MyFields");
    // An empty input suggests nothing and the memo keeps its text.
    if (suggested.isEmpty()) {
        QCOMPARE(memo->toPlainText(), before);
        return;
    }
    Lines expected;
    for (const QString& line : suggested) expected.push_back(line.toStdString());
    QCOMPARE(MemoLines(), expected);
    QCOMPARE(Control<QLabel>("MessageDisplay")->text(),
             QStringLiteral("Fields defined: %1").arg(suggested.size()));
    // One undo step brings the old list back.
    memo->undo();
    QCOMPARE(memo->toPlainText(), before);
    // After undo the problem line is back and is reported again.
    QCOMPARE(Control<QLabel>("MessageDisplay")->text(), QStringLiteral("Problem on line 2: x"));
}

// The program ends when its main window closes, the preview open or not.
void Unit1Test::closingTheMainWindowEndsTheProgram() {
    Build();
    QVERIFY(OpenPreview());
    // The QPointer becomes null if the preview is deleted, so the check below shows it still
    // exists.
    QPointer<TPreviewForm> preview = form_->Preview();
    bool ended_by_timeout = false;
    // Closes the window once the event loop below runs; with the form as context, the timer is
    // dropped if the form is gone.
    QTimer::singleShot(0, form_.get(), [&] { form_->close(); });
    // A safety exit with code 1 after five seconds, so a program that does not end fails instead
    // of hanging.
    QTimer::singleShot(5000, this, [&] {
        ended_by_timeout = true;
        QCoreApplication::exit(1);
    });
    // exec returns 0 when the program ends through the main window's close.
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(!ended_by_timeout);
    QVERIFY(preview);
    // The preview is hidden but not deleted.
    QVERIFY(!preview->isVisible());
}

// QTEST_MAIN creates the application object and runs each private slot as a test, calling init
// before and cleanup after each one.
QTEST_MAIN(Unit1Test)
#include "Unit1-test.moc"
