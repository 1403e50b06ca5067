#include "streaming/ui/OvStreamingViewController.h"

#include "library/model/BaseMediaQuery.h"

#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "shell/vocabulary/ShellTypes.h"
#include "streaming/services/OvSpotifyRemoteManager.h"
#include "streaming/services/StreamingKeys.h"
#include "streaming/services/applemusic/AppleMusicTokens.h"
#include "streaming/ui/StreamingSignIn.h"
#include "streaming/ui/StreamingTableCell.h"
#include "ui/stores/Strings.h"
#include "ui/table/TableView.h"

namespace streamingui {

namespace {

// The row's ground is a lighter grey than the light grey its signed-in label is drawn in: that
// label would not read on a ground of its own colour.
const QColor kRowBackground(0xEF, 0xEF, 0xF4);
// The light grey of the signed-in label and the system blue of the signed-out one.
const QColor kSignOutColor(0xAA, 0xAA, 0xAA);
const QColor kSignInColor(0x00, 0x7A, 0xFF);

}  // namespace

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
  rows_ = new QScrollArea(this);
  rows_->setObjectName(QStringLiteral("streamingRows"));
  rows_->setWidgetResizable(true);
  rows_->setFrameShape(QFrame::NoFrame);
  rows_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* host = new QWidget;
  host->setObjectName(QStringLiteral("streamingRowsHost"));
  // The list's own white under the rows.
  host->setAttribute(Qt::WA_StyledBackground, true);
  host->setStyleSheet(QStringLiteral("#streamingRowsHost { background: white; }"));
  auto* layout = new QVBoxLayout(host);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  appleMusicCell_ = new StreamingTableCell(host);
  layout->addWidget(appleMusicCell_);
  layout->addStretch();
  rows_->setWidget(host);

  connect(appleMusicCell_->statusBtn(), &QPushButton::clicked, this, [this] { changeLoginStatusForAppleMusic(); });
  connect(appleMusicCell_, &StreamingTableCell::clicked, this, [this] { selectAppleMusicRow(); });
  auto& center = platform::NotificationCenter::defaultCenter();
  // A sign-in or sign-out anywhere shows in the row at once, not only at its next reload: a row
  // left saying "sign out" after the session ended would offer what cannot be done.
  sessionObservers_.push_back(
      center.addObserver(sessionUpdatedForAppleMusic, nullptr, [this](const platform::Notification&) { updateCells(); }));
  updateCells();
  // The rows cover the list's place, which the screen's layout sets after this screen's own
  // size: they follow it rather than the screen.
  tableView()->installEventFilter(this);
  placeRows();
}

void OvStreamingViewController::resizeEvent(QResizeEvent* event) {
  OvTableViewController::resizeEvent(event);
  placeRows();
}

bool OvStreamingViewController::eventFilter(QObject* watched, QEvent* event) {
  if (rows_ && watched == tableView() && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) placeRows();
  return OvTableViewController::eventFilter(watched, event);
}

void OvStreamingViewController::placeRows() {
  if (!rows_) return;
  rows_->setGeometry(tableView()->geometry());
  rows_->raise();
  rows_->show();
}

void OvStreamingViewController::updateCells() {
  if (!appleMusicCell_) return;
  const bool signedIn = isAppleMusicSignedIn();
  appleMusicCell_->setCellInformation(QStringLiteral("logo_AppleMusic"), ui::Strings::ids(signedIn ? "IDS_LOGOUT" : "IDS_LOGIN"),
                                      ui::Strings::ids("IDS_APPLE_MUSIC"), kRowBackground,
                                      signedIn ? kSignOutColor : kSignInColor);
}

void OvStreamingViewController::changeLoginStatusForAppleMusic() {
  QPointer<OvStreamingViewController> self(this);
  if (!isAppleMusicSignedIn()) return StreamingSignIn::loginAppleMusic(this);
  StreamingSignIn::logoutAppleMusic([self] {
    if (self) self->updateCells();
  });
}

void OvStreamingViewController::openLoginPage() {
  QPointer<OvStreamingViewController> self(this);
  auto reload = [self] {
    if (self) self->updateCells();
  };
  if (isSpotifySignedIn()) return StreamingSignIn::logoutSpotify(reload);
  StreamingSignIn::loginSpotify(this, reload);
}

void OvStreamingViewController::selectAppleMusicRow() {
  if (!isAppleMusicSignedIn()) return changeLoginStatusForAppleMusic();
  pushListContainerVCWithFilter(nullptr, ui::Strings::ids("IDS_APPLE_MUSIC"), ViewTypeStreamingDetailView, 6, nullptr,
                                false, false);
}

std::unique_ptr<BaseMediaQuery> OvStreamingViewController::createMediaQuery() { return nullptr; }

}  // namespace streamingui
