// Hands folders and web addresses to the desktop. Always as a URL, never as a command line, so
// no file name can run anything. Tests put their own handler in its place.
#pragma once

#include <QUrl>

#include <functional>

namespace desktop {

using OpenUrlHandler = std::function<void(const QUrl&)>;

// The desktop's answer is ignored: nothing is reported when it cannot open the address.
void OpenUrl(const QUrl& url);

// Replaces the desktop for tests; an empty handler restores it.
void SetOpenUrlHandler(OpenUrlHandler handler);

}  // namespace desktop
