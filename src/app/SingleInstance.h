// One running player per user and home folder, however the home's path is spelled: the running
// player holds the home's InstanceLock for as long as it runs, listens on a local socket in its
// private temporary folder that talks only to its own user, and writes the socket's path into
// the lock's file. A later start finds the lock held, reads where the player listens (so neither
// the home's spelling nor $TMPDIR decides), hands over its file arguments (one absolute path per
// line, then an empty line) and ends once the running player has answered "ok"; a long list goes
// as several requests. A player that died (even by SIGKILL) holds no lock: the next start takes
// it, and the socket file left behind. A player that holds the lock but does not answer keeps its
// place and the later start ends.
//
// Where the lock cannot be taken (something other than a plain file at its name, or a file system
// that takes no locks), the player's PlayerMark stands in: every player holds it beside the lock,
// and a later start hands over through it. Where neither can tell (another user squats the mark),
// the start runs and says that another player may be running.
#pragma once

#include <QObject>
#include <QString>
#include <QByteArrayList>
#include <functional>
#include <memory>
#include <string>

#include "app/PlayerMark.h"
#include "app/startup/InstanceLock.h"

class QLocalServer;
class QLocalSocket;
class QSocketNotifier;

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  // How long a later start waits for the running player's answer.
  static constexpr int kHandOverTimeoutMs = 5000;
  // Connections to the player's mark taken in one turn of the event loop.
  static constexpr int kAcceptsPerTurn = 8;

  // The socket's name for this user and home (the home folder's identity, whatever path leads to
  // it): a path in this user's private temporary folder.
  static QString serverName();
  // Whether the other end of a connected local socket runs as this user.
  static bool peerIsThisUser(qintptr socketDescriptor);

  explicit SingleInstance(QObject* parent = nullptr, int handOverTimeoutMs = kHandOverTimeoutMs);
  ~SingleInstance() override;

  // Unanswered: a player runs but did not take the files (busy, or it refused them, or it did
  // not say where it listens in time); this start must not become a second player. Failed: the
  // socket could not be made; the player runs without hand-over. AnotherMayRun: neither the
  // lock nor the mark could be had, so nothing tells whether a player runs already; this one
  // runs, takes hand-overs where it can, and `errorString()` says why.
  enum class Role { Primary, HandedOver, Unanswered, Failed, AnotherMayRun };
  // Becomes the running player, or hands `files` to the one already running.
  Role start(const QByteArrayList& files);
  const QString& errorString() const { return error_; }

 signals:
  // Another start handed over these absolute paths, as the file system spells them (possibly
  // none: it only wants the window).
  void filesReceived(const QByteArrayList& files);

 private:
  enum class HandOverOutcome { Taken, NobodyThere, Unanswered };
  // Each request on a new connection that `connectTo` makes (false: nobody there).
  HandOverOutcome handOver(const std::function<bool(QLocalSocket&)>& connectTo, const QByteArrayList& files);
  Role becomePrimary();
  // Neither the lock nor the mark tells (`why`): hands over to a player listening where this
  // one would, else runs.
  Role becomeUnsurePrimary(const QByteArrayList& files, const std::string& why);
  void acceptMarkConnections();
  void adoptClient(QLocalSocket* socket);
  void readClient(QLocalSocket* socket);

  QLocalServer* server_ = nullptr;
  QSocketNotifier* markListener_ = nullptr;
  std::unique_ptr<InstanceLock> lock_;
  std::unique_ptr<PlayerMark> mark_;
  QString error_;
  int handOverTimeoutMs_;
};
