/*
 * Opens libcurl with dlopen the first time the function table is asked for, looks up each function
 * by name and initialises the library once per process. The wrappers fetch that table through
 * api() and pass the call on, or answer a fixed failure when it is null. The outcome is kept in
 * one static, so a failed load is not tried again. The test settings are process-wide: easy_init
 * applies the connect limit, and the header's easy_setopt asks about refused options before it
 * calls the library.
 */
#include "platform/OvCurl.h"

#include <dlfcn.h>
#include <sys/select.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace ovcurl {
namespace {

// libcurl 7.x and 8.x share this name (ABI 4).
constexpr const char* kLibraryName = "libcurl.so.4";

// The outcome of the one load attempt. With ok false the table may be partly filled, so api() goes
// by ok and not by the slots.
struct Loaded {
  Api api{};
  bool ok = false;
  std::string error;
};

// F is deduced from the slot, so the cast takes the exact pointer type declared in Api. Only the
// first missing name is recorded, since later misses find error already filled.
template <typename F>
bool bind(void* handle, const char* name, F& slot, std::string& error) {
  slot = reinterpret_cast<F>(dlsym(handle, name));
  if (!slot && error.empty()) error = std::string("cannot load libcurl: it has no ") + name;
  return slot != nullptr;
}

Loaded load() {
  Loaded loaded;
  // Kept for the life of the process, never closed: handles and the global state outlive callers.
  void* handle = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // dlerror() clears its message when read, so it is read once; it may also give null, and then
    // the library's name stands in.
    const char* error = dlerror();
    loaded.error = "cannot load libcurl: " + std::string(error ? error : kLibraryName);
    return loaded;
  }
  Api& a = loaded.api;
  std::string& e = loaded.error;
  bool ok = bind(handle, "curl_global_init", a.global_init, e);
  // bind stands left of && so that it still runs after an earlier miss; the other way round, the
  // remaining slots would not be looked up.
  ok = bind(handle, "curl_easy_init", a.easy_init, e) && ok;
  ok = bind(handle, "curl_easy_setopt", a.easy_setopt, e) && ok;
  ok = bind(handle, "curl_easy_getinfo", a.easy_getinfo, e) && ok;
  ok = bind(handle, "curl_slist_append", a.slist_append, e) && ok;
  ok = bind(handle, "curl_slist_free_all", a.slist_free_all, e) && ok;
  ok = bind(handle, "curl_easy_perform", a.easy_perform, e) && ok;
  ok = bind(handle, "curl_easy_pause", a.easy_pause, e) && ok;
  ok = bind(handle, "curl_easy_cleanup", a.easy_cleanup, e) && ok;
  ok = bind(handle, "curl_easy_strerror", a.easy_strerror, e) && ok;
  ok = bind(handle, "curl_multi_init", a.multi_init, e) && ok;
  ok = bind(handle, "curl_multi_add_handle", a.multi_add_handle, e) && ok;
  ok = bind(handle, "curl_multi_remove_handle", a.multi_remove_handle, e) && ok;
  ok = bind(handle, "curl_multi_perform", a.multi_perform, e) && ok;
  ok = bind(handle, "curl_multi_info_read", a.multi_info_read, e) && ok;
  ok = bind(handle, "curl_multi_timeout", a.multi_timeout, e) && ok;
  ok = bind(handle, "curl_multi_poll", a.multi_poll, e) && ok;
  ok = bind(handle, "curl_multi_wakeup", a.multi_wakeup, e) && ok;
  ok = bind(handle, "curl_multi_cleanup", a.multi_cleanup, e) && ok;
  ok = bind(handle, "curl_multi_fdset", a.multi_fdset, e) && ok;
  ok = bind(handle, "curl_url", a.url, e) && ok;
  ok = bind(handle, "curl_url_cleanup", a.url_cleanup, e) && ok;
  ok = bind(handle, "curl_url_set", a.url_set, e) && ok;
  ok = bind(handle, "curl_url_get", a.url_get, e) && ok;
  ok = bind(handle, "curl_free", a.free, e) && ok;
  ok = bind(handle, "curl_version_info", a.version_info, e) && ok;
  if (!ok) return loaded;
  // The table is complete from here on, so easy_strerror can word a failed initialisation.
  if (const CURLcode code = a.global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
    loaded.error = std::string("cannot initialise libcurl: ") + a.easy_strerror(code);
    return loaded;
  }
  loaded.ok = true;
  return loaded;
}

// call_once makes threads that arrive during the load wait for its end. The static is not written
// afterwards, so references to it can be read without a lock.
const Loaded& loaded() {
  static std::once_flag once;
  static Loaded library;
  std::call_once(once, [] { library = load(); });
  return library;
}

}  // namespace

const Api* api() {
  const Loaded& l = loaded();
  return l.ok ? &l.api : nullptr;
}

const std::string& loadError() { return loaded().error; }

std::string version() {
  const Api* a = api();
  const curl_version_info_data* info = a ? a->version_info(CURLVERSION_NOW) : nullptr;
  return info && info->version ? info->version : "";
}

namespace {
// Mirrors whether gRefused holds anything, so that setting an option takes no lock while no test
// is refusing any.
std::atomic<bool> gAnyRefused{false};
std::mutex gRefusedMutex;
std::vector<CURLoption> gRefused;
// Zero or less leaves libcurl's own limit in place.
std::atomic<long> gDefaultConnectTimeoutMs{0};
}  // namespace

void setDefaultConnectTimeoutForTesting(std::chrono::milliseconds limit) { gDefaultConnectTimeoutMs.store(long(limit.count())); }

void refuseOptionsForTesting(std::initializer_list<CURLoption> options) {
  std::lock_guard lock(gRefusedMutex);
  gRefused.assign(options.begin(), options.end());
  gAnyRefused.store(!gRefused.empty());
}

bool isRefusedForTesting(CURLoption option) {
  // Relaxed order is enough: the flag only decides whether to look, and the list itself is read
  // under the mutex.
  if (!gAnyRefused.load(std::memory_order_relaxed)) return false;
  std::lock_guard lock(gRefusedMutex);
  return std::find(gRefused.begin(), gRefused.end(), option) != gRefused.end();
}

bool isLoaded() {
  // RTLD_NOLOAD finds only a copy already in the process, so asking never loads the library.
  void* handle = dlopen(kLibraryName, RTLD_NOW | RTLD_NOLOAD);
  if (handle) dlclose(handle);  // only the reference this look took
  return handle != nullptr;
}

CURL* easy_init() {
  const Api* a = api();
  CURL* easy = a ? a->easy_init() : nullptr;
  // A non-null easy implies a non-null table. The call goes straight to the table, so refusals set
  // for tests do not touch this limit.
  if (const long limitMs = gDefaultConnectTimeoutMs.load(); easy && limitMs > 0)
    a->easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, limitMs);
  return easy;
}

void easy_cleanup(CURL* easy) {
  if (const Api* a = api(); a && easy) a->easy_cleanup(easy);
}

CURLcode easy_perform(CURL* easy) {
  const Api* a = api();
  return a ? a->easy_perform(easy) : CURLE_FAILED_INIT;
}

CURLcode easy_pause(CURL* easy, int bitmask) {
  const Api* a = api();
  return a ? a->easy_pause(easy, bitmask) : CURLE_FAILED_INIT;
}

// Without the library the code is ignored and the load error is given; that text lives in the
// static, so the pointer stays valid.
const char* easy_strerror(CURLcode code) {
  const Api* a = api();
  return a ? a->easy_strerror(code) : loadError().c_str();
}

CURLM* multi_init() {
  const Api* a = api();
  return a ? a->multi_init() : nullptr;
}

CURLMcode multi_add_handle(CURLM* multi, CURL* easy) {
  const Api* a = api();
  return a ? a->multi_add_handle(multi, easy) : CURLM_BAD_HANDLE;
}

CURLMcode multi_remove_handle(CURLM* multi, CURL* easy) {
  const Api* a = api();
  return a ? a->multi_remove_handle(multi, easy) : CURLM_BAD_HANDLE;
}

CURLMcode multi_perform(CURLM* multi, int* running) {
  const Api* a = api();
  // A caller that loops until nothing is running then ends instead of reading a value nobody set.
  if (!a && running) *running = 0;
  return a ? a->multi_perform(multi, running) : CURLM_BAD_HANDLE;
}

CURLMsg* multi_info_read(CURLM* multi, int* queued) {
  const Api* a = api();
  if (!a && queued) *queued = 0;
  return a ? a->multi_info_read(multi, queued) : nullptr;
}

CURLMcode multi_timeout(CURLM* multi, long* milliseconds) {
  const Api* a = api();
  return a ? a->multi_timeout(multi, milliseconds) : CURLM_BAD_HANDLE;
}

CURLMcode multi_poll(CURLM* multi, curl_waitfd* fds, unsigned int count, int timeoutMs, int* ready) {
  if (const Api* a = api()) return a->multi_poll(multi, fds, count, timeoutMs, ready);
  if (ready) *ready = 0;
  // multi_wakeup cannot cut this sleep short; the whole timeout passes.
  std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
  return CURLM_BAD_HANDLE;
}

CURLMcode multi_wakeup(CURLM* multi) {
  const Api* a = api();
  return a ? a->multi_wakeup(multi) : CURLM_BAD_HANDLE;
}

CURLMcode multi_cleanup(CURLM* multi) {
  const Api* a = api();
  return a ? a->multi_cleanup(multi) : CURLM_BAD_HANDLE;
}

// Turns select()'s three sets into poll entries, one per descriptor: a socket 5 in both the read
// and the write set becomes one entry with POLLIN and POLLOUT. Entries already in fds stay, and a
// failed query adds none.
void appendWaitFds(CURLM* multi, std::vector<curl_waitfd>& fds) {
  const Api* a = api();
  if (!a || !multi) return;
  fd_set read, write, error;
  FD_ZERO(&read);
  FD_ZERO(&write);
  FD_ZERO(&error);
  // libcurl leaves -1 when it has no descriptor to report, and the loop below then does not run.
  int highest = -1;
  if (a->multi_fdset(multi, &read, &write, &error, &highest) != CURLM_OK) return;
  for (int fd = 0; fd <= highest && fd < FD_SETSIZE; ++fd) {
    short events = 0;
    if (FD_ISSET(fd, &read)) events = short(events | CURL_WAIT_POLLIN);
    if (FD_ISSET(fd, &write)) events = short(events | CURL_WAIT_POLLOUT);
    if (FD_ISSET(fd, &error)) events = short(events | CURL_WAIT_POLLPRI);
    if (events) fds.push_back(curl_waitfd{curl_socket_t(fd), events, 0});
  }
}

curl_slist* slist_append(curl_slist* list, const char* text) {
  const Api* a = api();
  return a ? a->slist_append(list, text) : nullptr;
}

void slist_free_all(curl_slist* list) {
  if (const Api* a = api(); a && list) a->slist_free_all(list);
}

// Setting the URL a second time on the same handle resolves a relative one against the first: from
// a base with the path /a/b, the reference c gives /a/c.
std::string resolveReference(const std::string& base, const std::string& reference) {
  const Api* a = api();
  if (!a) return {};
  CURLU* url = a->url();
  if (!url) return {};
  std::string resolved;
  // The flags libcurl itself gives a Location it follows.
  if (a->url_set(url, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
      a->url_set(url, CURLUPART_URL, reference.c_str(), CURLU_URLENCODE | CURLU_ALLOW_SPACE) == CURLUE_OK) {
    // libcurl allocates this text, so it is copied and then released with libcurl's own free.
    char* text = nullptr;
    if (a->url_get(url, CURLUPART_URL, &text, 0) == CURLUE_OK && text) resolved = text;
    if (text) a->free(text);
  }
  a->url_cleanup(url);
  return resolved;
}

const char* setWebTransfer(CURL* easy, const char* url, long maxRedirects, CURLcode* code) {
  const char* refused = nullptr;
  // Once an option is refused the later calls do nothing, so the first refusal is the one
  // reported. Options set before it stay set on the handle, and code is written only on a refusal.
  // Numbers are passed as long (1L) because libcurl reads a long from its variable arguments.
  auto set = [&](CURLoption option, const char* name, auto value) {
    if (refused) return;
    const CURLcode answer = easy_setopt(easy, option, value);
    if (answer == CURLE_OK) return;
    refused = name;
    if (code) *code = answer;
  };
  set(CURLOPT_URL, "CURLOPT_URL", url);
  set(CURLOPT_PROTOCOLS_STR, "CURLOPT_PROTOCOLS_STR", "http,https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "CURLOPT_REDIR_PROTOCOLS_STR", "http,https");
  set(CURLOPT_FOLLOWLOCATION, "CURLOPT_FOLLOWLOCATION", 1L);
  set(CURLOPT_MAXREDIRS, "CURLOPT_MAXREDIRS", maxRedirects);
  set(CURLOPT_NOSIGNAL, "CURLOPT_NOSIGNAL", 1L);
  return refused;
}

// Without the library the name reads "(not loaded)" and easy_strerror supplies the load error as
// the reason.
std::string refusedOptionText(const char* option, CURLcode code) {
  const std::string name = version();
  return "libcurl " + (name.empty() ? std::string("(not loaded)") : name) + " refused " + option + " (" +
         easy_strerror(code) + "): the request was not sent.";
}

}  // namespace ovcurl
