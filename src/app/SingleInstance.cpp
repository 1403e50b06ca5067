#include "app/SingleInstance.h"

#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

#include "platform/Paths.h"

namespace {

constexpr qint64 kMaxRequestBytes = 4 * 1024 * 1024;

QString homeText() { return QString::fromStdString(platform::Paths::home().string()); }

}  // namespace

QString SingleInstance::serverName() {
  const QByteArray home = QCryptographicHash::hash(homeText().toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
  return QStringLiteral("orvalo-%1-%2").arg(::getuid()).arg(QString::fromLatin1(home));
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
  QByteArray request;
  for (const QString& file : files) {
    if (file.contains(QLatin1Char('\n'))) continue;  // cannot travel as a line
    request += file.toUtf8() + '\n';
  }
  request += '\n';
  socket.write(request);
  if (!socket.waitForBytesWritten(kHandOverTimeoutMs)) return false;
  QByteArray answer;
  while (!answer.contains('\n')) {
    if (!socket.waitForReadyRead(kHandOverTimeoutMs)) return false;
    answer += socket.readAll();
  }
  return answer.startsWith("ok\n");
}

void SingleInstance::readClient(QLocalSocket* socket) {
  QByteArray buffer = socket->property("request").toByteArray() + socket->readAll();
  if (buffer.size() > kMaxRequestBytes) {
    socket->abort();
    return;
  }
  const qsizetype end = buffer.indexOf("\n\n");
  const bool emptyRequest = buffer == "\n";
  if (end < 0 && !emptyRequest) {
    socket->setProperty("request", buffer);
    return;
  }
  QStringList files;
  if (!emptyRequest) {
    for (const QByteArray& line : buffer.left(end).split('\n')) {
      if (!line.isEmpty()) files << QString::fromUtf8(line);
    }
  }
  socket->setProperty("request", QByteArray());
  socket->write("ok\n");
  socket->flush();
  socket->disconnectFromServer();
  emit filesReceived(files);
}
