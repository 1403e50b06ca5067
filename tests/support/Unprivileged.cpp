#include "support/Unprivileged.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace testsupport {

AsUnprivilegedUser::AsUnprivilegedUser() {
  if (::geteuid() != 0) return;
  const passwd* nobody = ::getpwnam("nobody");
  const uid_t uid = nobody ? nobody->pw_uid : 65534;
  const gid_t gid = nobody ? nobody->pw_gid : 65534;
  std::error_code ec;
  const fs::path home = testHome();
  if (::lchown(home.c_str(), uid, gid) != 0) {
    why_ = "cannot hand the test's home to another user: " + std::string(std::strerror(errno));
    return;
  }
  for (fs::recursive_directory_iterator it(home, ec), end; !ec && it != end; it.increment(ec))
    // A file another thread renamed or removed meanwhile needs no handing over.
    if (::lchown(it->path().c_str(), uid, gid) != 0 && errno != ENOENT) {
      why_ = "cannot hand " + it->path().string() + " to another user";
      return;
    }
  // The group first: once the user is not root, it could not be changed back.
  if (::setresgid(-1, gid, -1) != 0 || ::setresuid(-1, uid, -1) != 0) {
    why_ = "cannot run as another user: " + std::string(std::strerror(errno));
    [[maybe_unused]] const int restored = ::setresgid(-1, 0, -1);
    return;
  }
  switched_ = true;
}

AsUnprivilegedUser::~AsUnprivilegedUser() {
  if (!switched_) return;
  // Back to root: the saved user is still root, so this is allowed.
  if (::setresuid(-1, 0, -1) != 0 || ::setresgid(-1, 0, -1) != 0) std::abort();
}

}  // namespace testsupport
