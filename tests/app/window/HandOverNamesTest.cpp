// File names are bytes: a name that is no valid UTF-8 (an old archive's Latin-1) reaches the
// import unchanged from the command line, through a later start and from a drop.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QUrl>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "app/MainWindow.h"
#include "app/SingleInstance.h"
#include "support/TestSupport.h"

namespace {

// The program started again by the shell line `command` while `running` is the running player:
// the file lists handed over to it (waited for up to a minute), and how the later start ended.
struct LaterStart {
  std::vector<QByteArrayList> received;
  testsupport::ToolRun run;
};
LaterStart startAgain(SingleInstance& running, const std::string& command) {
  LaterStart later;
  const QMetaObject::Connection handed = QObject::connect(
      &running, &SingleInstance::filesReceived, [&](const QByteArrayList& files) { later.received.push_back(files); });
  auto ended = std::async(std::launch::async, [command] { return testsupport::runTool(command); });
  QDeadlineTimer deadline(60000);
  while (later.received.empty() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  later.run = ended.get();
  QObject::disconnect(handed);
  return later;
}

TEST(HandOverNames, DroppedNamesKeepTheirBytes) {
  const QList<QUrl> urls{QUrl(QStringLiteral("file:///music/%FFa.flac")), QUrl(QStringLiteral("file:///music/%C3%A9%20b.flac")),
                         QUrl(QStringLiteral("file:///music/100%25.flac"))};
  EXPECT_EQ(MainWindow::localFilesOf(urls), (QByteArrayList{"/music/\xff" "a.flac", "/music/\xc3\xa9 b.flac", "/music/100%.flac"}));
}

TEST(HandOverNames, CommandLineNamesReachTheRunningPlayerUnchanged) {
  SingleInstance running;
  ASSERT_EQ(running.start({}), SingleInstance::Role::Primary);
  const std::filesystem::path folder = testsupport::makeTempDir("names");
  // The later start is the program itself, with one name given absolute and one relative.
  const auto [received, run] =
      startAgain(running, "cd '" + folder.string() + "' && QT_QPA_PLATFORM=offscreen " + std::string(testsupport::binaryDir()) +
                              "/src/app/orvalo \"/music/$(printf '\\377')a.flac\" \"$(printf 'caf\\351').flac\"");
  EXPECT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(received.size(), 1u) << run.err;
  EXPECT_EQ(received[0], (QByteArrayList{"/music/\xff" "a.flac", QByteArray::fromStdString(folder.string()) + "/caf\xe9.flac"}));
}

// A name may hold a line end: the later start hands it over whole (and ends 0 only then).
TEST(HandOverNames, NamesWithALineEndReachTheRunningPlayer) {
  SingleInstance running;
  ASSERT_EQ(running.start({}), SingleInstance::Role::Primary);
  const auto [received, run] =
      startAgain(running, "QT_QPA_PLATFORM=offscreen " + std::string(testsupport::binaryDir()) +
                              "/src/app/orvalo \"/music/$(printf 'two\\nlines').flac\" \"/music/back\\\\n.flac\" /music/plain.flac");
  EXPECT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(received.size(), 1u) << run.err;
  EXPECT_EQ(received[0], (QByteArrayList{"/music/two\nlines.flac", "/music/back\\n.flac", "/music/plain.flac"}));
}

}  // namespace
