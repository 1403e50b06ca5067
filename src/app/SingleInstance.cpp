#include "app/SingleInstance.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QTimer>
#include <QVariant>
#include <cerrno>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>

#include "app/startup/HandOverRequest.h"
#include "platform/Paths.h"

namespace {

// How often a later start looks again for a player that holds the lock but has not said where
// it listens yet (it is starting).
constexpr auto kPublishPoll = std::chrono::milliseconds(20);

std::filesystem::path canonicalHome() { return InstanceLock::canonicalHome(platform::Paths::home()); }

// Shuts the reading end of a connected socket and returns what had come on it.
QByteArray lastWord(int fd) {
  QByteArray received;
  if (fd < 0 || ::shutdown(fd, SHUT_RD) != 0) return received;
  char buffer[64];
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return received;
    received.append(buffer, qsizetype(n));
  }
}

}  // namespace

QString SingleInstance::serverName() {
  // The home folder's identity where it can be looked at, so every path to it meets here.
  std::string identity = PlayerMark::identityOf(platform::Paths::home());
  if (identity.empty()) identity = canonicalHome().string();
  const QByteArray home =
      QCryptographicHash::hash(QByteArray::fromStdString(identity), QCryptographicHash::Sha256).toHex().left(16);
  // In this user's private temporary folder, so no other user can connect to it or put a socket
  // of their own at its name first; a bare name (in the shared /tmp) only when the folder's path
  // is too long for a socket address.
  const std::string inPrivateFolder =
      (platform::Paths::temporary() / ("orvalo-" + home.toStdString() + ".socket")).string();
  if (inPrivateFolder.size() < sizeof(sockaddr_un::sun_path)) return QString::fromStdString(inPrivateFolder);
  return QStringLiteral("orvalo-%1-%2").arg(::getuid()).arg(QString::fromLatin1(home));
}

bool SingleInstance::peerIsThisUser(qintptr socketDescriptor) { return PlayerMark::peerIsThisUser(int(socketDescriptor)); }

SingleInstance::SingleInstance(QObject* parent, int handOverTimeoutMs)
    : QObject(parent), handOverTimeoutMs_(handOverTimeoutMs) {}

SingleInstance::~SingleInstance() {
  // Before the mark's socket closes under it.
  delete markListener_;
  if (server_) server_->close();
}

SingleInstance::Role SingleInstance::start(const QByteArrayList& files) {
  lock_ = std::make_unique<InstanceLock>(platform::Paths::home());
  mark_ = std::make_unique<PlayerMark>(platform::Paths::home());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(handOverTimeoutMs_);
  const auto toMark = [this](QLocalSocket& socket) {
    const int fd = mark_->connectToHolder();
    if (fd >= 0 && socket.setSocketDescriptor(fd)) return true;
    if (fd >= 0) ::close(fd);
    return false;
  };
  for (;;) {
    std::string lockError, markError;
    const InstanceLock::State lock = lock_->tryAcquire(&lockError);
    // Set when nothing tells whether another player runs.
    bool unsure = false;
    HandOverOutcome outcome = HandOverOutcome::NobodyThere;
    if (lock == InstanceLock::State::HeldElsewhere) {
      // A player runs on this home; once it says where it listens, it takes the files.
      if (const std::string server = lock_->published(); !server.empty()) {
        outcome = handOver(
            [this, &server](QLocalSocket& socket) {
              socket.connectToServer(QString::fromStdString(server));
              return socket.waitForConnected(handOverTimeoutMs_);
            },
            files);
      }
    } else {
      // The lock is ours or cannot be had: the mark tells of a player that holds no lock.
      const PlayerMark::State mark = mark_->tryTake(&markError);
      if (mark == PlayerMark::State::Taken) return becomePrimary();
      if (mark == PlayerMark::State::Held) {
        // That player stands for this home, whether or not the lock's file allows a lock now.
        lock_->release();
        outcome = handOver(toMark, files);
      } else if (lock == InstanceLock::State::Acquired) {
        // The lock alone tells: no player that takes it runs.
        mark_.reset();
        return becomePrimary();
      } else {
        // Neither tells; a mark being set up is asked again until the wait ends.
        unsure = mark != PlayerMark::State::NotAccepting || std::chrono::steady_clock::now() >= deadline;
      }
    }
    switch (outcome) {
      case HandOverOutcome::Taken: return Role::HandedOver;
      case HandOverOutcome::Unanswered:
        error_ = QStringLiteral("the running player did not take the files");
        return Role::Unanswered;
      // Not listening yet (or no longer: it is ending, and the lock will be free).
      case HandOverOutcome::NobodyThere: break;
    }
    if (unsure) return becomeUnsurePrimary(files, lockError + "; " + markError);
    if (std::chrono::steady_clock::now() >= deadline) {
      // Taking its place would make a second player on the same library.
      error_ = QStringLiteral("it did not say where it listens");
      return Role::Unanswered;
    }
    std::this_thread::sleep_for(kPublishPoll);
  }
}

SingleInstance::Role SingleInstance::becomeUnsurePrimary(const QByteArrayList& files, const std::string& why) {
  mark_.reset();
  // A player of this user on this home and $TMPDIR still listens where this one would.
  const HandOverOutcome outcome = handOver(
      [this](QLocalSocket& socket) {
        socket.connectToServer(serverName());
        return socket.waitForConnected(handOverTimeoutMs_);
      },
      files);
  if (outcome == HandOverOutcome::Taken) return Role::HandedOver;
  if (outcome == HandOverOutcome::Unanswered) {
    error_ = QStringLiteral("the running player did not take the files");
    return Role::Unanswered;
  }
  if (becomePrimary() != Role::Primary) return Role::Failed;
  error_ = QString::fromStdString(why);
  return Role::AnotherMayRun;
}

SingleInstance::Role SingleInstance::becomePrimary() {
  if (mark_ && mark_->isTaken()) {
    markListener_ = new QSocketNotifier(qintptr(mark_->listener()), QSocketNotifier::Read, this);
    connect(markListener_, &QSocketNotifier::activated, this, [this] { acceptMarkConnections(); });
  }
  // Nobody holds the home: a socket file left by a player that ended without closing it is stale.
  QLocalServer::removeServer(serverName());
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(serverName())) {
    // The lock and the mark stay held: later starts hand over through the mark, or end rather
    // than run a second player.
    error_ = server_->errorString();
    return Role::Failed;
  }
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_->nextPendingConnection()) adoptClient(socket);
  });
  // Without the lock, its file is nothing to write in; the mark is found by its name.
  if (lock_->isHeld() && !lock_->publish(server_->fullServerName().toStdString())) {
    error_ = QStringLiteral("cannot say where the player listens in ") +
             QString::fromStdString((canonicalHome() / InstanceLock::kFileName).string());
    return Role::Failed;
  }
  return Role::Primary;
}

void SingleInstance::acceptMarkConnections() {
  // Any user may connect to the mark's name, in a loop: a stranger's connection is closed as it
  // comes, before anything is made for it, and a turn of the event loop takes a bounded number
  // (the rest wait for the next turn), so the window never stands still for them.
  for (int taken = 0; taken < kAcceptsPerTurn;) {
    const int fd = ::accept4(mark_->listener(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    ++taken;
    if (!peerIsThisUser(fd)) {
      ::close(fd);
      continue;
    }
    auto* socket = new QLocalSocket(this);
    if (!socket->setSocketDescriptor(fd)) {
      ::close(fd);
      delete socket;
      continue;
    }
    adoptClient(socket);
  }
}

void SingleInstance::adoptClient(QLocalSocket* socket) {
  connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
  if (!peerIsThisUser(socket->socketDescriptor())) {
    socket->abort();
    return;
  }
  connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readClient(socket); });
  // A client that stalls (stopped, or never meant to write) would hold a descriptor for good.
  QTimer::singleShot(handOverTimeoutMs_, socket, [socket] { socket->abort(); });
}

SingleInstance::HandOverOutcome SingleInstance::handOver(const std::function<bool(QLocalSocket&)>& connectTo,
                                                         const QByteArrayList& files) {
  std::vector<std::string> paths;
  for (const QByteArray& file : files) paths.push_back(file.toStdString());
  // A long list goes in several requests, each within what the running player reads.
  const std::vector<std::string> requests = HandOverRequest::encodeBatches(paths);
  for (size_t i = 0; i < requests.size(); ++i) {
    QLocalSocket socket;
    if (!connectTo(socket)) return i == 0 ? HandOverOutcome::NobodyThere : HandOverOutcome::Unanswered;
    // Our files go only to our own player.
    if (!peerIsThisUser(socket.socketDescriptor())) return HandOverOutcome::NobodyThere;
    const std::string& request = requests[i];
    socket.write(request.data(), qint64(request.size()));
    QByteArray answer;
    while (!answer.contains('\n')) {
      const bool sent = socket.bytesToWrite() == 0;
      if ((!sent && !socket.waitForBytesWritten(handOverTimeoutMs_)) || (sent && !socket.waitForReadyRead(handOverTimeoutMs_))) {
        // Only a whole request can have been taken; once this end is shut, the player can no
        // longer answer, so what has come by then is its last word.
        if (socket.bytesToWrite() > 0) return HandOverOutcome::Unanswered;
        answer += socket.readAll() + lastWord(int(socket.socketDescriptor()));
        if (!answer.startsWith("ok\n")) return HandOverOutcome::Unanswered;
        break;
      }
      answer += socket.readAll();
    }
    if (!answer.startsWith("ok\n")) return HandOverOutcome::Unanswered;
  }
  return HandOverOutcome::Taken;
}

void SingleInstance::readClient(QLocalSocket* socket) {
  const QByteArray buffer = socket->property("request").toByteArray() + socket->readAll();
  const HandOverRequest::Parsed parsed = HandOverRequest::parse(std::string_view(buffer.constData(), size_t(buffer.size())));
  switch (parsed.status) {
    case HandOverRequest::Status::Incomplete:
      socket->setProperty("request", buffer);
      return;
    case HandOverRequest::Status::Invalid:
      socket->abort();
      return;
    case HandOverRequest::Status::Complete: break;
  }
  socket->setProperty("request", QByteArray());
  // The files are taken only once the answer is with the later start: a start that gave up
  // waiting has shut its end, the answer fails, and it rightly says the files were not taken.
  constexpr std::string_view kTaken = "ok\n";
  ssize_t sent;
  do sent = ::send(int(socket->socketDescriptor()), kTaken.data(), kTaken.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  while (sent < 0 && errno == EINTR);
  socket->abort();
  if (sent != ssize_t(kTaken.size())) return;
  QByteArrayList files;
  for (const std::string& file : parsed.files) files << QByteArray::fromStdString(file);
  emit filesReceived(files);
}
