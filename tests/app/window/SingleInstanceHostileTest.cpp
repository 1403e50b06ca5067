// A later start meets a running player that is slow, that refuses a request, or that strangers
// keep busy: it never takes the running player's socket for a second window, a long list of
// files arrives whole, and clients that stall or vanish keep nobody waiting.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <future>

#include "app/PlayerMark.h"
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

namespace {

// Whether every connection the player has made for a client has ended.
bool clientsEnded(const SingleInstance& running) {
  const QList<QLocalSocket*> clients = running.findChildren<QLocalSocket*>();
  return std::all_of(clients.begin(), clients.end(), [](QLocalSocket* c) { return c->state() == QLocalSocket::UnconnectedState; });
}

// A later start that gave up waiting (the player was busy) ends saying the files were not
// taken: the player, coming to its request afterwards, must not take them, or what the start
// said would be false and the user, giving them again, would get them twice.
TEST(SingleInstanceHostile, FilesAreTakenOnlyWhereTheLaterStartHearsSo) {
  SingleInstance running;
  ASSERT_EQ(running.start({}), SingleInstance::Role::Primary);
  std::vector<QByteArrayList> received;
  QObject::connect(&running, &SingleInstance::filesReceived, [&](const QByteArrayList& files) { received.push_back(files); });

  // This thread runs no event loop while the first start waits: the player is busy.
  EXPECT_EQ(startLater({"/music/given-up.flac"}, 200).get(), SingleInstance::Role::Unanswered);
  auto later = startLater({"/music/answered.flac"});
  ASSERT_TRUE(processEventsUntil([&] { return !received.empty(); }));
  EXPECT_EQ(later.get(), SingleInstance::Role::HandedOver);
  // Both requests have been read by the time every client has ended.
  ASSERT_TRUE(processEventsUntil([&] { return clientsEnded(running); }));
  EXPECT_EQ(received, std::vector<QByteArrayList>{QByteArrayList{"/music/answered.flac"}});
}

// Another user of the machine connecting to the player's mark: a child that drops to "nobody",
// fills the mark's queue with connections and, each time it is asked, tells how many of them
// the player has closed.
class MarkCaller {
 public:
  static constexpr int kConnections = 16;
  explicit MarkCaller(const std::string& name) {
    int toChild[2], fromChild[2];
    if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(toChild[1]);
      ::close(fromChild[0]);
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::memcpy(address.sun_path + 1, name.data(), name.size());
      const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
      int fds[kConnections];
      for (int& fd : fds) {
        fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) ::_exit(3);
      }
      for (char asked; ::read(toChild[0], &asked, 1) == 1;) {
        char closed = 0;
        for (const int fd : fds) {
          char byte;
          closed += ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0 ? 1 : 0;
        }
        if (::write(fromChild[1], &closed, 1) != 1) ::_exit(4);
      }
      ::_exit(0);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    ask_ = toChild[1];
    answer_ = fromChild[0];
  }
  ~MarkCaller() {
    if (ask_ >= 0) ::close(ask_);
    if (answer_ >= 0) ::close(answer_);
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  MarkCaller(const MarkCaller&) = delete;
  MarkCaller& operator=(const MarkCaller&) = delete;

  // How many of its connections the player has closed; -1 when the child is gone. The first
  // answer comes once every connection is made.
  int closedByThePlayer() {
    const char ask = 1;
    char closed = 0;
    if (::write(ask_, &ask, 1) != 1 || ::read(answer_, &closed, 1) != 1) return -1;
    return closed;
  }

 private:
  pid_t pid_ = -1;
  int ask_ = -1, answer_ = -1;
};

// Another user connecting to the mark in a loop cannot hold the window: each turn of the event
// loop takes a bounded number of connections, and one of another user is closed before any
// connection object is made for it. The player's own later starts are still taken.
TEST(SingleInstanceHostile, AnotherUsersConnectionsToTheMarkAreClosedAFewATurn) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect to the mark as another user";
  SingleInstance running;
  ASSERT_EQ(running.start({}), SingleInstance::Role::Primary);
  MarkCaller caller(PlayerMark(platform::Paths::home()).name());
  // Every connection waits in the mark's queue: no event loop has run.
  ASSERT_EQ(caller.closedByThePlayer(), 0);
  QDeadlineTimer deadline(60000);
  for (int closed = 0; closed < MarkCaller::kConnections && !deadline.hasExpired();) {
    QCoreApplication::processEvents();
    EXPECT_TRUE(running.findChildren<QLocalSocket*>().isEmpty()) << "a connection made for another user";
    const int now = caller.closedByThePlayer();
    ASSERT_GE(now, closed);
    EXPECT_LE(now - closed, SingleInstance::kAcceptsPerTurn) << "in one turn of the event loop";
    closed = now;
  }
  EXPECT_EQ(caller.closedByThePlayer(), MarkCaller::kConnections);

  bool told = false;
  QObject::connect(&running, &SingleInstance::filesReceived, [&](const QByteArrayList&) { told = true; });
  auto later = startLater({"/music/a.flac"});
  ASSERT_TRUE(processEventsUntil([&] { return told; }));
  EXPECT_EQ(later.get(), SingleInstance::Role::HandedOver);
}

}  // namespace
