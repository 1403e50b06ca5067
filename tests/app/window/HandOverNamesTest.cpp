// File names are bytes: a name that is no valid UTF-8 (an old archive's Latin-1) reaches the
// import unchanged from the command line, through a later start and from a drop.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QUrl>
#include <filesystem>
#include <future>

#include "app/MainWindow.h"
#include "app/SingleInstance.h"
#include "support/TestSupport.h"

namespace {

TEST(HandOverNames, DroppedNamesKeepTheirBytes) {
  const QList<QUrl> urls{QUrl(QStringLiteral("file:///music/%FFa.flac")), QUrl(QStringLiteral("file:///music/%C3%A9%20b.flac")),
                         QUrl(QStringLiteral("file:///music/100%25.flac"))};
  EXPECT_EQ(MainWindow::localFilesOf(urls), (QByteArrayList{"/music/\xff" "a.flac", "/music/\xc3\xa9 b.flac", "/music/100%.flac"}));
}

TEST(HandOverNames, CommandLineNamesReachTheRunningPlayerUnchanged) {
  SingleInstance running;
  ASSERT_EQ(running.start({}), SingleInstance::Role::Primary);
  std::vector<QByteArrayList> received;
  QObject::connect(&running, &SingleInstance::filesReceived, [&](const QByteArrayList& files) { received.push_back(files); });

  const std::filesystem::path folder = testsupport::makeTempDir("names");
  // The later start is the program itself, with one name given absolute and one relative.
  const std::string command = "cd '" + folder.string() + "' && QT_QPA_PLATFORM=offscreen " + std::string(testsupport::binaryDir()) +
                              "/src/app/orvalo \"/music/$(printf '\\377')a.flac\" \"$(printf 'caf\\351').flac\"";
  auto later = std::async(std::launch::async, [command] { return testsupport::runTool(command); });
  QDeadlineTimer deadline(60000);
  while (received.empty() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  const testsupport::ToolRun run = later.get();
  EXPECT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(received.size(), 1u) << run.err;
  EXPECT_EQ(received[0], (QByteArrayList{"/music/\xff" "a.flac", QByteArray::fromStdString(folder.string()) + "/caf\xe9.flac"}));
}

// A name may hold a line end: the later start hands it over whole (and ends 0 only then).
TEST(HandOverNames, NamesWithALineEndReachTheRunningPlayer) {
  SingleInstance running;
  ASSERT_EQ(running.start({}), SingleInstance::Role::Primary);
  std::vector<QByteArrayList> received;
  QObject::connect(&running, &SingleInstance::filesReceived, [&](const QByteArrayList& files) { received.push_back(files); });

  const std::string command = "QT_QPA_PLATFORM=offscreen " + std::string(testsupport::binaryDir()) +
                              "/src/app/orvalo \"/music/$(printf 'two\\nlines').flac\" \"/music/back\\\\n.flac\" /music/plain.flac";
  auto later = std::async(std::launch::async, [command] { return testsupport::runTool(command); });
  QDeadlineTimer deadline(60000);
  while (received.empty() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  const testsupport::ToolRun run = later.get();
  EXPECT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(received.size(), 1u) << run.err;
  EXPECT_EQ(received[0], (QByteArrayList{"/music/two\nlines.flac", "/music/back\\n.flac", "/music/plain.flac"}));
}

}  // namespace
