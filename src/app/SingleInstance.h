// One running player per user and home folder: the first start listens on a local socket named
// after the home in the user's private temporary folder and talks only to its own user; a later
// start connects, hands over its file arguments (one absolute path per line, then an empty line)
// and ends once the running player has answered "ok"; a long list goes as several requests. A
// socket left behind by a player that died (nobody accepts) is removed and taken over; a player
// that accepts but does not answer keeps its socket and the later start ends. A lock file keeps
// two starts at the same moment from both becoming the running player.
#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>
#include <QByteArrayList>
#include <memory>

class QLocalServer;
class QLocalSocket;

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  // How long a later start waits for the running player's answer.
  static constexpr int kHandOverTimeoutMs = 5000;

  // The socket's name for this user and home ($ORVALO_HOME's folder): a path in this user's
  // private temporary folder.
  static QString serverName();
  // Whether the other end of a connected local socket runs as this user.
  static bool peerIsThisUser(qintptr socketDescriptor);

  explicit SingleInstance(QObject* parent = nullptr, int handOverTimeoutMs = kHandOverTimeoutMs);
  ~SingleInstance() override;

  // Unanswered: a player runs but did not take the files (busy, or it refused them); this start
  // must not become a second player.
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
  HandOverOutcome handOver(const QByteArrayList& files);
  void readClient(QLocalSocket* socket);

  QLocalServer* server_ = nullptr;
  std::unique_ptr<QLockFile> lock_;
  QString error_;
  int handOverTimeoutMs_;
};
