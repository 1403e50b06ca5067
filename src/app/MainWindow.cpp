/*
 * Builds the application window around its root screen and handles its geometry, visibility and
 * file drops. The constructor places the window from the stored rectangle, or a computed one when
 * none is usable, and closing writes the rectangle back under the same key. Show and close events
 * drive the presentation host's appearance transitions as a pair. Dropped URLs are reduced to
 * local paths and leave through one signal.
 */
#include "app/MainWindow.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QScreen>
#include <QUrl>
#include <algorithm>

#include "app/ContentsViewController.h"
#include "playback/control/MusicPlayManager.h"
#include "platform/UserDefaults.h"
#include "platform/mpris/RemoteCommand.h"
#include "ui/kit/FocusRing.h"
#include "shell/frame/ShellFrame.h"
#include "shell/frame/TopTabViewController.h"
#include "shell/list/OvTableViewController.h"
#include "ui/dialogs/DialogBaseView.h"
#include "ui/kit/PresentationHost.h"

MainWindow::MainWindow(bool withSplash, QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("MainWindow"));
  setWindowTitle(QStringLiteral("Orvalo"));
  setMinimumSize(kMinimumWidth, kMinimumHeight);
  // Comes before the root screen is made, because that constructor compares this window's width
  // and height to record whether the start was landscape.
  placeOnScreen();
  root_ = new ContentsViewController(this, withSplash);
  setCentralWidget(root_);
  shell::ShellFrame::installKeys(this, root_->host(), root_->tabs(), [] {
    // The controller the lists play through, as the player panel's button does.
    shell::listPlayManager().remoteControlReceivedWithEvent(int64_t(platform::RemoteCommand::TogglePlayPause));
  });
  ui::FocusRing::install();
  // Media keys reach the root screen whichever child has the focus.
  installEventFilter(root_);
  setAcceptDrops(true);
  DialogBaseView::setHostWindow(this);
}

QRect MainWindow::initialGeometry(const QRect& available) {
  // The outer min wins over the phone size. An area of 1920x1080 gives 1280x720; one of 900x600
  // gives 600x600, since two thirds of the height (400) is raised to 667 and then cut to 600.
  const int width = std::min(std::max(available.width() * 2 / 3, kPhoneWidth), available.width());
  const int height = std::min(std::max(available.height() * 2 / 3, kPhoneHeight), available.height());
  QRect geometry(0, 0, width, height);
  geometry.moveCenter(available.center());
  return geometry;
}

QRect MainWindow::fittedGeometry(const QRect& stored, const QRect& available) {
  const int width = std::min(std::max(stored.width(), kMinimumWidth), available.width());
  const int height = std::min(std::max(stored.height(), kMinimumHeight), available.height());
  // The size was capped to the area above, so the upper bound is never below the lower one, as
  // std::clamp requires. With an area 1920 wide starting at 0, a window 1280 wide stored at x 1500
  // moves to 640.
  const int x = std::clamp(stored.x(), available.left(), available.left() + available.width() - width);
  const int y = std::clamp(stored.y(), available.top(), available.top() + available.height() - height);
  return QRect(x, y, width, height);
}

std::optional<QRect> MainWindow::storedGeometry() {
  const platform::Array stored = platform::UserDefaults::standard().arrayForKey(kGeometryKey);
  // Anything other than four numbers with a positive width and height counts as nothing stored,
  // and placeOnScreen() then falls back to initialGeometry().
  if (stored.size() != 4) return std::nullopt;
  for (const platform::Value& v : stored)
    if (!v.isNumber()) return std::nullopt;
  const QRect rect(int(stored[0].toInt()), int(stored[1].toInt()), int(stored[2].toInt()), int(stored[3].toInt()));
  if (rect.width() <= 0 || rect.height() <= 0) return std::nullopt;
  return rect;
}

void MainWindow::placeOnScreen() {
  QScreen* screen = QGuiApplication::primaryScreen();
  const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, kPhoneWidth, kPhoneHeight);
  // The stored place may be on a screen that is gone: the screen under its centre, else the
  // primary one.
  const std::optional<QRect> stored = storedGeometry();
  if (stored) {
    // screenAt() returns null when no screen covers the point.
    QScreen* under = QGuiApplication::screenAt(stored->center());
    setGeometry(fittedGeometry(*stored, under ? under->availableGeometry() : available));
  } else {
    setGeometry(initialGeometry(available));
  }
}

void MainWindow::storeGeometry() {
  // The normal geometry: a maximised window comes back at its own size.
  const QRect g = isMaximized() || isFullScreen() ? normalGeometry() : geometry();
  // An empty rectangle leaves the previously stored one in place.
  if (!g.isValid()) return;
  auto& defaults = platform::UserDefaults::standard();
  // The order must match the indexes storedGeometry() reads: x, y, width, height.
  defaults.setObject(platform::Array{g.x(), g.y(), g.width(), g.height()}, kGeometryKey);
  defaults.synchronize();
}

ui::PresentationHost* MainWindow::host() const { return root_->host(); }

shell::TopTabViewController* MainWindow::tabs() const { return root_->tabs(); }

QByteArrayList MainWindow::localFilesOf(const QList<QUrl>& urls) {
  QByteArrayList files;
  for (const QUrl& url : urls) {
    // From the encoded form: toLocalFile() would turn bytes that are no UTF-8 into U+FFFD.
    if (url.isLocalFile()) files << QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
  }
  return files;
}

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // A window can be shown more than once, so the check keeps a host that is already visible from
  // getting a second appearance.
  if (!host()->isVisibleScreen()) {
    host()->beginAppearanceTransition(true, false);
    host()->endAppearanceTransition();
  }
}

void MainWindow::closeEvent(QCloseEvent* event) {
  storeGeometry();
  if (host()->isVisibleScreen()) {
    host()->beginAppearanceTransition(false, false);
    host()->endAppearanceTransition();
  }
  QMainWindow::closeEvent(event);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  // Qt delivers the drop only if the drag was accepted, so one local file among the URLs is enough
  // to let it in.
  if (event->mimeData()->hasUrls() && !localFilesOf(event->mimeData()->urls()).isEmpty()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
  // URLs that are not local are left out of a mixed drop, and the rest go out together in one
  // signal.
  const QByteArrayList files = localFilesOf(event->mimeData()->urls());
  if (files.isEmpty()) return;
  event->acceptProposedAction();
  emit filesDropped(files);
}
