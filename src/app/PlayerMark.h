// The mark of the player running on a home that needs no file lock: a listening Unix socket bound
// to a name in the abstract socket namespace, made from the user and the home folder's identity
// (device, inode and birth time), never from a path to it: every path that reaches the home (a
// link, a bind mount, one export mounted twice) names the same mark. The kernel gives a name to one socket at a time and
// frees it when its process ends, even by SIGKILL: a crashed player leaves no stale mark, two
// starts at once cannot both take it, and nothing is written into the home, so a link or a folder
// there is never followed. It holds within this machine's network namespace only; where the
// home's file system takes locks, the home's InstanceLock covers the rest. Any user may bind any
// abstract name, so the holder's user is checked before it is believed.
#pragma once

#include <filesystem>
#include <string>

class PlayerMark {
 public:
  explicit PlayerMark(const std::filesystem::path& home);
  ~PlayerMark();
  PlayerMark(const PlayerMark&) = delete;
  PlayerMark& operator=(const PlayerMark&) = delete;

  // Taken: this object holds the mark. Held: a process of this user holds it and accepts
  // connections. HeldByAnotherUser: another user's process holds the name. NotAccepting: the
  // name is bound but nobody accepts (being set up, or someone squats it). Unavailable: the home
  // cannot be identified or the socket cannot be made (`error` says why).
  enum class State { Taken, Held, HeldByAnotherUser, NotAccepting, Unavailable };
  State tryTake(std::string* error = nullptr);
  bool isTaken() const { return listener_ >= 0; }
  // The listening socket (non-blocking, close-on-exec) while taken; -1 else.
  int listener() const { return listener_; }

  // A new connection to the holder, checked to run as this user (non-blocking, close-on-exec);
  // -1 when nobody of this user accepts.
  int connectToHolder() const;

  // Whether the other end of a connected Unix socket runs as this user.
  static bool peerIsThisUser(int socket);

  // The name without its leading NUL; empty when the home cannot be identified.
  const std::string& name() const { return name_; }

  // The home folder's identity, whatever path leads to it; empty when it cannot be looked at.
  static std::string identityOf(const std::filesystem::path& home);

 private:
  std::string name_;
  int listener_ = -1;
};
