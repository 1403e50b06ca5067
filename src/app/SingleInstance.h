// One running player per user and home folder, however the home's path is spelled: the running
// player holds the home's InstanceLock for as long as it runs, listens on a local socket in its
// private temporary folder that talks only to its own user, and writes the socket's path into
// the lock's file. A later start finds the lock held, reads where the player listens (so neither
// the home's spelling nor $TMPDIR decides), hands over its file arguments (one absolute path per
// line, then an empty line) and ends once the running player has answered "ok"; a long list goes
// as several requests. A player that died (even by SIGKILL) holds no lock: the next start takes
// it, and the socket file left behind. A player that holds the lock but does not answer keeps its
// place and the later start ends.
#pragma once

#include <QObject>
#include <QString>
#include <QByteArrayList>
#include <memory>

#include "app/startup/InstanceLock.h"

class QLocalServer;
class QLocalSocket;

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  // How long a later start waits for the running player's answer.
  static constexpr int kHandOverTimeoutMs = 5000;

  // The socket's name for this user and home (the home's folder, symbolic links resolved): a path
  // in this user's private temporary folder.
  static QString serverName();
  // Whether the other end of a connected local socket runs as this user.
  static bool peerIsThisUser(qintptr socketDescriptor);

  explicit SingleInstance(QObject* parent = nullptr, int handOverTimeoutMs = kHandOverTimeoutMs);
  ~SingleInstance() override;

  // Unanswered: a player runs but did not take the files (busy, or it refused them, or it did
  // not say where it listens in time); this start must not become a second player. Failed: no
  // lock could be taken, or the socket could not be made; the player runs without hand-over.
  enum class Role { Primary, HandedOver, Unanswered, Failed };
  // Becomes the running player, or hands `files` to the one already running.
  Role start(const QByteArrayList& files);
  const QString& errorString() const { return error_; }

 signals:
  // Another start handed over these absolute paths, as the file system spells them (possibly
  // none: it only wants the window).
  void filesReceived(const QByteArrayList& files);

 private:
  enum class HandOverOutcome { Taken, NobodyThere, Unanswered };
  HandOverOutcome handOver(const QString& server, const QByteArrayList& files);
  Role becomePrimary();
  void readClient(QLocalSocket* socket);

  QLocalServer* server_ = nullptr;
  std::unique_ptr<InstanceLock> lock_;
  QString error_;
  int handOverTimeoutMs_;
};
