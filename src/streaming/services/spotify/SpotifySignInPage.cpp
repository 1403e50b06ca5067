#include "streaming/services/spotify/SpotifySignInPage.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "didl/XmlText.h"
#include "platform/Paths.h"
#include "platform/net/HttpWorker.h"

namespace {

std::filesystem::path runtimeFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code error;
  if (runtime && *runtime && std::filesystem::is_directory(runtime, error)) return runtime;
  return platform::Paths::temporary();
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

}  // namespace

std::unique_ptr<SpotifySignInPage> SpotifySignInPage::create(const std::string& url) {
  if (!platform::HttpWorker::isAllowedWebUrl(url)) return nullptr;
  const std::string address = XmlText::escapedAttribute(url);
  const std::string page =
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><meta name=\"referrer\" content=\"no-referrer\">"
      "<meta http-equiv=\"refresh\" content=\"0;url=" + address + "\"><title>Orvalo</title></head>\n"
      "<body><p><a href=\"" + address + "\">Continue to the sign-in</a></p></body></html>\n";
  // mkstemps makes the file with mode 0600 under a name nobody else can have made first.
  std::string name = (runtimeFolder() / "orvalo-sign-in-XXXXXX.html").native();
  const int fd = ::mkstemps(name.data(), 5);
  if (fd < 0) return nullptr;
  auto made = std::unique_ptr<SpotifySignInPage>(new SpotifySignInPage(name));
  const bool written = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && writeAll(fd, page);
  if (::close(fd) != 0 || !written) return nullptr;  // the object removes the file
  return made;
}

SpotifySignInPage::~SpotifySignInPage() {
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}
