#include "app/SingleInstance.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include "app/startup/HandOverRequest.h"
#include "platform/Paths.h"

namespace {

QString homeText() { return QString::fromStdString(platform::Paths::home().string()); }

}  // namespace

QString SingleInstance::serverName() {
  const QByteArray home = QCryptographicHash::hash(homeText().toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
  // In this user's private temporary folder, so no other user can connect to it or put a socket
  // of their own at its name first; a bare name (in the shared /tmp) only when the folder's path
  // is too long for a socket address.
  const std::string inPrivateFolder =
      (platform::Paths::temporary() / ("orvalo-" + home.toStdString() + ".socket")).string();
  if (inPrivateFolder.size() < sizeof(sockaddr_un::sun_path)) return QString::fromStdString(inPrivateFolder);
  return QStringLiteral("orvalo-%1-%2").arg(::getuid()).arg(QString::fromLatin1(home));
}

bool SingleInstance::peerIsThisUser(qintptr socketDescriptor) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
  return length == sizeof credentials && credentials.uid == ::getuid();
}

SingleInstance::SingleInstance(QObject* parent, int handOverTimeoutMs)
    : QObject(parent), handOverTimeoutMs_(handOverTimeoutMs) {}

SingleInstance::~SingleInstance() {
  if (server_) server_->close();
}

SingleInstance::Role SingleInstance::start(const QByteArrayList& files) {
  QDir().mkpath(homeText());
  lock_ = std::make_unique<QLockFile>(homeText() + QStringLiteral("/.orvalo-instance.lock"));
  lock_->setStaleLockTime(0);
  if (!lock_->tryLock(handOverTimeoutMs_)) {
    error_ = QStringLiteral("another start holds the instance lock");
    return Role::Failed;
  }
  switch (handOver(files)) {
    case HandOverOutcome::Taken:
      lock_->unlock();
      return Role::HandedOver;
    case HandOverOutcome::Unanswered:
      // It runs: taking its socket would make a second player on the same library.
      error_ = QStringLiteral("the running player did not take the files");
      lock_->unlock();
      return Role::Unanswered;
    case HandOverOutcome::NobodyThere: break;
  }
  // Nobody answers: a socket file left by a player that ended without closing it is stale.
  QLocalServer::removeServer(serverName());
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(serverName())) {
    error_ = server_->errorString();
    lock_->unlock();
    return Role::Failed;
  }
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      if (!peerIsThisUser(socket->socketDescriptor())) {
        socket->abort();
        continue;
      }
      connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readClient(socket); });
      // A client that stalls (stopped, or never meant to write) would hold a descriptor for good.
      QTimer::singleShot(handOverTimeoutMs_, socket, [socket] { socket->abort(); });
    }
  });
  // Held while listening: a later start waits here until the server is up.
  lock_->unlock();
  return Role::Primary;
}

SingleInstance::HandOverOutcome SingleInstance::handOver(const QByteArrayList& files) {
  std::vector<std::string> paths;
  for (const QByteArray& file : files) paths.push_back(file.toStdString());
  // A long list goes in several requests, each within what the running player reads.
  const std::vector<std::string> requests = HandOverRequest::encodeBatches(paths);
  for (size_t i = 0; i < requests.size(); ++i) {
    QLocalSocket socket;
    socket.connectToServer(serverName());
    if (!socket.waitForConnected(handOverTimeoutMs_)) return i == 0 ? HandOverOutcome::NobodyThere : HandOverOutcome::Unanswered;
    // Our files go only to our own player.
    if (!peerIsThisUser(socket.socketDescriptor())) return HandOverOutcome::NobodyThere;
    const std::string& request = requests[i];
    socket.write(request.data(), qint64(request.size()));
    QByteArray answer;
    while (!answer.contains('\n')) {
      if (socket.bytesToWrite() > 0 && !socket.waitForBytesWritten(handOverTimeoutMs_)) return HandOverOutcome::Unanswered;
      if (socket.bytesToWrite() == 0 && !socket.waitForReadyRead(handOverTimeoutMs_)) return HandOverOutcome::Unanswered;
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
  socket->write("ok\n");
  socket->flush();
  socket->disconnectFromServer();
  QByteArrayList files;
  for (const std::string& file : parsed.files) files << QByteArray::fromStdString(file);
  emit filesReceived(files);
}
