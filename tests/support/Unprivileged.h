// Lets a test make a folder or file unreadable to the code it runs, also when the suite runs as
// root (CI does), whose capabilities skip every permission check. As root, the test's home is
// handed to the "nobody" user and that user becomes the effective user of every thread of the
// process (glibc applies setresuid to all threads), which clears those capabilities; the
// destructor takes root back. Run by any other user it changes nothing.
#pragma once

#include <string>

namespace testsupport {

class AsUnprivilegedUser {
 public:
  AsUnprivilegedUser();
  ~AsUnprivilegedUser();
  AsUnprivilegedUser(const AsUnprivilegedUser&) = delete;
  AsUnprivilegedUser& operator=(const AsUnprivilegedUser&) = delete;

  // False (with the reason) when permissions could not be made to count.
  bool active() const { return why_.empty(); }
  const std::string& why() const { return why_; }

 private:
  bool switched_ = false;
  std::string why_;
};

}  // namespace testsupport
