#include "ui/kit/ExternalUrl.h"

#include <QDesktopServices>
#include <QUrl>
#include <memory>

#include "ui/dialogs/AlertView.h"
#include "ui/stores/Strings.h"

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

bool openLink(const QString& url) {
  if (openExternalUrl(url)) return true;
  // The desktop says why only on standard error ("Unable to detect a web browser"): the window
  // must say it, with the address to open by hand.
  const QString shown = url.trimmed().isEmpty() ? Strings::ids("IDS_MSG_LINK_NO_ADDRESS") : url.trimmed();
  auto alert = std::make_shared<AlertView>(Strings::ids("IDS_TTL_LINK_NOT_OPENED"),
                                           Strings::formatIds("IDS_MSG_LINK_NOT_OPENED", {shown}), nullptr,
                                           Strings::ids("IDS_BTN_OK"), QStringList{});
  alert->showInViewController(nullptr);
  return false;
}

void installExternalUrlOpener(ExternalUrlOpener opener) { installedOpener() = std::move(opener); }

}  // namespace ui
