// The preview window's choices of how the input is read and the output written, driven through
// their controls by name, held to tessarin-convert with the matching options.
#include <QtTest>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Preview.h"
#include "Unit1.h"
#include "arguments.h"
#include "column_view.h"
#include "controls.h"
#include "desktop.h"
#include "dialogs.h"
#include "settings_file.h"
#include "test_support.h"

namespace {

using Lines = std::vector<std::string>;

// Gives an empty array when the file cannot be opened, so a missing output compares as empty bytes
// instead of failing here.
QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// QVERIFY and QCOMPARE return from this helper only; the failure is recorded, but the calling test
// goes on.
void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The path the program would read at this moment. init and cleanup delete it, so every test starts
// and ends without settings.
QString SettingsPath() {
    return QString::fromStdString(tessarin::SettingsPathForReading());
}

// A file that is not there is ignored.
void RemoveSettings() {
    QFile::remove(SettingsPath());
}

// Names with the characters that spreadsheets and CSV readers trip over, laid out in characters.
const char* const kNames[] = {"Genève", "O\"Neil", "Pat \"Patty\"", "Zoë, Ann", "Łukasz", "Ng"};

// One record of a UTF-8 file laid out in characters: a name of 12, a town of 8, an amount of 6.
QByteArray Utf8Record(int i) {
    // Padding counts UTF-16 units, so the record is 26 characters but may be more bytes. For i =
    // 2: kNames[2] padded to 12, "Köln" to 8, and 14 right-justified to "    14"; that is 26
    // characters and 27 bytes, since ö takes two.
    QString name = QString::fromUtf8(kNames[i % 6]).leftJustified(12, QLatin1Char(' '));
    QString town = QString::fromUtf8(i % 2 ? "Zürich" : "Köln").leftJustified(8, QLatin1Char(' '));
    QString amount = QString::number(i * 7 % 100000).rightJustified(6, QLatin1Char(' '));
    return (name + town + amount).toUtf8();
}

// The EBCDIC 037 bytes of the letters, digits and blanks of `text`.
QByteArray Ebcdic037(const QByteArray& text) {
    // Only capitals, digits and the comma have bytes of their own; every other character, lower
    // case included, becomes the byte used for a blank.
    QByteArray bytes;
    for (const char c : text) {
        if (c >= 'A' && c <= 'I')
            bytes += char(0xC1 + (c - 'A'));
        else if (c >= 'J' && c <= 'R')
            bytes += char(0xD1 + (c - 'J'));
        else if (c >= 'S' && c <= 'Z')
            bytes += char(0xE2 + (c - 'S'));
        else if (c >= '0' && c <= '9')
            bytes += char(0xF0 + (c - '0'));
        else if (c == ',')
            bytes += char(0x6B);
        else
            bytes += char(0x40);
    }
    return bytes;
}

}  // namespace

// Each test gets a fresh temporary folder and a window built on demand. Every dialog goes through
// handlers that record messages and errors and answer file choices from answers_.
class ChoicesTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void defaultsChangeNothing();
    void outputIsTheCommandLines_data();
    void outputIsTheCommandLines();
    void refusedAsTheCommandLineRefuses_data();
    void refusedAsTheCommandLineRefuses();
    void previewShowsTheChosenCharacters_data();
    void previewShowsTheChosenCharacters();
    void choicesDisplayTellsWhatIsNotDefault();
    void inputChoicesAreRemembered();
    void settingsOfTheWindowConvertAlikeOnTheCommandLine();
    void replacementsAreReported();
    void recordWarningsInTheOneBox_data();
    void recordWarningsInTheOneBox();
    void recordChoicesAreRemembered();
    void failedConversionLosesNothing();
    void loadLayoutReadsASchema();
    void loadLayoutFromTheMemosMenu();
    void loadLayoutRefusesABadFile();
    void splitByAClickOnTheRuler_data();
    void splitByAClickOnTheRuler();
    void tenThousandUtf8RecordsLoadInPythonsCsv();
    void startArguments_data();
    void startArguments();
    void inputPathFrom_data();
    void inputPathFrom();
    void inputGivenAtStartReplacesTheRemembered();
    void programAnswersHelpAndVersion_data();
    void programAnswersHelpAndVersion();

  private:
    // Makes and shows a new main window, waiting until it is exposed so that clicks and keys reach
    // it.
    void Build();
    // A missing name stops the whole run with qFatal instead of failing one test, so a renamed
    // control shows up at once.
    template <typename T>
    T* Control(const char* name) {
        T* control = form_->findChild<T*>(QString::fromLatin1(name));
        if (!control)
            qFatal("no control %s", name);
        return control;
    }
    // Searches the preview form that form_->Preview() returns, not the main window.
    template <typename T>
    T* PreviewControl(const char* name) {
        T* control = form_->Preview()->findChild<T*>(QString::fromLatin1(name));
        if (!control)
            qFatal("no preview control %s", name);
        return control;
    }
    QString Temp(const QString& name) const { return dir_->filePath(name); }
    // F5 is pressed in the fields memo with the focus on it. Callers QVERIFY the result, because
    // the preview may fail to open.
    TPreviewForm* OpenPreview();
    // "Control=value": an index for a list, a text typed for a list one may type in, 1 for a
    // box to tick.
    void Choose(const QStringList& choices);
    // The path is queued before the click, and the file dialog opened by BitBtn1 takes it.
    void ChooseInput(const QString& path);
    // Queues the output path for the dialog opened by BitBtn2. A conversion refused before any
    // dialog leaves it queued.
    void Convert(const QString& output);
    Lines MemoLines() { return Control<TMemo>("MyFields")->Lines(); }
    // Runs the built tessarin-convert with the test's folder as its place. Its captured streams
    // are left there as .stdout and .stderr, as the folder listing in failedConversionLosesNothing
    // shows.
    tessarin::test::Outcome RunConvert(std::vector<std::string> args);
    // What tessarin-convert says of a command line it refuses, without its name.
    QString CommandLineRefusal(std::vector<std::string> args);

    // Deleted in cleanup, so every file a test writes goes with it.
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<TForm1> form_;
    // What the message and error handlers were given, in order.
    QStringList messages_;
    QStringList errors_;
    std::deque<QString> answers_;  // each dialog's choice in turn; none left: cancelled
    // How many file dialogs were opened. Tests reset it to check that a refused step opened none.
    int asked_ = 0;
};

// Removing the settings before any window is built means the window starts from its defaults.
void ChoicesTest::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    RemoveSettings();
    messages_.clear();
    errors_.clear();
    answers_.clear();
    asked_ = 0;
    dialogs::Handlers handlers;
    handlers.Message = [this](const QString& text) { messages_ << text; };
    handlers.Error = [this](const QString& text) { errors_ << text; };
    // Pops the oldest queued answer. An empty optional, given when nothing is queued, is taken as
    // a cancelled dialog.
    handlers.ChooseFile = [this](QWidget*, dialogs::FileDialogKind, const QString&) {
        ++asked_;
        std::optional<QString> answer;
        if (!answers_.empty()) {
            answer.emplace(answers_.front());
            answers_.pop_front();
        }
        return answer;
    };
    dialogs::SetHandlers(handlers);
    // Links the window opens go nowhere.
    desktop::SetOpenUrlHandler([](const QUrl&) {});
}

// The form goes first, while this test's handlers are still set. The settings file is deleted
// after it, so nothing the form leaves behind reaches the next test.
void ChoicesTest::cleanup() {
    form_.reset();
    dialogs::SetHandlers({});
    desktop::SetOpenUrlHandler({});
    RemoveSettings();
    dir_.reset();
}

void ChoicesTest::Build() {
    form_ = std::make_unique<TForm1>();
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
}

TPreviewForm* ChoicesTest::OpenPreview() {
    auto* memo = Control<TMemo>("MyFields");
    memo->setFocus();
    QTest::keyClick(memo, Qt::Key_F5);
    return form_->Preview();
}

// Each entry is split at its first '=' only, so the value may itself hold one. For
// "OutputDelimiter=semicolon ;" the name is OutputDelimiter and the value is "semicolon ;". A
// check box is clicked only when its state differs, so giving "1" twice leaves it ticked. An
// editable list has its text replaced by typing and Return, as a user would. Any other list gets
// the index, and a spin box gets the number. A control of another kind is passed over.
void ChoicesTest::Choose(const QStringList& choices) {
    for (const QString& choice : choices) {
        const QString name = choice.section(QLatin1Char('='), 0, 0);
        const QString value = choice.section(QLatin1Char('='), 1);
        QWidget* control = form_->Preview()->findChild<QWidget*>(name);
        QVERIFY2(control, qPrintable(name));
        if (auto* box = qobject_cast<QCheckBox*>(control)) {
            if (box->isChecked() != (value == QStringLiteral("1")))
                QTest::mouseClick(box, Qt::LeftButton);
        } else if (auto* list = qobject_cast<QComboBox*>(control); list && list->isEditable()) {
            list->lineEdit()->selectAll();
            QTest::keyClick(list->lineEdit(), Qt::Key_Delete);
            QTest::keyClicks(list->lineEdit(), value);
            QTest::keyClick(list->lineEdit(), Qt::Key_Return);
        } else if (list) {
            list->setCurrentIndex(value.toInt());
        } else if (auto* number = qobject_cast<QSpinBox*>(control)) {
            number->setValue(value.toInt());
        }
    }
}

void ChoicesTest::ChooseInput(const QString& path) {
    answers_.push_back(path);
    QTest::mouseClick(Control<QPushButton>("BitBtn1"), Qt::LeftButton);
}

void ChoicesTest::Convert(const QString& output) {
    answers_.push_back(output);
    QTest::mouseClick(Control<QPushButton>("BitBtn2"), Qt::LeftButton);
}

tessarin::test::Outcome ChoicesTest::RunConvert(std::vector<std::string> args) {
    return tessarin::test::Run({args}, TESSARIN_BUILD_DIR "/tessarin-convert",
                               dir_->path().toStdString());
}

// A refused command line ends with status 2. Any other status comes back as "exit status N", which
// callers check for. Only the first line of the error output is kept. For "tessarin-convert: a\\b"
// the result is "a\b".
QString ChoicesTest::CommandLineRefusal(std::vector<std::string> args) {
    const tessarin::test::Outcome cli = RunConvert(std::move(args));
    if (cli.status != 2)
        return QStringLiteral("exit status %1").arg(cli.status);
    const QString first = QString::fromUtf8(cli.err).section(QLatin1Char('\n'), 0, 0);
    // A terminal is shown a backslash doubled, so that no text can pass for an escape.
    return first.mid(QStringLiteral("tessarin-convert: ").size())
        .replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
}

// With every choice at its default the window is what it was: nothing shown, the same output,
// the same settings file.
void ChoicesTest::defaultsChangeNothing() {
    // One record of 15 bytes, cut by the four default field lines that the settings check below
    // shows: 1-5, 6-10, 11 and 12-15.
    WriteBytes(Temp("in.txt"), "A,CDE12345XYYYY\r\n");
    Build();
    ChooseInput(Temp("in.txt"));
    QVERIFY(OpenPreview());
    QVERIFY(!Control<QLabel>("ChoicesDisplay")->isVisible());
    QVERIFY(!PreviewControl<QLabel>("ChoicesProblem")->isVisible());
    // Chosen and taken back: the defaults again.
    Choose({"OutputQuote=1"});
    QVERIFY(Control<QLabel>("ChoicesDisplay")->isVisible());
    Choose({"OutputQuote=0"});
    QVERIFY(!Control<QLabel>("ChoicesDisplay")->isVisible());
    Convert(Temp("out.txt"));
    // Under the default quoting the first field is quoted because it holds a comma, even though
    // the delimiter is a tab.
    QCOMPARE(ReadBytes(Temp("out.txt")), QByteArray("\"A,CDE\"\t12345\tX\tYYYY\r\n"));
    QCOMPARE(messages_, QStringList{"Conversion completed!"});
    form_->close();
    // The saved file has only the Input line and the field lines, each ended by CR LF, and no key
    // for any choice.
    QCOMPARE(ReadBytes(SettingsPath()), "Input=" + QFile::encodeName(Temp("in.txt")) +
                                            "\r\nFieldDef=1-5\r\nFieldDef=6-10\r\nFieldDef=11\r\n"
                                            "FieldDef=12-15\r\n");
}

void ChoicesTest::outputIsTheCommandLines_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<bool>("comma");
    QTest::addColumn<QStringList>("choices");
    QTest::addColumn<QStringList>("options");

    QByteArray utf8;
    for (int i = 0; i < 60; ++i) utf8 += Utf8Record(i) + (i % 3 ? "\n" : "\r\n");
    // Matches Utf8Record's widths in characters: 12 for the name, 8 for the town and 6 for the
    // amount.
    const QStringList layout{"1-12", "13-20", "21-26"};

    // InputUnits index 1 is characters. comma true clicks the CDT button, which -c matches on the
    // command line.
    QTest::newRow("UTF-8 in characters, standard CSV, header")
        << utf8 << layout << true
        << QStringList{"InputEncoding=UTF-8", "InputUnits=1", "OutputQuote=1", "OutputHeader=1"}
        << QStringList{"-c", "--encoding=UTF-8", "--units=chars", "--quote=rfc4180", "--header"};
    // Characters with no set chosen must match --units=chars with no --encoding.
    QTest::newRow("characters without a set are UTF-8, trimmed")
        << utf8 << layout << true << QStringList{"InputUnits=1", "OutputQuote=1", "OutputTrim=1"}
        << QStringList{"-c", "--units=chars", "--quote=rfc4180", "--trim"};
    // In bytes, the cut at 6 can fall inside a character of two bytes. EncodingErrors index 1
    // matches --encoding-errors=replace.
    QTest::newRow("UTF-8 in bytes, LF and a byte order mark")
        << utf8 << QStringList{"1-6", "7-20"} << false
        << QStringList{"InputEncoding=UTF-8", "OutputEol=1", "OutputBom=1", "EncodingErrors=1"}
        << QStringList{"--encoding=UTF-8", "--eol=lf", "--bom", "--encoding-errors=replace"};
    // The set is picked by the text of its list entry, and the command line names it ISO-8859-1.
    QTest::newRow("Latin-1 offered by its name")
        << QByteArray("Gen\xE8ve  1\r\nK\xF6ln,  22\r\n") << QStringList{"1-6", "7-9"} << true
        << QStringList{"InputEncoding=Latin-1 (ISO-8859-1)", "OutputQuote=1"}
        << QStringList{"-c", "--encoding=ISO-8859-1", "--quote=rfc4180"};
    // A name not in the list is typed in the editable list and passed unchanged to --encoding.
    QTest::newRow("Windows-1252 typed by any name iconv knows")
        << QByteArray("\x80uro \x93q\x94\r\n") << QStringList{"1-4", "5-8"} << false
        << QStringList{"InputEncoding=cp1252"} << QStringList{"--encoding=cp1252"};
    // The two records are joined by two different single bytes, which the window and the command
    // line must both treat as ends of a line in this set.
    QTest::newRow("EBCDIC 037 with its own line ends")
        << Ebcdic037("ABCDE12345XYYYY") + '\x25' + Ebcdic037("A,CDE  345") + '\x15'
        << QStringList{"1-5", "6-10", "11-15"} << true
        << QStringList{"InputEncoding=EBCDIC 037 (US, Canada)"}
        << QStringList{"-c", "--encoding=IBM037"};
    // OutputFormat index 1 matches --format=jsonl.
    QTest::newRow("JSON Lines, trimmed")
        << utf8 << layout << false << QStringList{"InputUnits=1", "OutputFormat=1", "OutputTrim=1"}
        << QStringList{"--units=chars", "--format=jsonl", "--trim"};
    // OutputQuote index 2 matches --quote=none. The second record holds a double quote, which then
    // goes out as it is.
    QTest::newRow("a semicolon, no quoting")
        << QByteArray("ab cd ef\r\nx\"y z   w\r\n") << QStringList{"1-3", "4-6", "7-8"} << false
        << QStringList{"OutputDelimiter=semicolon ;", "OutputQuote=2"}
        << QStringList{"--delimiter=;", "--quote=none"};
    // The typed delimiter also appears in the first record's data, so the quoting has to handle
    // it.
    QTest::newRow("a delimiter typed, standard CSV")
        << QByteArray("a|c de,f\r\n\"q\"   zz\r\n") << QStringList{"1-3", "4-6", "7-8"} << false
        << QStringList{"OutputDelimiter=|", "OutputQuote=1"}
        << QStringList{"--delimiter=|", "--quote=rfc4180"};
    // Each piece is 11 bytes, 66 in all, so records of 10 do not line up with the CR LF pairs,
    // which are then read as data. The literal is split after \x1a because a hex escape would
    // otherwise take in the digits that follow.
    QByteArray fixed;
    for (int i = 0; i < 6; ++i)
        fixed += "ABCD" + QByteArray::number(i) +
                 "\r\n\x1a"
                 "123";
    QTest::newRow("fixed-length records, one skipped at each end")
        << fixed << QStringList{"1-5", "6-7", "8-10"} << true
        << QStringList{"InputRecords=1", "RecordLength=10", "SkipFirst=1", "SkipLast=1",
                       "OutputQuote=1"}
        << QStringList{"-c", "--record-length=10", "--skip-first=1", "--skip-last=1",
                       "--quote=rfc4180"};
    // Each record carries a four-byte prefix in front of its data. rdw_a is used twice to show
    // that a repeated record is read each time.
    const QByteArray rdw_a = QByteArray("\x00\x0E\x00\x00", 4) + "ABCDE12345";
    const QByteArray rdw_b = QByteArray("\x00\x09\x00\x00", 4) + "XY,Z ";
    QTest::newRow("variable records (V)")
        << rdw_a + rdw_b + rdw_a << QStringList{"1-5", "6-10"} << false
        << QStringList{"InputRecords=2"} << QStringList{"--record-format=v"};
    // The same records are packed behind block prefixes of four bytes each.
    QTest::newRow("variable blocked records (VB)")
        << QByteArray("\x00\x1B\x00\x00", 4) + rdw_a + rdw_b + QByteArray("\x00\x12\x00\x00", 4) +
               rdw_a
        << QStringList{"1-5", "6-10"} << false << QStringList{"InputRecords=3"}
        << QStringList{"--record-format=vb"};
    // Split after \x1a so that "cd", both hex digits, is not read as part of the escape.
    QTest::newRow("a Ctrl-Z as data, the first line skipped")
        << QByteArray(
               "head\r\nab\x1a"
               "cd\r\nef\r\n")
        << QStringList{"1-2", "3-5"} << false << QStringList{"CtrlZ=1", "SkipFirst=1"}
        << QStringList{"--ctrl-z=data", "--skip-first=1"};
    // "\\t" is a backslash and a t typed as two characters. The blanks around 4-6 go into both the
    // memo and the -f list, so the two headers built from the definitions must agree.
    QTest::newRow("a tab typed as \\t, a header of the definitions")
        << QByteArray("a\tc de,f\r\n") << QStringList{"1-3", " 4-6 ", "7-8"} << true
        << QStringList{"OutputDelimiter=\\t", "OutputQuote=1", "OutputHeader=1"}
        << QStringList{"--delimiter=\\t", "--quote=rfc4180", "--header"};
}

// One job for both front ends: the window's bytes under each choice are tessarin-convert's with
// the matching options.
void ChoicesTest::outputIsTheCommandLines() {
    QFETCH(QByteArray, input);
    QFETCH(QStringList, fields);
    QFETCH(bool, comma);
    QFETCH(QStringList, choices);
    QFETCH(QStringList, options);

    WriteBytes(Temp("in.txt"), input);
    Build();
    ChooseInput(Temp("in.txt"));
    // Replaces the memo's lines with this row's fields, converted to standard strings.
    Control<TMemo>("MyFields")->ReplaceLines([&] {
        Lines lines;
        for (const QString& f : fields) lines.push_back(f.toStdString());
        return lines;
    }());
    if (comma)
        QTest::mouseClick(Control<QRadioButton>("CDT"), Qt::LeftButton);
    QVERIFY(OpenPreview());
    Choose(choices);
    // The problem label's text is printed when the check fails.
    QVERIFY2(!PreviewControl<QLabel>("ChoicesProblem")->isVisible(),
             qPrintable(PreviewControl<QLabel>("ChoicesProblem")->text()));
    Convert(Temp("window.txt"));
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('|')));
    // Only the first message is checked, because warnings may follow it.
    QCOMPARE(messages_.front(), QStringLiteral("Conversion completed!"));

    QStringList list;
    for (const QString& f : fields) list << f;
    std::vector<std::string> args = {"-q",
                                     "-f",
                                     list.join(',').toStdString(),
                                     "-o",
                                     Temp("cli.txt").toStdString(),
                                     Temp("in.txt").toStdString()};
    // Each option is put at the front in turn, so they end up in reverse order ahead of -q.
    for (const QString& option : options) args.insert(args.begin(), option.toStdString());
    const tessarin::test::Outcome cli = RunConvert(args);
    QCOMPARE(cli.status, 0);
    // Without this check, two missing outputs would both read as empty and compare equal.
    QVERIFY(!ReadBytes(Temp("window.txt")).isEmpty());
    QCOMPARE(ReadBytes(Temp("window.txt")), ReadBytes(Temp("cli.txt")));
}

void ChoicesTest::refusedAsTheCommandLineRefuses_data() {
    QTest::addColumn<QStringList>("choices");
    QTest::addColumn<QStringList>("options");

    QTest::newRow("JSON Lines with a header") << QStringList{"OutputFormat=1", "OutputHeader=1"}
                                              << QStringList{"--format=jsonl", "--header"};
    QTest::newRow("JSON Lines with standard CSV quoting")
        << QStringList{"OutputFormat=1", "OutputQuote=1"}
        << QStringList{"--format=jsonl", "--quote=rfc4180"};
    QTest::newRow("JSON Lines with LF") << QStringList{"OutputFormat=1", "OutputEol=1"}
                                        << QStringList{"--format=jsonl", "--eol=lf"};
    QTest::newRow("a byte order mark over bytes as they are")
        << QStringList{"OutputBom=1"} << QStringList{"--bom"};
    QTest::newRow("a delimiter of its own under the window's quoting")
        << QStringList{"OutputDelimiter=semicolon ;"} << QStringList{"--delimiter=;"};
    QTest::newRow("a delimiter of two bytes") << QStringList{"OutputDelimiter=ab", "OutputQuote=1"}
                                              << QStringList{"--delimiter=ab", "--quote=rfc4180"};
    QTest::newRow("a double quote as the delimiter")
        << QStringList{"OutputDelimiter=\"", "OutputQuote=1"}
        << QStringList{"--delimiter=\"", "--quote=rfc4180"};
    QTest::newRow("a character set iconv does not know")
        << QStringList{"InputEncoding=no-such-set"} << QStringList{"--encoding=no-such-set"};
    QTest::newRow("a set whose line ends cannot be found")
        << QStringList{"InputEncoding=UTF-16"} << QStringList{"--encoding=UTF-16"};
}

// Every combination the command line refuses is refused beside the choice with its message, and
// "Convert!" says it too and asks for no output.
void ChoicesTest::refusedAsTheCommandLineRefuses() {
    QFETCH(QStringList, choices);
    QFETCH(QStringList, options);

    // The input hardly matters; every row's choices are refused before anything is read.
    WriteBytes(Temp("in.txt"), "abc\r\n");
    Build();
    ChooseInput(Temp("in.txt"));
    QVERIFY(OpenPreview());
    Choose(choices);
    std::vector<std::string> args = {"-f", "1-2", "-o", Temp("cli.txt").toStdString(),
                                     Temp("in.txt").toStdString()};
    for (const QString& option : options) args.insert(args.begin(), option.toStdString());
    const QString refusal = CommandLineRefusal(args);
    // Confirms that the command line really refused this combination, so the window is held to a
    // real message.
    QVERIFY(!refusal.startsWith(QStringLiteral("exit status")));
    auto* problem = PreviewControl<QLabel>("ChoicesProblem");
    QVERIFY(problem->isVisible());
    QCOMPARE(problem->text(), refusal);
    // ChooseInput opened one dialog already, so the count restarts here.
    asked_ = 0;
    Convert(Temp("out.txt"));
    QCOMPARE(messages_, QStringList{refusal});
    QCOMPARE(asked_, 0);
    // No dialog was opened and no output file was made.
    QVERIFY(!QFile::exists(Temp("out.txt")));
    // The refused choices still count as not at their defaults.
    QVERIFY(Control<QLabel>("ChoicesDisplay")->isVisible());
}

void ChoicesTest::previewShowsTheChosenCharacters_data() {
    QTest::addColumn<QStringList>("choices");
    QTest::addColumn<QStringList>("cells");  // the first line's pieces of fields 1-6 and 7-9
    QTest::addColumn<int>("columns");        // the first line's columns
    // Each byte is shown as a character of its own, so the two bytes of è show as "Ã¨". The line
    // "Genève  42" is 11 bytes, so field 1-6 ends at v and field 7-9 is "e  ".
    QTest::newRow("bytes as they are")
        << QStringList{} << QStringList{QString::fromUtf8("GenÃ¨v"), "e  "} << 11;
    // The two bytes show as è but still take two columns, so field 1-6 is "Genèv".
    QTest::newRow("UTF-8 in bytes") << QStringList{"InputEncoding=UTF-8"}
                                    << QStringList{QString::fromUtf8("Genèv"), "e  "} << 11;
    // In characters the line is 10 columns, field 1-6 is "Genève" and field 7-9 is "  4".
    QTest::newRow("UTF-8 in characters") << QStringList{"InputEncoding=UTF-8", "InputUnits=1"}
                                         << QStringList{QString::fromUtf8("Genève"), "  4"} << 10;
    // Characters with no set read as UTF-8, and the three prefix bytes must not add a column.
    QTest::newRow("a byte order mark is no column")
        << QStringList{"InputUnits=1"} << QStringList{QString::fromUtf8("Genève"), "  4"} << 10;
}

// The text reads in the chosen set, and the shading, the ruler and the pieces follow the chosen
// unit.
void ChoicesTest::previewShowsTheChosenCharacters() {
    QFETCH(QStringList, choices);
    QFETCH(QStringList, cells);
    QFETCH(int, columns);

    // The data tag decides whether the prefix bytes come first.
    const bool bom = QString::fromLatin1(QTest::currentDataTag()).contains("byte order");
    WriteBytes(Temp("in.txt"), QByteArray(bom ? "\xEF\xBB\xBF" : "") + "Genève  42\r\nx\r\n");
    Build();
    ChooseInput(Temp("in.txt"));
    Control<TMemo>("MyFields")->ReplaceLines({"1-6", "7-9"});
    QVERIFY(OpenPreview());
    Choose(choices);
    auto* pieces = PreviewControl<QTableView>("Pieces")->model();
    if (!bom) {
        QCOMPARE(pieces->index(0, 0).data().toString(), cells[0]);
        QCOMPARE(pieces->index(0, 1).data().toString(), cells[1]);
    } else {
        QCOMPARE(pieces->index(0, 0).data().toString(), cells[0]);
    }
    auto* view = PreviewControl<TColumnView>("Columns");
    // Column 6 ends the first field and column 7 starts the second. The line's last column lies
    // beyond field 7-9, and the column after it lies beyond the line, so neither is shaded.
    QCOMPARE(view->ShadeAt(0, 6), TColumnView::Shade::Odd);
    QCOMPARE(view->ShadeAt(0, 7), TColumnView::Shade::Even);
    QCOMPARE(view->ShadeAt(0, columns), TColumnView::Shade::None);
    QCOMPARE(view->ShadeAt(0, columns + 1), TColumnView::Shade::None);
}

void ChoicesTest::choicesDisplayTellsWhatIsNotDefault() {
    Build();
    auto* display = Control<QLabel>("ChoicesDisplay");
    QVERIFY(!display->isVisible());
    QVERIFY(OpenPreview());
    Choose({"InputEncoding=UTF-8", "InputUnits=1", "OutputQuote=1"});
    QVERIFY(display->isVisible());
    // The label names only the choices that differ from their defaults, while the tooltip lists
    // every choice, the header's default "no" included.
    QCOMPARE(display->text(), QStringLiteral("UTF-8 characters, standard CSV"));
    QVERIFY(display->toolTip().contains(QStringLiteral("Quoting: standard CSV")));
    QVERIFY(display->toolTip().contains(QStringLiteral("Columns: characters")));
    QVERIFY(display->toolTip().contains(QStringLiteral("Header line: no")));
    // In the free space below the message, clear of the output format's frame.
    QCOMPARE(display->x(), Control<QLabel>("MessageDisplay")->x());
    QVERIFY(display->y() >= Control<QLabel>("MessageDisplay")->geometry().bottom());
    QVERIFY(display->geometry().bottom() < Control<QWidget>("GroupBox1")->y());
    // "bytes as they are" is typed as the list's entry text, which returns the set to its default.
    Choose({"InputEncoding=bytes as they are", "InputUnits=0", "OutputQuote=0"});
    QVERIFY(!display->isVisible());
}

// The input's choices are saved with it, after the field lines, each only when not at its
// default, and read back at the next start; the output's are not.
void ChoicesTest::inputChoicesAreRemembered() {
    WriteBytes(Temp("in.txt"), "Genève\r\n");
    Build();
    ChooseInput(Temp("in.txt"));
    QVERIFY(OpenPreview());
    // Quoting and header are output choices and must not be saved.
    Choose({"InputEncoding=UTF-8", "InputUnits=1", "OutputQuote=1", "OutputHeader=1"});
    form_->close();
    const QByteArray fields = "FieldDef=1-5\r\nFieldDef=6-10\r\nFieldDef=11\r\nFieldDef=12-15\r\n";
    QCOMPARE(ReadBytes(SettingsPath()), "Input=" + QFile::encodeName(Temp("in.txt")) + "\r\n" +
                                            fields + "Encoding=UTF-8\r\nUnits=chars\r\n");
    form_.reset();

    Build();
    // Only the remembered input choices show after the restart.
    QCOMPARE(Control<QLabel>("ChoicesDisplay")->text(), QStringLiteral("UTF-8 characters"));
    QVERIFY(OpenPreview());
    QCOMPARE(PreviewControl<QComboBox>("InputEncoding")->currentText(), QStringLiteral("UTF-8"));
    QCOMPARE(PreviewControl<QComboBox>("InputUnits")->currentIndex(), 1);
    // The output choices are back at their defaults.
    QCOMPARE(PreviewControl<QComboBox>("OutputQuote")->currentIndex(), 0);
    QVERIFY(!PreviewControl<QCheckBox>("OutputHeader")->isChecked());
    // Only the unit left: the set goes from the file.
    Choose({"InputEncoding=bytes as they are"});
    form_->close();
    QCOMPARE(ReadBytes(SettingsPath()),
             "Input=" + QFile::encodeName(Temp("in.txt")) + "\r\n" + fields + "Units=chars\r\n");
    form_.reset();

    // A name typed is kept as typed, and keys are read as the other keys are.
    WriteBytes(SettingsPath(), "encoding=latin1\r\nUNITS=bytes\r\nFieldDef=1-3\r\n");
    Build();
    QCOMPARE(Control<QLabel>("ChoicesDisplay")->text(), QStringLiteral("latin1"));
    form_->close();
    QCOMPARE(ReadBytes(SettingsPath()), "Input=\r\nFieldDef=1-3\r\nEncoding=latin1\r\n");
}

// tessarin-convert --settings takes the window's remembered choices as the window does; an
// option on its command line overrides the saved one.
void ChoicesTest::settingsOfTheWindowConvertAlikeOnTheCommandLine() {
    QByteArray input;
    // Thirty records, each ended by CR LF.
    for (int i = 0; i < 30; ++i) input += Utf8Record(i) + "\r\n";
    WriteBytes(Temp("in.txt"), input);
    Build();
    ChooseInput(Temp("in.txt"));
    Control<TMemo>("MyFields")->ReplaceLines({"1-12", "13-20", "21-26"});
    QVERIFY(OpenPreview());
    Choose({"InputEncoding=UTF-8", "InputUnits=1"});
    Convert(Temp("window.txt"));
    QVERIFY(errors_.isEmpty());
    form_->close();
    form_.reset();

    const std::string settings = SettingsPath().toStdString();
    // Neither fields nor an input path is given; --settings supplies both.
    tessarin::test::Outcome cli =
        RunConvert({"-q", "--settings=" + settings, "-o", Temp("cli.txt").toStdString()});
    QCOMPARE(cli.status, 0);
    QCOMPARE(ReadBytes(Temp("cli.txt")), ReadBytes(Temp("window.txt")));

    // --units=bytes overrides the saved unit, giving the same bytes as the UTF-8 set read in bytes
    // and not the window's output.
    cli = RunConvert(
        {"-q", "--settings=" + settings, "--units=bytes", "-o", Temp("bytes.txt").toStdString()});
    QCOMPARE(cli.status, 0);
    cli = RunConvert({"-q", "-f", "1-12,13-20,21-26", "--encoding=UTF-8", "-o",
                      Temp("reference.txt").toStdString(), Temp("in.txt").toStdString()});
    QCOMPARE(ReadBytes(Temp("bytes.txt")), ReadBytes(Temp("reference.txt")));
    QVERIFY(ReadBytes(Temp("bytes.txt")) != ReadBytes(Temp("window.txt")));
    // A byte order mark needs the saved set, which --settings gives.
    cli =
        RunConvert({"-q", "--settings=" + settings, "--bom", "-o", Temp("bom.txt").toStdString()});
    QCOMPARE(cli.status, 0);
    QCOMPARE(ReadBytes(Temp("bom.txt")), "\xEF\xBB\xBF" + ReadBytes(Temp("window.txt")));
}

// Warnings come in one box after "Conversion completed!".
void ChoicesTest::replacementsAreReported() {
    // Split so that "cd" is not read into the \xFE escape. The second line starts with a lead byte
    // that '(' does not complete.
    WriteBytes(Temp("in.txt"),
               "ab\xFF\xFE"
               "cd\r\n\xC3(x\r\n");
    Build();
    ChooseInput(Temp("in.txt"));
    QVERIFY(OpenPreview());
    Choose({"InputEncoding=UTF-8", "EncodingErrors=1"});
    Convert(Temp("out.txt"));
    QVERIFY(errors_.isEmpty());
    // Three replacements: one for each of the two invalid bytes on the first line, and one for the
    // incomplete sequence on the second.
    QCOMPARE(messages_, (QStringList{"Conversion completed!",
                                     "Sequences that did not decode, written as U+FFFD: 3"}));
    // Field 1-5 takes bytes a, b, FF, FE and c, so it reads "ab", two replacements and "c"; field
    // 6-10 is just "d". The literal is split so that "c" is not taken into the \xBD escape.
    QCOMPARE(ReadBytes(Temp("out.txt")), QByteArray("ab\xEF\xBF\xBD\xEF\xBF\xBD"
                                                    "c\td\t\t\r\n\xEF\xBF\xBD(x\t\t\t\r\n"));
}

void ChoicesTest::recordWarningsInTheOneBox_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QStringList>("choices");
    QTest::addColumn<QStringList>("options");
    // 13 bytes in records of 5 leave 3 bytes over at the end.
    QTest::newRow("a short last record")
        << QByteArray("ABCDE12345ABC") << QStringList{"InputRecords=1", "RecordLength=5"}
        << QStringList{"--record-length=5"};
    // Split after \x1a because "def" would otherwise be read as hex digits of the escape.
    QTest::newRow("a Ctrl-Z that ended the input") << QByteArray(
                                                          "abc\r\n\x1a"
                                                          "def\r\n")
                                                   << QStringList{} << QStringList{};
    QTest::newRow("a Ctrl-Z, then replacements")
        << QByteArray(
               "a\xFF"
               "c\r\n\x1a"
               "def\r\n")
        << QStringList{"InputEncoding=UTF-8", "EncodingErrors=1"}
        << QStringList{"--encoding=UTF-8", "--encoding-errors=replace"};
}

// What the run found to tell comes in one box after "Conversion completed!", in the command
// line's words.
void ChoicesTest::recordWarningsInTheOneBox() {
    QFETCH(QByteArray, input);
    QFETCH(QStringList, choices);
    QFETCH(QStringList, options);
    WriteBytes(Temp("in.txt"), input);
    Build();
    ChooseInput(Temp("in.txt"));
    QVERIFY(OpenPreview());
    Choose(choices);
    Convert(Temp("out.txt"));
    QVERIFY(errors_.isEmpty());
    // The same four field lines the window starts with, given on the command line.
    std::vector<std::string> args = {"-f", "1-5,6-10,11,12-15", "-o", Temp("cli.txt").toStdString(),
                                     Temp("in.txt").toStdString()};
    for (const QString& option : options) args.insert(args.begin(), option.toStdString());
    const tessarin::test::Outcome cli = RunConvert(args);
    QCOMPARE(cli.status, 0);
    QCOMPARE(ReadBytes(Temp("out.txt")), ReadBytes(Temp("cli.txt")));
    QStringList told;
    // Each line of the command line's error output, without the program's prefix.
    for (const QString& line : QString::fromUtf8(cli.err).split('\n', Qt::SkipEmptyParts))
        told << line.mid(QStringLiteral("tessarin-convert: ").size());
    QCOMPARE(messages_.size(), 2);
    QCOMPARE(messages_.front(), QStringLiteral("Conversion completed!"));
    // The second box has one line for each warning the command line printed, and its first line
    // uses the same words.
    QCOMPARE(messages_.back().split('\n').size(), told.size());
    // The replacements are the window's own sentence; the records' warnings are the core's.
    QCOMPARE(messages_.back().split('\n').front(), told.front());
}

// The records' choices describe the input and are remembered with it.
void ChoicesTest::recordChoicesAreRemembered() {
    // Ten bytes with no line end, cut into fixed records.
    WriteBytes(Temp("in.txt"), "ABCDEFGHIJ");
    Build();
    ChooseInput(Temp("in.txt"));
    QVERIFY(OpenPreview());
    Choose({"InputRecords=1", "RecordLength=5", "SkipFirst=2", "SkipLast=3"});
    QCOMPARE(Control<QLabel>("ChoicesDisplay")->text(),
             QStringLiteral("records of 5, skip first 2, skip last 3"));
    // The Ctrl-Z choice cannot be set under fixed records.
    QVERIFY(!PreviewControl<QComboBox>("CtrlZ")->isEnabled());
    form_->close();
    // Fixed records are saved as a RecordLength line alone, and the skips follow it.
    QVERIFY(ReadBytes(SettingsPath())
                .endsWith("FieldDef=12-15\r\nRecordLength=5\r\nSkipFirst=2\r\nSkipLast=3\r\n"));
    form_.reset();
    Build();
    QVERIFY(OpenPreview());
    QCOMPARE(PreviewControl<QComboBox>("InputRecords")->currentIndex(), 1);
    QCOMPARE(PreviewControl<QSpinBox>("RecordLength")->value(), 5);
    QCOMPARE(PreviewControl<QSpinBox>("SkipFirst")->value(), 2);
    QCOMPARE(PreviewControl<QSpinBox>("SkipLast")->value(), 3);
    // With variable records the length no longer applies, and only RecordFormat=v is saved.
    Choose({"InputRecords=2", "SkipFirst=0", "SkipLast=0"});
    QVERIFY(!PreviewControl<QSpinBox>("RecordLength")->isEnabled());
    form_->close();
    QVERIFY(ReadBytes(SettingsPath()).endsWith("FieldDef=12-15\r\nRecordFormat=v\r\n"));
    form_.reset();
    Build();
    QVERIFY(OpenPreview());
    // Back to lines, with Ctrl-Z read as data: only that choice is shown and saved.
    Choose({"InputRecords=0", "CtrlZ=1"});
    QCOMPARE(Control<QLabel>("ChoicesDisplay")->text(), QStringLiteral("Ctrl-Z as data"));
    form_->close();
    QVERIFY(ReadBytes(SettingsPath()).endsWith("FieldDef=12-15\r\nCtrlZ=data\r\n"));
}

// A conversion that fails under a choice shows the error box and keeps the old output whole.
void ChoicesTest::failedConversionLosesNothing() {
    // The invalid byte stops a UTF-8 read under the default handling of errors.
    WriteBytes(Temp("in.txt"), "good line\r\nbad \xFF line\r\n");
    WriteBytes(Temp("out.txt"), "the old output\r\n");
    Build();
    ChooseInput(Temp("in.txt"));
    QVERIFY(OpenPreview());
    Choose({"InputEncoding=UTF-8"});
    Control<TMemo>("MyFields")->ReplaceLines({"1-20"});
    Convert(Temp("out.txt"));
    QCOMPARE(errors_.size(), 1);
    const tessarin::test::Outcome cli =
        RunConvert({"-q", "--encoding=UTF-8", "-f", "1-20", "-o", Temp("cli.txt").toStdString(),
                    Temp("in.txt").toStdString()});
    // Status 1 is a failed run, as opposed to the 2 of a refused command line.
    QCOMPARE(cli.status, 1);
    // The window ends every line of the command line's message with a period. "tessarin-convert:
    // X\n" becomes "X.\n", which must equal the error box's "X." followed by a newline.
    QCOMPARE(errors_.front() + QLatin1Char('\n'),
             QString::fromUtf8(cli.err)
                 .mid(QStringLiteral("tessarin-convert: ").size())
                 .replace(QStringLiteral("\n"), QStringLiteral(".\n")));
    QCOMPARE(ReadBytes(Temp("out.txt")), QByteArray("the old output\r\n"));
    QVERIFY(messages_.isEmpty());
    // No half-written output beside it.
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden),
             (QStringList{".stderr", ".stdout", "in.txt", "out.txt"}));
}

// A schema of 80 fields replaces the list in one undo step, its names go to the header while the
// list is still the one it gave, and the definitions once it was edited.
void ChoicesTest::loadLayoutReadsASchema() {
    // Eighty fields of three columns each. Field i starts at i*3+1, so the last, i = 79, is
    // 238-240.
    QByteArray schema = "column,start,length\r\n";
    QByteArray record;
    QStringList names, starts;
    for (int i = 0; i < 80; ++i) {
        names << QStringLiteral("field_%1").arg(i + 1);
        schema += names.back().toUtf8() + "," + QByteArray::number(i * 3 + 1) + ",3\r\n";
        // Each record is the numbers 100 to 179, three digits apiece, which fill all 240 columns.
        record += QByteArray::number(100 + i);
    }
    WriteBytes(Temp("layout.csv"), schema);
    WriteBytes(Temp("in.txt"), record + "\r\n" + record + "\r\n");
    Build();
    ChooseInput(Temp("in.txt"));
    QVERIFY(OpenPreview());
    Choose({"OutputQuote=1", "OutputHeader=1"});
    // Kept for the undo check at the end.
    const QString before = Control<TMemo>("MyFields")->toPlainText();
    answers_.push_back(Temp("layout.csv"));
    QTest::mouseClick(PreviewControl<QPushButton>("LoadLayout"), Qt::LeftButton);
    const Lines lines = MemoLines();
    QCOMPARE(lines.size(), size_t(80));
    QCOMPARE(lines.front(), std::string("1-3"));
    QCOMPARE(lines.back(), std::string("238-240"));
    QCOMPARE(Control<QLabel>("MessageDisplay")->text(), QStringLiteral("Fields defined: 80"));
    // The label says the names now come from the schema file.
    QCOMPARE(PreviewControl<QLabel>("NamesSource")->text(),
             QStringLiteral("Names of the fields from layout.csv"));

    Convert(Temp("window.txt"));
    tessarin::test::Outcome cli =
        RunConvert({"-q", "--quote=rfc4180", "--header", "-F", Temp("layout.csv").toStdString(),
                    "-o", Temp("cli.txt").toStdString(), Temp("in.txt").toStdString()});
    QCOMPARE(cli.status, 0);
    QCOMPARE(ReadBytes(Temp("window.txt")), ReadBytes(Temp("cli.txt")));
    // The header takes the schema's names.
    QVERIFY(ReadBytes(Temp("window.txt")).startsWith("field_1\tfield_2\t"));

    // Edited, the list no longer is the schema's: its definitions name the fields.
    auto* memo = Control<TMemo>("MyFields");
    memo->moveCursor(QTextCursor::End);
    QTest::keyClicks(memo, "241");
    QCOMPARE(PreviewControl<QLabel>("NamesSource")->text(),
             QStringLiteral("Names of the fields: their definitions as written"));
    Convert(Temp("edited.txt"));
    QVERIFY(ReadBytes(Temp("edited.txt")).startsWith("1-3\t4-6\t"));

    // One undo step for the typing, one for the load.
    while (memo->toPlainText().endsWith(QStringLiteral("241"))) memo->undo();
    memo->undo();
    QCOMPARE(memo->toPlainText(), before);
}

void ChoicesTest::loadLayoutFromTheMemosMenu() {
    WriteBytes(Temp("fields.txt"), "1-2\r\n 5-7\r\n\r\n9\r\n");
    Build();
    auto* memo = Control<TMemo>("MyFields");
    QStringList entries;
    // The context menu opens modally inside sendEvent, so the timer runs once that menu is up. It
    // closes the menu before it triggers the load.
    QTimer::singleShot(0, this, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu);
        QAction* load = nullptr;
        for (QAction* action : menu->actions()) {
            entries << action->text();
            if (action->text() == QStringLiteral("Load layout\u2026"))
                load = action;
        }
        QVERIFY(load);
        menu->close();
        answers_.push_back(Temp("fields.txt"));
        load->trigger();
    });
    QContextMenuEvent menu_event(QContextMenuEvent::Mouse, QPoint(20, 20),
                                 memo->mapToGlobal(QPoint(20, 20)));
    QCoreApplication::sendEvent(memo->viewport(), &menu_event);
    // The entries were recorded while the menu was open.
    QCOMPARE(entries.back(), QStringLiteral("Preview\u2026"));
    // A field file's definitions as -F reads them.
    QCOMPARE(MemoLines(), (Lines{"1-2", "5-7", "9"}));
    QCOMPARE(Control<QLabel>("MessageDisplay")->text(), QStringLiteral("Fields defined: 3"));
}

void ChoicesTest::loadLayoutRefusesABadFile() {
    WriteBytes(Temp("bad.csv"), "column,start,length\r\nname,1,5\r\ncity,x,3\r\n");
    Build();
    const Lines before = MemoLines();
    QVERIFY(OpenPreview());
    answers_.push_back(Temp("bad.csv"));
    QTest::mouseClick(PreviewControl<QPushButton>("LoadLayout"), Qt::LeftButton);
    QCOMPARE(messages_.size(), 1);
    // The message names the file and the line it stopped at.
    QVERIFY2(messages_.front().startsWith(QStringLiteral("bad.csv: Problem on line 3")),
             qPrintable(messages_.front()));
    QCOMPARE(MemoLines(), before);
    // Cancelled: nothing changes.
    QTest::mouseClick(PreviewControl<QPushButton>("LoadLayout"), Qt::LeftButton);
    QCOMPARE(MemoLines(), before);
    QCOMPARE(messages_.size(), 1);
}

void ChoicesTest::splitByAClickOnTheRuler_data() {
    // false clicks the ruler, true clicks the edge before that column in the text.
    QTest::addColumn<bool>("onText");  // on the edge between two columns of the text
    QTest::addColumn<int>("column");
    QTest::addColumn<QStringList>("after");
    const QStringList defaults{"1-5", "6-10", "11", "12-15"};
    for (const bool on_text : {false, true}) {
        const char* where = on_text ? "text" : "ruler";
        // The clicked column starts a new field: a click at 3 cuts 1-5 into 1-2 and 3-5.
        QTest::addRow("%s: inside a field", where)
            << on_text << 3 << QStringList{"1-2", "3-5", "6-10", "11", "12-15"};
        // At 15, 12-15 becomes 12-14 and 15.
        QTest::addRow("%s: at its last column", where)
            << on_text << 15 << QStringList{"1-5", "6-10", "11", "12-14", "15"};
        QTest::addRow("%s: at a field's first column, no split", where) << on_text << 6 << defaults;
        QTest::addRow("%s: a one-column field, no split", where) << on_text << 11 << defaults;
    }
}

// A click on the ruler, or on the edge between two columns of the text, splits the field under it
// at that column, as a text import sets a break,
// in one undo step.
void ChoicesTest::splitByAClickOnTheRuler() {
    QFETCH(bool, onText);
    QFETCH(int, column);
    QFETCH(QStringList, after);

    WriteBytes(Temp("in.txt"), "ABCDE12345XYYYY\r\n");
    Build();
    ChooseInput(Temp("in.txt"));
    QVERIFY(OpenPreview());
    auto* view = PreviewControl<TColumnView>("Columns");
    // Both points lie just before the column, so the field under it is the one that is split.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                      onText ? view->TextPointBefore(0, column) : view->RulerPointBefore(column));
    Lines expected;
    for (const QString& line : after) expected.push_back(line.toStdString());
    QCOMPARE(MemoLines(), expected);
    // The click leaves no columns selected.
    QVERIFY(!view->SelectedColumns());
    QCOMPARE(Control<QLabel>("MessageDisplay")->text(),
             QStringLiteral("Fields defined: %1").arg(after.size()));
    // A split took one undo step, so a single undo brings back the defaults.
    if (after.size() != 4) {
        Control<TMemo>("MyFields")->undo();
        QCOMPARE(MemoLines(), tessarin::kDefaultFieldLines);
    }
}

// 10,000 records of UTF-8 laid out in characters, converted in the window to standard CSV with a
// header from their schema, read back by Python's csv module against Python's own slicing of the
// decoded lines.
void ChoicesTest::tenThousandUtf8RecordsLoadInPythonsCsv() {
    if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
        QSKIP("python3 is not installed");
    QByteArray input;
    for (int i = 0; i < 10000; ++i) input += Utf8Record(i) + "\r\n";
    WriteBytes(Temp("people.txt"), input);
    // The schema uses LF line ends, while the input uses CR LF.
    WriteBytes(Temp("people.csv"), "column,start,length\nname,1,12\ntown,13,8\namount,21,6\n");
    Build();
    ChooseInput(Temp("people.txt"));
    QTest::mouseClick(Control<QRadioButton>("CDT"), Qt::LeftButton);
    QVERIFY(OpenPreview());
    Choose({"InputEncoding=UTF-8", "InputUnits=1", "OutputQuote=1", "OutputHeader=1"});
    // The layout is loaded after the choices, and the fields it gives decide the output.
    answers_.push_back(Temp("people.csv"));
    QTest::mouseClick(PreviewControl<QPushButton>("LoadLayout"), Qt::LeftButton);
    Convert(Temp("people-out.csv"));
    QVERIFY(errors_.isEmpty());

    // argv[1] is the input, argv[2] the schema and argv[3] the output. Python slices each decoded
    // line by characters, in the schema's 1-based starts, and compares the slices with every CSV
    // row. It prints the number of records.
    const char* script = R"(
import csv, sys
layout = list(csv.DictReader(open(sys.argv[2], encoding='utf-8')))
lines = open(sys.argv[1], encoding='utf-8', newline='').read().split('\r\n')[:-1]
with open(sys.argv[3], encoding='utf-8', newline='') as f:
    rows = list(csv.reader(f))
assert rows[0] == [c['column'] for c in layout], rows[0]
assert len(rows) == len(lines) + 1, len(rows)
for line, row in zip(lines, rows[1:]):
    want = [line[int(c['start']) - 1:int(c['start']) - 1 + int(c['length'])] for c in layout]
    assert row == want, (row, want)
print(len(rows) - 1)
)";
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"), QString::fromUtf8(script), Temp("people.txt"),
                  Temp("people.csv"), Temp("people-out.csv")});
    // Allows up to 60 seconds for the script.
    QVERIFY(python.waitForFinished(60000));
    // Empty error output means no assertion failed.
    QCOMPARE(python.readAllStandardError(), QByteArray());
    QCOMPARE(python.readAllStandardOutput(), QByteArray("10000\n"));
}

void ChoicesTest::startArguments_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("help");
    QTest::addColumn<bool>("version");
    // parsed.InputFile.value_or("-") turns "no file" into "-" for the comparison.
    QTest::addColumn<QString>("file");  // "-" for none
    QTest::addColumn<QString>("problem");
    QTest::newRow("nothing") << QStringList{} << false << false << "-"
                             << "";
    QTest::newRow("a file") << QStringList{"data.txt"} << false << false << "data.txt"
                            << "";
    // "--" ends the options, so a name starting with '-' is taken as a file.
    QTest::newRow("a file named like an option, after --")
        << QStringList{"--", "-data.txt"} << false << false << "-data.txt"
        << "";
    QTest::newRow("--help") << QStringList{"--help"} << true << false << "-"
                            << "";
    QTest::newRow("-h") << QStringList{"-h"} << true << false << "-"
                        << "";
    QTest::newRow("--version") << QStringList{"--version"} << false << true << "-"
                               << "";
    QTest::newRow("an unknown long option") << QStringList{"--fields=1-5"} << false << false << "-"
                                            << "unrecognized option '--fields=1-5'";
    // The file is still taken when an unknown letter comes before it.
    QTest::newRow("an unknown letter") << QStringList{"-x", "a"} << false << false << "a"
                                       << "invalid option -- 'x'";
    // The first file is kept and the second causes the problem.
    QTest::newRow("two files") << QStringList{"a", "b"} << false << false << "a"
                               << "only one input file may be given";
    // An empty name is refused and no file is kept.
    QTest::newRow("an empty name") << QStringList{""} << false << false << "-"
                                   << "the input file name is empty";
}

void ChoicesTest::startArguments() {
    QFETCH(QStringList, args);
    QFETCH(bool, help);
    QFETCH(bool, version);
    QFETCH(QString, file);
    QFETCH(QString, problem);
    std::vector<std::string> given;
    for (const QString& arg : args) given.push_back(arg.toStdString());
    const StartArguments parsed = ParseStartArguments(given);
    QCOMPARE(parsed.Help, help);
    QCOMPARE(parsed.Version, version);
    QCOMPARE(parsed.InputFile.value_or("-"), file.toStdString());
    QCOMPARE(QString::fromStdString(parsed.Problem), problem);
}

void ChoicesTest::inputPathFrom_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("path");
    QTest::newRow("relative") << "data.txt"
                              << "/home/u"
                              << "/home/u/data.txt";
    // The folder's trailing separator is not doubled.
    QTest::newRow("relative with a folder") << "in/data.txt"
                                            << "/home/u/"
                                            << "/home/u/in/data.txt";
    QTest::newRow("absolute") << "/srv/data.txt"
                              << "/home/u"
                              << "/srv/data.txt";
    // With no folder known, the name is kept as it is.
    QTest::newRow("no folder known") << "data.txt"
                                     << ""
                                     << "data.txt";
}

void ChoicesTest::inputPathFrom() {
    QFETCH(QString, file);
    QFETCH(QString, folder);
    QFETCH(QString, path);
    QCOMPARE(QString::fromStdString(InputPathFrom(file.toStdString(), folder.toStdString())), path);
}

// The file named at start is the input, over the remembered one, and is remembered in its turn.
void ChoicesTest::inputGivenAtStartReplacesTheRemembered() {
    WriteBytes(Temp("old.txt"), "old\r\n");
    WriteBytes(Temp("new.txt"), "new\r\n");
    // The settings name old.txt, which the start-up input must replace.
    WriteBytes(SettingsPath(), "Input=" + QFile::encodeName(Temp("old.txt")) + "\r\n");
    Build();
    // The name is passed as the file system's encoded bytes.
    form_->OpenInput(QFile::encodeName(Temp("new.txt")).toStdString());
    // The line edit shows only the file's name, not its folder.
    QCOMPARE(Control<QLineEdit>("InputFileName")->text(), QStringLiteral("new.txt"));
    Convert(Temp("out.txt"));
    // "new" fills the first of the four default fields, and the other three are empty.
    QCOMPARE(ReadBytes(Temp("out.txt")), QByteArray("new\t\t\t\r\n"));
    form_->close();
    QVERIFY(ReadBytes(SettingsPath()).startsWith("Input=" + QFile::encodeName(Temp("new.txt"))));
}

void ChoicesTest::programAnswersHelpAndVersion_data() {
    QTest::addColumn<QString>("arg");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");  // how standard output begins
    QTest::addColumn<QString>("err");
    QTest::newRow("--help") << "--help" << 0 << "Usage: tessarin [FILE]\n"
                            << "";
    QTest::newRow("--version") << "--version" << 0 << "tessarin (Tessarin) "
                               << "";
    // An unknown option ends with status 2 and two lines on standard error.
    QTest::newRow("an unknown option")
        << "--bogus" << 2 << ""
        << "tessarin: unrecognized option '--bogus'\nTry 'tessarin --help'.\n";
}

// Answered and ended before any window or display is needed: no platform is given.
void ChoicesTest::programAnswersHelpAndVersion() {
    QFETCH(QString, arg);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    tessarin::test::Launch launch({arg.toStdString()});
    // The platform is set to one that does not exist, and the display variables are listed with
    // it. The run passes only if the program answers before it makes any window.
    launch.environment = {"QT_QPA_PLATFORM=no-such-platform", "DISPLAY", "WAYLAND_DISPLAY"};
    const tessarin::test::Outcome run =
        tessarin::test::Run(launch, TESSARIN_BUILD_DIR "/tessarin", dir_->path().toStdString());
    QCOMPARE(run.status, status);
    // Standard output is printed when the check fails.
    QVERIFY2(QString::fromStdString(run.out).startsWith(out), run.out.c_str());
    QCOMPARE(QString::fromStdString(run.err), err);
}

// Q_OBJECT in a .cpp file needs its moc output included here.
QTEST_MAIN(ChoicesTest)
#include "Choices-test.moc"
