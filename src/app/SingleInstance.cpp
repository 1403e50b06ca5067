#include "app/SingleInstance.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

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

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

SingleInstance::~SingleInstance() {
  if (server_) server_->close();
}

SingleInstance::Role SingleInstance::start(const QStringList& files) {
  QDir().mkpath(homeText());
  lock_ = std::make_unique<QLockFile>(homeText() + QStringLiteral("/.orvalo-instance.lock"));
  lock_->setStaleLockTime(0);
  if (!lock_->tryLock(kHandOverTimeoutMs)) {
    error_ = QStringLiteral("another start holds the instance lock");
    return Role::Failed;
  }
  if (handOver(files)) {
    lock_->unlock();
    return Role::HandedOver;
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
    }
  });
  // Held while listening: a later start waits here until the server is up.
  lock_->unlock();
  return Role::Primary;
}

bool SingleInstance::handOver(const QStringList& files) {
  QLocalSocket socket;
  socket.connectToServer(serverName());
  if (!socket.waitForConnected(kHandOverTimeoutMs)) return false;
  // Our files go only to our own player.
  if (!peerIsThisUser(socket.socketDescriptor())) return false;
  std::vector<std::string> paths;
  for (const QString& file : files) paths.push_back(file.toStdString());
  const std::string request = HandOverRequest::encode(paths);
  socket.write(request.data(), qint64(request.size()));
  if (!socket.waitForBytesWritten(kHandOverTimeoutMs)) return false;
  QByteArray answer;
  while (!answer.contains('\n')) {
    if (!socket.waitForReadyRead(kHandOverTimeoutMs)) return false;
    answer += socket.readAll();
  }
  return answer.startsWith("ok\n");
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
  QStringList files;
  for (const std::string& file : parsed.files) files << QString::fromStdString(file);
  emit filesReceived(files);
}
