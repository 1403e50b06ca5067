// The program's one way to hand an address to the desktop (its browser, or whatever the desktop
// opens the scheme with): every screen opens web pages through it. Tests install an opener of
// their own, so nothing leaves the machine there; the check comes first either way.
#pragma once

#include <QString>
#include <functional>

namespace ui {

using ExternalUrlOpener = std::function<bool(const QString& url)>;

// Opens `url` when it is an http or https address with a host; anything else (an empty text,
// "file:", "javascript:", "smb:" from a settings file or a string table) is refused with false.
bool openExternalUrl(const QString& url);
// A link the user clicked: opened as openExternalUrl() does, and when it does not open (no
// browser on this desktop, an address refused) an alert says so and shows the address, so the
// user can open it by hand. Returns whether it opened.
bool openLink(const QString& url);
// Replaces the desktop's opener; an empty one restores it.
void installExternalUrlOpener(ExternalUrlOpener opener);

}  // namespace ui
