// One running player per user and home: a later start hands its files over and ends; a socket
// left by a player that died is taken over.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QLocalServer>
#include <cstring>
#include <future>
#include <thread>

#include "app/SingleInstance.h"
#include "platform/Paths.h"
#include "LaterStart.h"

namespace {

using apptest::processEventsUntil;
using apptest::startLater;

TEST(SingleInstance, LaterStartHandsItsFilesToTheRunningPlayer) {
  SingleInstance running;
  ASSERT_EQ(running.start({}), SingleInstance::Role::Primary);
  std::vector<QByteArrayList> received;
  QObject::connect(&running, &SingleInstance::filesReceived, [&](const QByteArrayList& files) { received.push_back(files); });

  const QByteArrayList files{"/music/a.flac", "/music/b c \xc3\xa9.flac"};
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
  const QString path = SingleInstance::serverName();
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
  QObject::connect(&running, &SingleInstance::filesReceived, [&](const QByteArrayList&) { received = true; });
  auto later = startLater({"/music/a.flac"});
  ASSERT_TRUE(processEventsUntil([&] { return received; }));
  EXPECT_EQ(later.get(), SingleInstance::Role::HandedOver);
}


// Listens on `path` with a raw socket; -1 on failure.
int listenAt(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), std::min(path.size(), sizeof address.sun_path - 1));
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

// In a child running as "nobody": connects to `path`; the child's exit status is 0 when it
// connected, 1 when refused.
pid_t connectAsNobody(const std::string& path) {
  const pid_t child = ::fork();
  if (child != 0) return child;
  if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), std::min(path.size(), sizeof address.sun_path - 1));
  const bool connected = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::_exit(connected ? 0 : 1);
}

int exitStatus(pid_t child) {
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SingleInstance, TheSocketLivesInThisUsersPrivateFolder) {
  const std::string name = SingleInstance::serverName().toStdString();
  const std::filesystem::path folder = platform::Paths::temporary();
  EXPECT_EQ(std::filesystem::path(name).parent_path(), folder);
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, ::getuid());
  EXPECT_EQ(st.st_mode & 0077, 0u) << "others can reach the folder";
}

TEST(SingleInstance, OtherUsersCanNeitherReachThePlayerNorPassForIt) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to run a child as another user";
  // The running player's socket: another user's connection fails at the folder.
  SingleInstance running;
  ASSERT_EQ(running.start({}), SingleInstance::Role::Primary);
  EXPECT_EQ(exitStatus(connectAsNobody(SingleInstance::serverName().toStdString())), 1);

  // Wherever another user does get through (a socket in a shared folder), its end is told apart.
  char sharedTemplate[] = "/tmp/orvalo-shared-XXXXXX";
  ASSERT_NE(::mkdtemp(sharedTemplate), nullptr);
  const std::filesystem::path shared = sharedTemplate;
  ::chmod(shared.c_str(), 0777);
  const std::string path = (shared / "peer.socket").string();
  const int server = listenAt(path);
  ASSERT_GE(server, 0);
  ::chmod(path.c_str(), 0777);
  const pid_t nobody = connectAsNobody(path);
  pollfd waiting{server, POLLIN, 0};
  ASSERT_EQ(::poll(&waiting, 1, 20000), 1) << "the other user's child did not connect";
  const int fromNobody = ::accept(server, nullptr, nullptr);
  ASSERT_GE(fromNobody, 0);
  EXPECT_FALSE(SingleInstance::peerIsThisUser(fromNobody));
  EXPECT_EQ(exitStatus(nobody), 0);
  ::close(fromNobody);

  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  EXPECT_TRUE(SingleInstance::peerIsThisUser(pair[0]));
  ::close(pair[0]);
  ::close(pair[1]);
  ::close(server);
  std::filesystem::remove_all(shared);
}

}  // namespace
