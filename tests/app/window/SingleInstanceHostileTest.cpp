// A later start meets a running player that is slow, that refuses a request, or that strangers
// keep busy: it never takes the running player's socket for a second window, a long list of
// files arrives whole, and clients that stall or vanish keep nobody waiting.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <cstring>
#include <future>

#include "app/SingleInstance.h"
#include "app/startup/HandOverRequest.h"
#include "app/startup/InstanceLock.h"
#include "platform/Paths.h"
#include "LaterStart.h"

namespace {

using apptest::processEventsUntil;
using apptest::startLater;

// A player that holds the home, took the socket and never answers (its main thread is busy).
class SilentPlayer {
 public:
  SilentPlayer() {
    if (lock_.tryAcquire() != InstanceLock::State::Acquired) return;
    QLocalServer::removeServer(SingleInstance::serverName());
    const QByteArray path = SingleInstance::serverName().toLocal8Bit();
    fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd_, 8) == 0 &&
             lock_.publish(path.toStdString());
  }
  ~SilentPlayer() {
    if (fd_ >= 0) ::close(fd_);
    QLocalServer::removeServer(SingleInstance::serverName());
  }
  bool bound() const { return bound_; }

 private:
  InstanceLock lock_{platform::Paths::home()};
  int fd_ = -1;
  bool bound_ = false;
};

TEST(SingleInstanceHostile, PlayerThatDoesNotAnswerKeepsItsSocket) {
  SilentPlayer player;
  ASSERT_TRUE(player.bound());
  // Any wait gives the same outcome: the player never answers.
  SingleInstance later(nullptr, 200);
  EXPECT_EQ(later.start({"/music/a.flac"}), SingleInstance::Role::Unanswered);
  EXPECT_FALSE(later.errorString().isEmpty());
  // Still the running player's: a second window would share its library database.
  QLocalSocket probe;
  probe.connectToServer(SingleInstance::serverName());
  EXPECT_TRUE(probe.waitForConnected(5000));
}

TEST(SingleInstanceHostile, LongListOfFilesArrivesWhole) {
  SingleInstance running;
  ASSERT_EQ(running.start({}), SingleInstance::Role::Primary);
  QByteArrayList received;
  QObject::connect(&running, &SingleInstance::filesReceived, [&](const QByteArrayList& files) { received += files; });

  // More than one request may hold.
  QByteArrayList files;
  const QByteArray folder = "/music/" + QByteArray(180, 'd') + '/';
  for (int i = 0; qsizetype(files.size()) * (folder.size() + 12) <= qsizetype(HandOverRequest::kMaxBytes) * 5 / 4; ++i)
    files << folder + QByteArray::number(i) + ".flac";
  auto later = startLater(files);
  ASSERT_TRUE(processEventsUntil([&] { return received.size() >= files.size(); }));
  EXPECT_EQ(later.get(), SingleInstance::Role::HandedOver);
  EXPECT_EQ(received, files);
}

TEST(SingleInstanceHostile, StalledAndVanishedClientsKeepNobodyWaiting) {
  SingleInstance running;
  ASSERT_EQ(running.start({}), SingleInstance::Role::Primary);
  std::vector<QByteArrayList> received;
  QObject::connect(&running, &SingleInstance::filesReceived, [&](const QByteArrayList& files) { received.push_back(files); });

  QLocalSocket silent, halfWay, gone;
  for (QLocalSocket* client : {&silent, &halfWay, &gone}) {
    client->connectToServer(SingleInstance::serverName());
    ASSERT_TRUE(client->waitForConnected(5000));
  }
  halfWay.write("/music/half.flac\n");
  halfWay.flush();
  gone.write("/music/gone.flac\n");
  gone.flush();
  gone.abort();

  const QByteArrayList files{"/music/a.flac"};
  auto later = startLater(files);
  ASSERT_TRUE(processEventsUntil([&] { return !received.empty(); }));
  EXPECT_EQ(later.get(), SingleInstance::Role::HandedOver);
  // Only the whole request counts.
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0], files);
}

}  // namespace

namespace {

TEST(SingleInstanceHostile, ClientsThatNeverFinishTheirRequestAreLetGo) {
  // Each would hold one of the player's file descriptors for good.
  SingleInstance running(nullptr, 200);
  ASSERT_EQ(running.start({}), SingleInstance::Role::Primary);
  QLocalSocket silent, halfWay;
  for (QLocalSocket* client : {&silent, &halfWay}) {
    client->connectToServer(SingleInstance::serverName());
    ASSERT_TRUE(client->waitForConnected(5000));
  }
  halfWay.write("/music/half.flac\n");
  halfWay.flush();
  ASSERT_TRUE(processEventsUntil([&] {
    return silent.state() == QLocalSocket::UnconnectedState && halfWay.state() == QLocalSocket::UnconnectedState;
  }));
}

}  // namespace
