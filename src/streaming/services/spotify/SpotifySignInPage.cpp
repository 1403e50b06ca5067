#include "streaming/services/spotify/SpotifySignInPage.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "didl/XmlText.h"
#include "platform/Paths.h"
#include "platform/net/HttpWorker.h"

namespace {

constexpr const char kPagePrefix[] = "orvalo-sign-in-";
constexpr const char kPageSuffix[] = ".html";

// The folders a page may go into, best first: the runtime folder only when nobody else can reach
// into it (in a folder others can write, another user could replace the page before the browser
// reads it), then the program's private temporary folder. Neither is used when another user could
// rename it or a folder above it away and put their own in its place: then the private folder in
// /tmp. Each is named as the file system resolves it, so no link on the way can be swapped.
std::vector<std::filesystem::path> pageFolders() {
  std::vector<std::filesystem::path> folders;
  const auto take = [&folders](const std::filesystem::path& folder) {
    std::error_code ec;
    if (folder.empty() || !platform::Paths::isOutOfOthersReach(folder)) return false;
    std::filesystem::path resolved = std::filesystem::canonical(folder, ec);
    if (ec) return false;
    folders.push_back(std::move(resolved));
    return true;
  };
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
    struct stat st {};
    if (::lstat(runtime, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 07777) == 0700)
      take(runtime);
  }
  // Empty when no private temporary folder could be made: never the working folder.
  if (std::filesystem::path temporary = platform::Paths::temporary(); !temporary.empty() && !take(temporary))
    take(platform::Paths::temporaryIn("/tmp"));
  return folders;
}

bool writeAll(int fd, const std::string& text) {
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += size_t(n);
  }
  return true;
}

int lockFile(int fd, int operation) {
  int result;
  do result = ::flock(fd, operation);
  while (result != 0 && errno == EINTR);
  return result;
}

// A new page in `folder`, open and locked; -1 when the folder does not take it.
int makePage(const std::filesystem::path& folder, std::string& name) {
  // A start's sweep can take a page between its making and its lock (and remove it): then it is
  // made again under another name.
  for (int attempt = 0; attempt < 3; ++attempt) {
    name = (folder / (std::string(kPagePrefix) + "XXXXXX" + kPageSuffix)).native();
    // mkostemps makes the file with mode 0600 under a name nobody else can have made first; no
    // program started later (the browser) inherits it, nor its lock.
    const int fd = ::mkostemps(name.data(), int(sizeof kPageSuffix - 1), O_CLOEXEC);
    if (fd < 0) return -1;
    if (lockFile(fd, LOCK_EX) != 0) {
      // A folder whose files take no lock (some network homes): no page of ours stays there.
      ::unlink(name.c_str());
      ::close(fd);
      return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_nlink > 0) return fd;
    ::close(fd);
  }
  return -1;
}

}  // namespace

std::unique_ptr<SpotifySignInPage> SpotifySignInPage::create(const std::string& url, bool* unwritable) {
  if (unwritable) *unwritable = false;
  if (!platform::HttpWorker::isAllowedWebUrl(url)) return nullptr;
  const std::string address = XmlText::escapedAttribute(url);
  const std::string page =
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><meta name=\"referrer\" content=\"no-referrer\">"
      "<meta http-equiv=\"refresh\" content=\"0;url=" + address + "\"><title>Orvalo</title></head>\n"
      "<body><p><a href=\"" + address + "\">Continue to the sign-in</a></p></body></html>\n";
  for (const std::filesystem::path& folder : pageFolders()) {
    std::string name;
    const int fd = makePage(folder, name);
    if (fd < 0) continue;
    auto made = std::unique_ptr<SpotifySignInPage>(new SpotifySignInPage(name, fd));
    if (::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && writeAll(fd, page)) return made;
    // The object removes the file; a full folder may leave room in the next one.
  }
  if (unwritable) *unwritable = true;
  return nullptr;
}

void SpotifySignInPage::removeLeftPages() {
  for (const std::filesystem::path& folder : pageFolders()) {
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      const std::string name = it->path().filename().native();
      if (name.size() <= sizeof kPagePrefix + sizeof kPageSuffix - 2 || name.rfind(kPagePrefix, 0) != 0 ||
          name.compare(name.size() - (sizeof kPageSuffix - 1), std::string::npos, kPageSuffix) != 0)
        continue;
      const int fd = ::open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) continue;
      struct stat opened {}, named {};
      // The lock is free only when no running sign-in holds the page.
      if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == ::getuid() &&
          lockFile(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(it->path().c_str(), &named) == 0 &&
          named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
        ::unlink(it->path().c_str());
      ::close(fd);
    }
  }
}

SpotifySignInPage::~SpotifySignInPage() {
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
  ::close(fd_);
}
