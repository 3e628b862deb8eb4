// Times the preview window: its update after a keystroke in the field list, for 100 lines of
// 32000 columns under 3000 fields, and its opening on an input of 10 GB (a sparse file whose
// first lines hold data), each until the preview has been drawn again.
//   tessarin-bench-preview [FOLDER] [REPEATS]   (FOLDER for the inputs, default /tmp)
// Run on the offscreen platform. The window reads its settings beside this program.
#include <QApplication>
#include <QElapsedTimer>
#include <QTableView>
#include <QTest>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Preview.h"
#include "Unit1.h"
#include "controls.h"
#include "settings_file.h"

namespace {

constexpr int kLines = 100;
constexpr int kColumns = 32000;
constexpr int kFields = 3000;

void WriteSettings(const std::string& input) {
    std::ofstream settings(tessarin::SettingsPathForReading(), std::ios::binary);
    settings << "Input=" << input << "\r\n";
    // Ten columns each over the first 29990, and a last one at column 5 that the keystrokes
    // change between 5 and 51, valid either way.
    for (int i = 1; i < kFields; ++i)
        settings << "FieldDef=" << (i - 1) * 10 + 1 << "-" << i * 10 << "\r\n";
    settings << "FieldDef=5\r\n";
}

double Seconds(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

void Report(const char* what, std::vector<double> times) {
    std::sort(times.begin(), times.end());
    std::printf("%-44s median %7.1f ms   max %7.1f ms   (%zu runs)\n", what,
                times[times.size() / 2] * 1e3, times.back() * 1e3, times.size());
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const std::string folder = argc > 1 ? argv[1] : "/tmp";
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;

    const std::string wide = folder + "/tessarin-bench-wide.txt";
    {
        std::ofstream out(wide, std::ios::binary);
        std::string line(kColumns, ' ');
        for (int r = 0; r < kLines; ++r) {
            for (int c = 0; c < kColumns; ++c)
                line[static_cast<size_t>(c)] =
                    c % 10 == 9 ? ' ' : static_cast<char>('A' + (r + c) % 26);
            out << line << "\r\n";
        }
    }
    WriteSettings(wide);

    auto form = std::make_unique<TForm1>();
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get()))
        return 1;
    QMetaObject::invokeMethod(form.get(), "ShowPreview");
    TPreviewForm* preview = form->Preview();
    if (!preview || !QTest::qWaitForWindowExposed(preview))
        return 1;
    preview->grab();

    auto* memo = form->findChild<TMemo*>(QStringLiteral("MyFields"));
    memo->setFocus();
    memo->moveCursor(QTextCursor::End);
    // The memo ends with a line break: the last field's line is the one before.
    memo->moveCursor(QTextCursor::PreviousCharacter);
    std::vector<double> keystrokes;
    for (int i = 0; i < repeats; ++i) {
        for (const Qt::Key key : {Qt::Key_1, Qt::Key_Backspace}) {
            QElapsedTimer timer;
            timer.start();
            QTest::keyClick(memo, key);
            QCoreApplication::processEvents();
            // Drawn, not only asked for: what the user sees.
            preview->repaint();
            keystrokes.push_back(Seconds(timer));
        }
    }
    Report("keystroke to redrawn preview (100 x 32000, 3000 fields)", keystrokes);
    // What was timed did change the list: its last line, and the preview's table of pieces.
    QTest::keyClick(memo, Qt::Key_1);
    QCoreApplication::processEvents();
    auto* pieces = preview->findChild<QTableView*>(QStringLiteral("Pieces"));
    std::printf("  after a keystroke: last line %s, %d lines by %d fields in the preview\n",
                memo->Lines().back().c_str(), pieces->model()->rowCount(),
                pieces->model()->columnCount());
    form.reset();

    // 10 GB that take no room on the disk; the first lines hold data.
    const std::string huge = folder + "/tessarin-bench-10gb.txt";
    {
        std::ofstream out(huge, std::ios::binary);
        for (int r = 0; r < kLines; ++r)
            out << "10001Smith, John            1250.00C2026-01-15\r\n";
    }
    if (::truncate(huge.c_str(), int64_t{10} << 30) != 0)
        return 1;
    WriteSettings(huge);
    std::vector<double> openings;
    for (int i = 0; i < repeats; ++i) {
        form = std::make_unique<TForm1>();
        form->show();
        if (!QTest::qWaitForWindowExposed(form.get()))
            return 1;
        QElapsedTimer timer;
        timer.start();
        QMetaObject::invokeMethod(form.get(), "ShowPreview");
        if (!QTest::qWaitForWindowExposed(form->Preview()))
            return 1;
        form->Preview()->grab();
        openings.push_back(Seconds(timer));
        form.reset();
    }
    Report("opening the preview on a 10 GB input", openings);
    std::remove(wide.c_str());
    std::remove(huge.c_str());
    std::remove(tessarin::SettingsPathForReading().c_str());
    return 0;
}
