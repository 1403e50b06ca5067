// The mark of the player running on a home: an exclusive flock(2) on a file inside the home
// folder, held for as long as the player runs. The file is the same however the home's path is
// spelled (a trailing slash, a symbolic link, another $TMPDIR), and the kernel lets go of the
// lock when its process ends, even by SIGKILL, so a killed player blocks no later start. The
// holder writes into the file where it listens for later starts (one line, ended by a newline), so
// a later start finds the running player from the home alone. Only a plain file with one name is
// used: a folder, a link or a device at the name is neither followed nor written.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

class InstanceLock {
 public:
  static constexpr const char* kFileName = ".orvalo-player.lock";
  // The most a published address may take.
  static constexpr size_t kMaxAddressBytes = 4096;

  explicit InstanceLock(std::filesystem::path home);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  enum class State { Acquired, HeldElsewhere, Failed };
  // Takes the lock if no process holds it, without waiting; Acquired also when this object
  // holds it already. A fresh holder clears what an ended holder published. Failed: the file
  // cannot be opened, is no plain file of one name, or takes no lock (`error` says why).
  State tryAcquire(std::string* error = nullptr);
  bool isHeld() const { return held_; }
  // Lets go of the lock (another holder's mark is found to stand for this home).
  void release();

  // flock(2), or what a test puts in its place (a file system that takes no locks); returns the
  // one replaced.
  using LockCall = int (*)(int fd, int operation);
  static LockCall exchangeLockCall(LockCall call);

  // With the lock held: says where this player listens.
  bool publish(const std::string& address);
  // Where the holder listens, once it has said so in whole; empty before that.
  std::string published() const;

  // The home as the file system names it: symbolic links resolved, no trailing slash; the path
  // as given when it cannot be resolved.
  static std::filesystem::path canonicalHome(const std::filesystem::path& home);

 private:
  std::filesystem::path file_;
  int fd_ = -1;
  bool held_ = false;
};
