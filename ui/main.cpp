// Start-up: the application object, the main window, then the about box, then the loop.
#include <QApplication>

#include <memory>

#include "Splash.h"
#include "Unit1.h"
#include "os_file.h"

int main(int argc, char** argv) {
    // Before anything is opened: a closed standard descriptor would be taken by one of our
    // files, and the toolkit's warnings would be written into it.
    tessarin::OpenClosedStandardDescriptors();
    // Past `ulimit -f` a write fails and is shown; the signal would end the program silently.
    tessarin::IgnoreFileSizeSignal();
    // Only the program's name reaches the toolkit: no option on the command line changes it.
    static char fallback_name[] = "tessarin";
    static char* arguments[] = {argc > 0 && argv[0] ? argv[0] : fallback_name, nullptr};
    static int count = 1;
    QApplication application(count, arguments);
    QGuiApplication::setDesktopFileName(QStringLiteral("tessarin"));

    // Owned here and destroyed in reverse order at the end; the globals only name them.
    const auto form = std::make_unique<TForm1>();
    Form1 = form.get();
    const auto splash = std::make_unique<TSplashForm>();
    SplashForm = splash.get();
    Form1->show();
    const int result = application.exec();
    SplashForm = nullptr;
    Form1 = nullptr;
    return result;
}
