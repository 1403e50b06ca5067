// One running player per user and home: a later start hands its files over and ends; a socket
// left by a player that died is taken over.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <cstring>
#include <functional>
#include <future>
#include <thread>

#include "app/SingleInstance.h"

namespace {

// Runs Qt's events until `done` holds or 20 s passed.
bool processEventsUntil(const std::function<bool()>& done) {
  QDeadlineTimer deadline(20000);
  while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  return done();
}

// Starts a later player on a thread of its own (the running one answers on this thread).
std::future<SingleInstance::Role> startLater(QStringList files) {
  return std::async(std::launch::async, [files] {
    SingleInstance later;
    return later.start(files);
  });
}

TEST(SingleInstance, LaterStartHandsItsFilesToTheRunningPlayer) {
  SingleInstance running;
  ASSERT_EQ(running.start({}), SingleInstance::Role::Primary);
  std::vector<QStringList> received;
  QObject::connect(&running, &SingleInstance::filesReceived, [&](const QStringList& files) { received.push_back(files); });

  const QStringList files{QStringLiteral("/music/a.flac"), QStringLiteral("/music/b c \u00e9.flac")};
  auto first = startLater(files);
  ASSERT_TRUE(processEventsUntil([&] { return received.size() == 1; }));
  EXPECT_EQ(first.get(), SingleInstance::Role::HandedOver);
  EXPECT_EQ(received[0], files);

  // A start without files only asks for the window.
  auto second = startLater({});
  ASSERT_TRUE(processEventsUntil([&] { return received.size() == 2; }));
  EXPECT_EQ(second.get(), SingleInstance::Role::HandedOver);
  EXPECT_TRUE(received[1].isEmpty());
}

TEST(SingleInstance, SocketLeftByADeadPlayerIsTakenOver) {
  // A socket file nobody listens on, as a player killed mid-run leaves it.
  const QString path = QDir::tempPath() + QLatin1Char('/') + SingleInstance::serverName();
  QLocalServer::removeServer(SingleInstance::serverName());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const QByteArray native = path.toLocal8Bit();
  ASSERT_LT(size_t(native.size()), sizeof address.sun_path);
  std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);

  SingleInstance running;
  EXPECT_EQ(running.start({}), SingleInstance::Role::Primary);
  bool received = false;
  QObject::connect(&running, &SingleInstance::filesReceived, [&](const QStringList&) { received = true; });
  auto later = startLater({QStringLiteral("/music/a.flac")});
  ASSERT_TRUE(processEventsUntil([&] { return received; }));
  EXPECT_EQ(later.get(), SingleInstance::Role::HandedOver);
}

}  // namespace
