// Start-up: the application object, the main window, then the about box, then the loop.
#include <QApplication>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "arguments.h"

#include "Splash.h"
#include "Unit1.h"
#include "os_file.h"

int main(int argc, char** argv) {
    // Before anything is opened: a closed standard descriptor would be taken by one of our
    // files, and the toolkit's warnings would be written into it.
    tessarin::OpenClosedStandardDescriptors();
    // Past `ulimit -f` a write fails and is shown; the signal would end the program silently.
    tessarin::IgnoreFileSizeSignal();
    // --help and --version are answered before any window or display is needed.
    const StartArguments start =
        ParseStartArguments(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
    if (!start.Problem.empty()) {
        std::fprintf(stderr, "tessarin: %s\nTry 'tessarin --help'.\n", start.Problem.c_str());
        return 2;
    }
    if (start.Help || start.Version) {
        const std::string text = start.Help ? StartHelpText() : StartVersionText(TESSARIN_VERSION);
        std::fputs(text.c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    std::string input_file;
    if (start.InputFile) {
        std::vector<char> folder(4096);
        input_file = InputPathFrom(*start.InputFile,
                                   ::getcwd(folder.data(), folder.size()) ? folder.data() : "");
    }
    // Only the program's name reaches the toolkit: no option of its own changes the window.
    static char fallback_name[] = "tessarin";
    static char* arguments[] = {argc > 0 && argv[0] ? argv[0] : fallback_name, nullptr};
    static int count = 1;
    QApplication application(count, arguments);
    QGuiApplication::setDesktopFileName(QStringLiteral("tessarin"));

    // Owned here and destroyed in reverse order at the end; the globals only name them.
    const auto form = std::make_unique<TForm1>();
    Form1 = form.get();
    if (start.InputFile)
        Form1->OpenInput(input_file);
    const auto splash = std::make_unique<TSplashForm>();
    SplashForm = splash.get();
    Form1->show();
    const int result = application.exec();
    SplashForm = nullptr;
    Form1 = nullptr;
    return result;
}
