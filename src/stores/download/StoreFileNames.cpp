#include "stores/download/StoreFileNames.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace StoreFileNames {

namespace {

constexpr size_t kMaxName = 255;

std::string withSafeCharacters(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    out += (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) ? '_' : c;
  }
  return out;
}

void dropLeadingDots(std::string& text) {
  size_t dots = 0;
  while (dots < text.size() && text[dots] == '.') ++dots;
  text.erase(0, dots);
}

// Cuts to at most `bytes` without splitting a UTF-8 sequence.
void cutTo(std::string& text, size_t bytes) {
  if (text.size() <= bytes) return;
  size_t cut = bytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
}

}  // namespace

std::string sanitizedComponent(std::string_view text) {
  std::string out = withSafeCharacters(text);
  dropLeadingDots(out);
  cutTo(out, kMaxName);
  return out;
}

std::string sanitizedName(std::string_view text, std::string_view tail) {
  const std::string end = withSafeCharacters(tail);
  std::string head = withSafeCharacters(text);
  dropLeadingDots(head);
  if (head.empty() || end.size() >= kMaxName) return sanitizedComponent(head + end);
  cutTo(head, kMaxName - end.size());
  return head.empty() ? sanitizedComponent(end) : head + end;
}

std::optional<std::filesystem::path> pathInside(const std::filesystem::path& folder, std::string_view name) {
  // One component with no separator and no leading dot cannot leave the folder.
  if (name.empty() || name.size() > 255 || sanitizedComponent(name) != name) return std::nullopt;
  const std::filesystem::path path = folder / std::string(name);
  if (path.parent_path() != folder) return std::nullopt;
  return path;
}

bool moveFile(const std::filesystem::path& from, const std::filesystem::path& target, int* errorNumber) {
  if (::rename(from.c_str(), target.c_str()) == 0) return true;
  if (errno != EXDEV) {
    if (errorNumber) *errorNumber = errno;
    return false;
  }
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    if (errorNumber) *errorNumber = errno;
    return false;
  }
  const std::filesystem::path part = target.string() + ".part";
  const int out = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool ok = out >= 0;
  char buffer[1 << 16];
  while (ok) {
    const ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    for (ssize_t done = 0; ok && done < got;) {
      const ssize_t wrote = ::write(out, buffer + done, size_t(got - done));
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) ok = false;
      else done += wrote;
    }
  }
  if (ok && ::fsync(out) != 0) ok = false;
  const int saved = errno;
  if (out >= 0) ::close(out);
  ::close(in);
  if (ok && ::rename(part.c_str(), target.c_str()) == 0) {
    ::unlink(from.c_str());
    return true;
  }
  if (errorNumber) *errorNumber = ok ? errno : saved;
  ::unlink(part.c_str());
  return false;
}

}  // namespace StoreFileNames
