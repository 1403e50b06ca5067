#include "streaming/ui/OvStreamingViewController.h"

#include "library/model/BaseMediaQuery.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include "screens/home/HomeServices.h"
#include "shell/vocabulary/ShellTypes.h"
#include "streaming/services/OvSpotifyRemoteManager.h"
#include "streaming/services/StreamingKeys.h"
#include "streaming/services/applemusic/AppleMusicManager.h"
#include "streaming/services/applemusic/AppleMusicTokens.h"
#include "streaming/ui/LogOutDialogView.h"
#include "streaming/ui/StreamingTableCell.h"
#include "ui/stores/ImageStore.h"
#include "ui/stores/Strings.h"
#include "ui/table/TableView.h"

namespace streamingui {

OvStreamingViewController::OvStreamingViewController(QWidget* parent) : OvTableViewController(parent) {
  setHideSearchCell(true);
}

OvStreamingViewController::~OvStreamingViewController() { sessionObservers_.clear(); }

bool OvStreamingViewController::isAppleMusicSignedIn() { return AppleMusicTokens().userToken().has_value(); }

bool OvStreamingViewController::isSpotifySignedIn() {
  auto manager = OvSpotifyRemoteManager::sharedManager();
  return manager && manager->isLoggedIn();
}

void OvStreamingViewController::viewDidLoad() {
  OvTableViewController::viewDidLoad();
  cell_ = new StreamingTableCell(this);
  connect(cell_->statusBtn(), &QPushButton::clicked, this, [this] { changeLoginStatusForAppleMusic(); });
  connect(cell_, &StreamingTableCell::clicked, this, [this] { selectAppleMusicRow(); });
  auto& center = platform::NotificationCenter::defaultCenter();
  // A sign-in or sign-out anywhere shows in the row at once.
  for (const char* name : {sessionUpdatedForAppleMusic, sessionUpdatedForSpotify})
    sessionObservers_.push_back(center.addObserver(name, nullptr, [this](const platform::Notification&) { updateCells(); }));
  updateCells();
  placeCell();
}

void OvStreamingViewController::resizeEvent(QResizeEvent* event) {
  OvTableViewController::resizeEvent(event);
  placeCell();
}

void OvStreamingViewController::placeCell() {
  if (!cell_) return;
  const QRect area = tableView()->geometry();
  cell_->setGeometry(area.left(), area.top(), area.width(), StreamingTableCell::kHeight);
  cell_->raise();
  cell_->show();
}

void OvStreamingViewController::updateCells() {
  if (!cell_) return;
  const bool signedIn = isAppleMusicSignedIn();
  const QString image = ui::ImageStore::exists(QStringLiteral("logo_AppleMusic")) ? QStringLiteral("logo_AppleMusic")
                                                                                   : QStringLiteral("apple_music");
  cell_->setCellInformation(image, ui::Strings::ids(signedIn ? "IDS_LOGOUT" : "IDS_LOGIN"),
                            ui::Strings::ids("IDS_APPLE_MUSIC"), QColor(0xEF, 0xEF, 0xF4),
                            signedIn ? QColor(0x8E, 0x8E, 0x93) : QColor(0x00, 0x7A, 0xFF));
}

void OvStreamingViewController::changeLoginStatusForAppleMusic() {
  if (!isAppleMusicSignedIn()) {
    screens::HomeServices::current().loginAppleMusic(this);
    return;
  }
  QPointer<OvStreamingViewController> self(this);
  LogOutDialogView::showWithTitle(ui::Strings::ids("IDS_LOGOUT_ALERT"), QString(), ui::Strings::ids("IDS_BTN_OK"),
                                  ui::Strings::ids("IDS_BTN_CANCEL"), ViewTypeAppleMusicSignin,
                                  [self](DialogBaseView&, int64_t index) {
                                    if (index != 1) return;
                                    AppleMusicManager::sharedManager().logoutAppleMusic();
                                    if (self) self->updateCells();
                                  });
}

void OvStreamingViewController::openLoginPage() {
  auto spotify = OvSpotifyRemoteManager::sharedManager();
  if (!spotify) return;
  QPointer<OvStreamingViewController> self(this);
  if (spotify->isLoggedIn()) {
    LogOutDialogView::showWithTitle(ui::Strings::ids("IDS_LOGOUT_ALERT"), QString(), ui::Strings::ids("IDS_BTN_OK"),
                                    ui::Strings::ids("IDS_BTN_CANCEL"), ViewTypeSpotifySignin,
                                    [self, spotify](DialogBaseView&, int64_t index) {
                                      if (index != 1) return;
                                      spotify->logout([self] {
                                        if (self) self->updateCells();
                                      });
                                    });
    return;
  }
  spotify->login([self](const auto&, const auto&) {
    if (self) self->updateCells();
  });
}

void OvStreamingViewController::selectAppleMusicRow() {
  if (!isAppleMusicSignedIn()) {
    changeLoginStatusForAppleMusic();
    return;
  }
  pushListContainerVCWithFilter(nullptr, ui::Strings::ids("IDS_APPLE_MUSIC"), ViewTypeStreamingDetailView, 6, nullptr,
                                false, false);
}

std::unique_ptr<BaseMediaQuery> OvStreamingViewController::createMediaQuery() { return nullptr; }

}  // namespace streamingui
