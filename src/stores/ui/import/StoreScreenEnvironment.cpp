#include "stores/ui/import/StoreScreenEnvironment.h"

#include <QIcon>
#include <QLabel>
#include <QToolButton>

#include "library/util/OVUtility.h"
#include "platform/MainQueue.h"
#include "platform/Reachability.h"
#include "stores/records/PurchaseRecord.h"
#include "stores/eorvalo/EOrvaloManager.h"
#include "stores/mora/MoraManager.h"
#include "stores/ototoy/OtotoyManager.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/ExternalUrl.h"
#include "ui/stores/Strings.h"

namespace storesui {
namespace {

StoreScreenEnvironment& environment() {
  static StoreScreenEnvironment env;
  return env;
}

}  // namespace

void installStoreScreenEnvironment(StoreScreenEnvironment env) { environment() = std::move(env); }

MoraManager& moraClient() { return environment().mora ? *environment().mora : MoraManager::sharedManager(); }
EOrvaloManager& eOrvaloClient() { return environment().eOrvalo ? *environment().eOrvalo : EOrvaloManager::sharedManager(); }
OtotoyManager& ototoyClient() { return environment().ototoy ? *environment().ototoy : OtotoyManager::sharedManager(); }

int storeReachability() {
  if (environment().reachabilityStatus) return environment().reachabilityStatus();
  return platform::Reachability().currentReachabilityStatus();
}

YearMonth storeToday() { return environment().today ? environment().today() : currentYearMonth(); }

void openStoreUrl(const QString& url) { ui::openLink(url); }

void showStoreNotice(const QString& title, std::function<void()> closed) {
  auto* dialog = OKCancelDialogView::showWithTitle(title, QString(), ui::Strings::ids("IDS_BTN_OK"), QString(), nullptr);
  // However the dialog goes (its button, Escape), it is deleted: that is when it has closed.
  // Run after the dialog is gone, not inside its destructor, where moving screens or focus
  // would reach a half-destroyed dialog.
  if (dialog && closed)
    QObject::connect(dialog, &QObject::destroyed, [closed = std::move(closed)] { platform::MainQueue::async(closed); });
}

void styleUpdateButton(QToolButton* button) {
  button->setObjectName(QStringLiteral("oRefreshBtn"));
  const QString word = ui::Strings::ids("IDS_BTN_UPDATE");
  button->setText(word);
  button->setToolTip(word + QStringLiteral(" (F5)"));
  button->setIcon(QIcon::fromTheme(QStringLiteral("view-refresh")));
  button->setToolButtonStyle(button->icon().isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonTextBesideIcon);
  button->setAutoRaise(true);
  button->setCursor(Qt::PointingHandCursor);
  button->setFont(ui::Appearance::font(ui::Appearance::TextStyle::Body));
  QPalette palette = button->palette();
  palette.setColor(QPalette::ButtonText, ui::Appearance::accent());
  button->setPalette(palette);
}

// The period header: half year, or the year.
QString importPeriodTitle(int64_t year) {
  return year == 0 ? ui::Strings::ids("IDS_LBL_IMPORT_FILTER_HALF_YEAR")
                   : ui::Strings::formatIds("IDS_LBL_IMPORT_FILTER_YEAR", {QString::number(year)});
}

bool isHiresRecord(const PurchaseRecord& record) {
  return OVUtility::isHighResoWithSamplingRate(uint32_t(std::max<int64_t>(0, record.samplingRate())),
                                               int32_t(record.bitPerSample()));
}

// Asks before a download: a metered connection warns about a hi-res file when nothing else is
// downloading; no connection tells so and starts nothing. `start` runs when it may go.
bool confirmStoreDownload(bool hires, bool otherDownloads, std::function<void()> start) {
  const int status = storeReachability();
  if (status == 2 && hires && !otherDownloads) {
    OKCancelDialogView::showWithTitle(ui::Strings::ids("IDS_LBL_NON_WIFI_DOWNLOAD"), QString(), ui::Strings::ids("IDS_BTN_OK"),
                                      ui::Strings::ids("IDS_BTN_CANCEL"), [start](DialogBaseView&, int64_t index) {
                                        if (index == 1) start();
                                      });
    return true;
  }
  if (status == 0) {
    showStoreNotice(ui::Strings::ids("IDS_LBL_NETWORK_ERROR_RECONFIRM"));
    return false;
  }
  start();
  return true;
}

}  // namespace storesui
