/*
 * Lays a single sign-out button over the table, which has no rows of its own, and ends the session
 * of the service the screen's view type stands for. viewDidLoad builds the button once, and
 * placeArea fits it to the table's frame. A click goes through logOutAction to the confirmation
 * dialog, and only its answer reaches signOut.
 */
#include "streaming/ui/SpotifyLogOutViewController.h"

#include "library/model/BaseMediaQuery.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "shell/vocabulary/ShellTypes.h"
#include "streaming/services/OvSpotifyRemoteManager.h"
#include "streaming/services/applemusic/AppleMusicManager.h"
#include "streaming/ui/LogOutDialogView.h"
#include "ui/stores/Strings.h"
#include "ui/stores/TypeScale.h"
#include "ui/table/TableView.h"

namespace streamingui {

namespace {
constexpr int kLogoutAreaHeight = 52;
}

SpotifyLogOutViewController::SpotifyLogOutViewController(QWidget* parent) : OvTableViewController(parent) {
  setHideSearchCell(true);
}

void SpotifyLogOutViewController::viewDidLoad() {
  OvTableViewController::viewDidLoad();
  logoutView_ = new QPushButton(this);
  logoutView_->setObjectName(QStringLiteral("logoutView"));
  logoutView_->setFlat(true);
  logoutView_->setCursor(Qt::PointingHandCursor);
  auto* layout = new QHBoxLayout(logoutView_);
  layout->setContentsMargins(16, 0, 16, 0);
  logoutLabel_ = new QLabel(ui::Strings::ids("IDS_LOGOUT"), logoutView_);
  logoutLabel_->setObjectName(QStringLiteral("oLogoutLabel"));
  logoutLabel_->setFont(ui::TypeScale::font(logoutLabel_->font(), 15));
  // The one destructive action of the screen.
  logoutLabel_->setStyleSheet(QStringLiteral("color: #FF3B30;"));
  // The label covers much of the button, so it lets the mouse through and a click on the text
  // counts as a click on the button.
  logoutLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
  layout->addWidget(logoutLabel_, 1, Qt::AlignVCenter | Qt::AlignLeft);
  connect(logoutView_, &QPushButton::clicked, this, [this] { logOutAction(); });
  placeArea();
}

// The list takes its place when the screen is first shown, after the screen took its size: the
// area follows the list itself, else it kept the list's size before layout (100 px wide, its
// label cut).
bool SpotifyLogOutViewController::eventFilter(QObject* watched, QEvent* event) {
  // The base handles the event first and its answer is returned unchanged, so placing the area
  // never swallows an event.
  const bool handled = OvTableViewController::eventFilter(watched, event);
  if (watched == tableView() && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) placeArea();
  return handled;
}

void SpotifyLogOutViewController::resizeEvent(QResizeEvent* event) {
  OvTableViewController::resizeEvent(event);
  placeArea();
}

void SpotifyLogOutViewController::placeArea() {
  // A resize can arrive before viewDidLoad has made the button.
  if (!logoutView_) return;
  const QRect area = tableView()->geometry();
  // With the table at top 64 and 375 wide, the button starts at 84, is 375 wide and ends at 136.
  logoutView_->setGeometry(area.left(), area.top() + 20, area.width(), kLogoutAreaHeight);
  // The table is a sibling in the same place, so the button has to be lifted above it. A child
  // added to a parent already on screen stays hidden until it is shown.
  logoutView_->raise();
  logoutView_->show();
}

// Static, so the dialog's answer can run it without the screen. Any other view type does nothing,
// and so does Spotify when there is no shared manager.
void SpotifyLogOutViewController::signOut(int64_t viewType) {
  if (viewType == ViewTypeSpotifySignin) {
    if (auto spotify = OvSpotifyRemoteManager::sharedManager()) spotify->logout({});
  } else if (viewType == ViewTypeAppleMusicSignin) {
    AppleMusicManager::sharedManager().logoutAppleMusic();
  }
}

void SpotifyLogOutViewController::logOutAction() {
  const int64_t type = viewType();
  // Leaves before the dialog opens, so the user is not asked to confirm something signOut would
  // ignore.
  if (type != ViewTypeSpotifySignin && type != ViewTypeAppleMusicSignin) return;
  // Confirming signs the service out; the dialog's notice then closes a modal screen.
  LogOutDialogView::showWithTitle(ui::Strings::ids("IDS_LOGOUT_ALERT"), QString(), ui::Strings::ids("IDS_BTN_OK"),
                                  ui::Strings::ids("IDS_BTN_CANCEL"), type, [type](DialogBaseView&, int64_t index) {
                                    // Only button index 1 signs out; any other answer leaves the
                                    // session as it is. The type was copied when the dialog
                                    // opened, so this does not touch the screen.
                                    if (index == 1) signOut(type);
                                  });
}

std::unique_ptr<BaseMediaQuery> SpotifyLogOutViewController::createMediaQuery() { return nullptr; }

}  // namespace streamingui
