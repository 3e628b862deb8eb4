// Times the window's conversion against tessarin-convert on the same file and prints the ratio.
//   tessarin-bench-window INPUT CONVERTER [REPEATS]
// The window is shown, with its default fields (1-5, 6-10, 11, 12-15), and its dialogs answered
// through their seam; the command line converts with the same fields. Each
// side's best of REPEATS (default 3) runs counts, the output removed before every run.
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Unit1.h"
#include "dialogs.h"
#include "settings_file.h"

namespace {

double BestOf(int repeats, const std::string& output, const std::function<bool()>& run) {
    double best = 0;
    for (int i = 0; i < repeats; ++i) {
        std::remove(output.c_str());
        QElapsedTimer timer;
        timer.start();
        if (!run())
            return -1;
        const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        if (best == 0 || seconds < best)
            best = seconds;
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "Usage: %s INPUT CONVERTER [REPEATS]\n", argv[0]);
        return 2;
    }
    const std::string input = argv[1];
    const std::string converter = argv[2];
    const int repeats = argc > 3 ? std::atoi(argv[3]) : 3;
    const std::string output = input + ".bench-out";

    // No settings of an earlier run: the window starts with its default fields.
    std::remove(tessarin::SettingsPathForReading().c_str());
    bool failed = false;
    dialogs::Handlers handlers;
    handlers.Message = [](const QString&) {};
    handlers.Error = [&failed](const QString& text) {
        std::fprintf(stderr, "error: %s\n", qPrintable(text));
        failed = true;
    };
    handlers.ChooseFile = [&](QWidget*, dialogs::FileDialogKind kind, const QString&) {
        return std::optional<QString>(
            QString::fromStdString(kind == dialogs::FileDialogKind::Open ? input : output));
    };
    dialogs::SetHandlers(handlers);

    auto form = std::make_unique<TForm1>();
    form->show();
    // Shown and drawn, as a user sees it: the bar is then really painted during the run.
    QElapsedTimer waited;
    waited.start();
    while (!(form->windowHandle() && form->windowHandle()->isExposed()) && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    form->ChooseInput();
    const double window = BestOf(repeats, output, [&] {
        form->DoConvert();
        return !failed;
    });
    form.reset();
    const QFileInfo written(QString::fromStdString(output));
    std::printf("the window wrote %lld bytes\n", static_cast<long long>(written.size()));
    const double command_line = BestOf(repeats, output, [&] {
        return QProcess::execute(QString::fromStdString(converter),
                                 {"-q", "-f", "1-5,6-10,11,12-15", "-o",
                                  QString::fromStdString(output), QString::fromStdString(input)}) ==
               0;
    });
    std::remove(output.c_str());
    if (window < 0 || command_line < 0) {
        std::fprintf(stderr, "a conversion failed\n");
        return 1;
    }
    std::printf(
        "window %.3f s, tessarin-convert %.3f s, best of %d: the window takes %.2f times "
        "as long\n",
        window, command_line, repeats, window / command_line);
    return 0;
}
