// Times the window's start-up from a large settings file: construction until it is shown and
// drawn.
//   tessarin-bench-startup lines COUNT [TEXT]   COUNT lines "FieldDef=TEXT" (default 1-5)
//   tessarin-bench-startup long BYTES           one FieldDef line of BYTES bytes with blanks
//   tessarin-bench-startup solid BYTES          the same without blanks
// With --again the window is closed (which saves the settings, each displayed row a line) and
// a second window is timed on what was saved. Run on the offscreen platform.
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "Unit1.h"
#include "controls.h"
#include "dialogs.h"
#include "settings_file.h"

namespace {

// With blanks the memo wraps the line at them; without, anywhere.
std::string LongLine(size_t bytes, bool blanks) {
    const std::string piece = blanks ? "1-5 6-10 11 12-15 " : "1-5,6-10,11,12-15,";
    std::string line;
    while (line.size() < bytes) line += piece;
    line.resize(bytes);
    return line;
}

// Each window is timed from its construction to its first exposure.
double TimeOneStart(std::unique_ptr<TForm1>& form, size_t& rows, std::string& message) {
    QElapsedTimer timer;
    timer.start();
    form = std::make_unique<TForm1>();
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get()))
        std::fprintf(stderr, "the window was not exposed\n");
    // Exposed is not yet drawn: the first paint is part of what the user waits for.
    form->grab();
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    rows = form->findChild<TMemo*>(QStringLiteral("MyFields"))->Lines().size();
    message = form->findChild<QLabel*>(QStringLiteral("MessageDisplay"))->text().toStdString();
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const std::string kind = argc > 1 ? argv[1] : "";
    if (argc < 3 || (kind != "lines" && kind != "long" && kind != "solid")) {
        std::fprintf(stderr, "Usage: %s lines COUNT [TEXT] | long BYTES | solid BYTES [--again]\n",
                     argv[0]);
        return 2;
    }
    const bool again = std::strcmp(argv[argc - 1], "--again") == 0;
    const size_t count = std::strtoull(argv[2], nullptr, 10);
    // The boxes would wait for a click; their texts are printed instead.
    dialogs::Handlers handlers;
    handlers.Message = [](const QString& text) { std::printf("message: %s\n", qPrintable(text)); };
    handlers.Error = [](const QString& text) { std::printf("error: %s\n", qPrintable(text)); };
    dialogs::SetHandlers(handlers);

    const std::string path = tessarin::SettingsPathForReading();
    {
        std::ofstream settings(path, std::ios::binary | std::ios::trunc);
        if (kind == "lines") {
            const std::string text =
                argc > 3 && std::strcmp(argv[3], "--again") != 0 ? argv[3] : "1-5";
            for (size_t i = 0; i < count; ++i) settings << "FieldDef=" << text << "\r\n";
        } else {
            settings << "FieldDef=" << LongLine(count, kind == "long") << "\r\n";
        }
    }
    std::unique_ptr<TForm1> form;
    size_t rows = 0;
    std::string message;
    double seconds = TimeOneStart(form, rows, message);
    std::printf("first start: %.3f s, %zu rows, %s\n", seconds, rows, message.c_str());
    if (again) {
        form->close();
        seconds = TimeOneStart(form, rows, message);
        std::printf("second start: %.3f s, %zu rows, %s\n", seconds, rows, message.c_str());
    }
    form.reset();
    std::remove(path.c_str());
    return 0;
}
