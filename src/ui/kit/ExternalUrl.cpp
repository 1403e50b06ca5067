#include "ui/kit/ExternalUrl.h"

#include <QDesktopServices>
#include <QUrl>

namespace ui {
namespace {

ExternalUrlOpener& installedOpener() {
  static ExternalUrlOpener opener;
  return opener;
}

}  // namespace

bool openExternalUrl(const QString& text) {
  const QUrl url(text.trimmed(), QUrl::StrictMode);
  // Only web pages: another scheme would have the desktop start a local program (a ".desktop"
  // file), run a script or mount a share.
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")) || url.host().isEmpty())
    return false;
  if (const ExternalUrlOpener& opener = installedOpener()) return opener(url.toString());
  return QDesktopServices::openUrl(url);
}

void installExternalUrlOpener(ExternalUrlOpener opener) { installedOpener() = std::move(opener); }

}  // namespace ui
