#include "settings/ui/about/ExternalUrl.h"

#include <QDesktopServices>
#include <QUrl>

namespace settingsui {
namespace {

ExternalUrlOpener& installedOpener() {
  static ExternalUrlOpener opener;
  return opener;
}

}  // namespace

bool openExternalUrl(const QString& text) {
  const QUrl url(text.trimmed(), QUrl::StrictMode);
  // Only web pages: the addresses come from string tables, and a "file:" or "tel:" text must
  // not start a local program.
  if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")) ||
      url.host().isEmpty())
    return false;
  if (const ExternalUrlOpener& opener = installedOpener()) return opener(url.toString());
  return QDesktopServices::openUrl(url);
}

void installExternalUrlOpener(ExternalUrlOpener opener) { installedOpener() = std::move(opener); }

}  // namespace settingsui
