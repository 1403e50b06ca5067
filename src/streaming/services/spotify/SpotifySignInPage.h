// The page the desktop browser opens for a sign-in: a small HTML file that sends the browser on
// to the authorisation address at once (a refresh to it, and a link for a browser that does not
// follow one). The address carries the sign-in's state and code challenge; handed to the browser
// as an argument it would sit in the opener's command line, which every local user can read. The
// file's path shows nothing: the file is the user's alone (mode 0600, a fresh name in the user's
// runtime folder, $XDG_RUNTIME_DIR, when that is a folder of the user's own with mode 0700, else
// the per-user temporary folder; either only when no other user can rename it or a folder above
// it, else the per-user folder in /tmp) and goes with the object, so it lives only as long as the
// sign-in it belongs to. The object holds a lock on its file; a page whose lock is free was left by a
// program that ended without removing it (killed during a sign-in), and the next start removes it.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

class SpotifySignInPage {
 public:
  // The page for `url`; null when the address may not be opened (https only, http to this
  // machine), or when no folder took the file (`unwritable` is then set).
  static std::unique_ptr<SpotifySignInPage> create(const std::string& url, bool* unwritable = nullptr);
  // Removes the pages of sign-ins that no running program holds. Run at the start.
  static void removeLeftPages();
  ~SpotifySignInPage();
  SpotifySignInPage(const SpotifySignInPage&) = delete;
  SpotifySignInPage& operator=(const SpotifySignInPage&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  SpotifySignInPage(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}

  std::filesystem::path path_;
  int fd_;  // open, and locked, while the sign-in lives
};
