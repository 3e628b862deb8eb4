/*
 * Routes every URL through one replaceable handler, falling back to the desktop's default opener
 * while no handler is set.
 */
#include "desktop.h"

#include <QDesktopServices>

namespace desktop {
namespace {
OpenUrlHandler& Handler() {
    static OpenUrlHandler handler;
    return handler;
}
}  // namespace

void OpenUrl(const QUrl& url) {
    // An empty std::function tests false, so setting an empty handler restores the desktop.
    if (Handler())
        Handler()(url);
    else
        QDesktopServices::openUrl(url);
}

void SetOpenUrlHandler(OpenUrlHandler handler) {
    Handler() = std::move(handler);
}

}  // namespace desktop
