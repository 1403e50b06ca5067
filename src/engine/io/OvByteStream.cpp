/*
 * Keeps the process-wide map from scheme name to handler, with a mutex around each change and
 * lookup.
 */
#include "engine/io/OvByteStream.h"

#include <map>
#include <mutex>

namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<OvByteStreamScheme>> schemes;
};

// Built on first use, so registration works even during static initialisation.
Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

void OvRegisterByteStreamScheme(const std::string& scheme, std::shared_ptr<OvByteStreamScheme> handles) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  if (handles)
    r.schemes[scheme] = std::move(handles);
  else
    r.schemes.erase(scheme);
}

// The caller shares ownership, so a handler removed meanwhile stays alive while in use.
std::shared_ptr<OvByteStreamScheme> OvByteStreamSchemeFor(const std::string& scheme) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.schemes.find(scheme);
  return it == r.schemes.end() ? nullptr : it->second;
}
