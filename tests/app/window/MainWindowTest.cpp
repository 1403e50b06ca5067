// Files dropped on the window go to the import; what is not a local file is not taken.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include "app/MainWindow.h"

namespace {

TEST(MainWindow, DroppedLocalFilesAreHandedToTheImport) {
  MainWindow window(false);
  std::vector<QByteArrayList> dropped;
  QObject::connect(&window, &MainWindow::filesDropped, [&](const QByteArrayList& files) { dropped.push_back(files); });

  // A web address between two local files must drop out without costing the others or the whole
  // drop.
  QMimeData mixed;
  mixed.setUrls({QUrl::fromLocalFile(QStringLiteral("/music/a.flac")), QUrl(QStringLiteral("https://example.com/b.flac")),
                 QUrl::fromLocalFile(QStringLiteral("/music/c d.wav"))});
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mixed, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&window, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mixed, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&window, &drop);
  // sendEvent returns after delivery, so no event loop has to run before this check. The whole
  // drop makes one signal, its paths in the order of the URLs.
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_EQ(dropped[0], (QByteArrayList{"/music/a.flac", "/music/c d.wav"}));

  QMimeData remote;
  remote.setUrls({QUrl(QStringLiteral("https://example.com/b.flac"))});
  QDragEnterEvent enterRemote(QPoint(10, 10), Qt::CopyAction, &remote, Qt::LeftButton, Qt::NoModifier);
  // Cleared first, so the check below depends on what the window does and not on the flag the
  // event was made with.
  enterRemote.setAccepted(false);
  QApplication::sendEvent(&window, &enterRemote);
  EXPECT_FALSE(enterRemote.isAccepted());
  QDropEvent dropRemote(QPointF(10, 10), Qt::CopyAction, &remote, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&window, &dropRemote);
  // Still the one entry of the first drop: without a local file no signal comes, not even one with
  // an empty list.
  EXPECT_EQ(dropped.size(), 1u);
}

}  // namespace
