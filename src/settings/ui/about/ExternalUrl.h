// Web addresses the settings screens open outside the program, in the desktop's browser (or
// whatever the desktop opens the scheme with). Tests and the screenshot tool install an opener
// of their own, so nothing leaves the machine there.
#pragma once

#include <QString>
#include <functional>

namespace settingsui {

using ExternalUrlOpener = std::function<bool(const QString& url)>;

// Opens `url` when it is an http or https address; anything else (an empty text, another
// scheme from a string table) is refused with false.
bool openExternalUrl(const QString& url);
// Replaces the desktop's opener; an empty one restores it.
void installExternalUrlOpener(ExternalUrlOpener opener);

}  // namespace settingsui
