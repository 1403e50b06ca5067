// What the store screens reach outside themselves: the three store clients, the connection and
// today's date. The program uses the shared clients and the platform's monitor; tests install
// their own before opening a screen. Pages open through the program's one opener
// (ui/kit/ExternalUrl.h).
#pragma once

#include <QString>
#include <cstdint>
#include <functional>

#include "stores/ui/import/ImportPeriods.h"

class EOrvaloManager;
class PurchaseRecord;
class MoraManager;
class OtotoyManager;
class QToolButton;
class QWidget;

namespace storesui {

struct StoreScreenEnvironment {
  // None: the client's sharedManager().
  MoraManager* mora = nullptr;
  EOrvaloManager* eOrvalo = nullptr;
  OtotoyManager* ototoy = nullptr;
  // 0 not reachable, 1 Wi-Fi or wired, 2 metered; empty: the platform's monitor.
  std::function<int()> reachabilityStatus;
  // Empty: the calendar.
  std::function<YearMonth()> today;
};

// The environment the store screens use (tests replace it; a default one restores the program's).
void installStoreScreenEnvironment(StoreScreenEnvironment environment);

MoraManager& moraClient();
EOrvaloManager& eOrvaloClient();
OtotoyManager& ototoyClient();
int storeReachability();
YearMonth storeToday();
void openStoreUrl(const QString& url);

// Shows the client's message as the title, whole (a store's code in brackets stays at its end),
// with the one button "IDS_BTN_OK"; `closed` runs when it goes.
void showStoreNotice(const QString& title, std::function<void()> closed = {});


// The look of the lists' Update button: its word beside the refresh icon, in the accent.
void styleUpdateButton(QToolButton* button);

// The title of a period: the last six months for 0, else the year.
QString importPeriodTitle(int64_t year);
bool isHiresRecord(const PurchaseRecord& record);
// Before a download: a metered connection asks about a hi-res file when nothing else is
// downloading (OK runs `start`); no connection says so and starts nothing (false); otherwise
// `start` runs at once.
bool confirmStoreDownload(bool hires, bool otherDownloads, std::function<void()> start);

}  // namespace storesui
