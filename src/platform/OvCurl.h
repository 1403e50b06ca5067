// libcurl, loaded on first use. Linked outright it brings some thirty libraries (TLS, Kerberos,
// LDAP, SSH...) whose loading and relocation cost every program about 60 ms of CPU at start on
// this kind of machine, though most runs never open a network address. Every network client
// (the engine's sources, the web clients) calls these instead of curl_*; the types and
// constants are libcurl's.
//
// When the library cannot be loaded, easy_init and multi_init give null, the other calls fail
// with libcurl's own error codes, and loadError() says why. An option the loaded libcurl does not
// know is refused by easy_setopt (CURLE_UNKNOWN_OPTION); callers check what it answers.
#pragma once

#include <curl/curl.h>
#include <sys/select.h>

#include <chrono>
#include <initializer_list>
#include <string>
#include <vector>

namespace ovcurl {

struct Api {
  CURLcode (*global_init)(long);
  CURL* (*easy_init)();
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  curl_slist* (*slist_append)(curl_slist*, const char*);
  void (*slist_free_all)(curl_slist*);
  CURLcode (*easy_perform)(CURL*);
  CURLcode (*easy_pause)(CURL*, int);
  void (*easy_cleanup)(CURL*);
  const char* (*easy_strerror)(CURLcode);
  CURLM* (*multi_init)();
  CURLMcode (*multi_add_handle)(CURLM*, CURL*);
  CURLMcode (*multi_remove_handle)(CURLM*, CURL*);
  CURLMcode (*multi_perform)(CURLM*, int*);
  CURLMsg* (*multi_info_read)(CURLM*, int*);
  CURLMcode (*multi_timeout)(CURLM*, long*);
  CURLMcode (*multi_poll)(CURLM*, curl_waitfd*, unsigned int, int, int*);
  CURLMcode (*multi_wakeup)(CURLM*);
  CURLMcode (*multi_cleanup)(CURLM*);
  CURLMcode (*multi_fdset)(CURLM*, fd_set*, fd_set*, fd_set*, int*);
  CURLU* (*url)();
  void (*url_cleanup)(CURLU*);
  CURLUcode (*url_set)(CURLU*, CURLUPart, const char*, unsigned int);
  CURLUcode (*url_get)(const CURLU*, CURLUPart, char**, unsigned int);
  void (*free)(void*);
  curl_version_info_data* (*version_info)(CURLversion);
};

// The library's functions, loaded and globally initialised once (thread-safe); null when it
// could not be loaded.
const Api* api();
// Why the library could not be loaded (empty once it is).
const std::string& loadError();
// Whether this process has loaded it (through api(), or linked by something else).
bool isLoaded();
// The loaded library's version ("7.88.1"); empty when none is loaded.
std::string version();

// Tests: easy_setopt refuses these options from now on as a libcurl that predates them does
// (CURLE_UNKNOWN_OPTION, nothing set); an empty list ends that.
void refuseOptionsForTesting(std::initializer_list<CURLoption> options);
bool isRefusedForTesting(CURLoption option);
// Tests: every new easy handle starts with this connect limit in place of libcurl's own default
// (300 s), which a CURLOPT_CONNECTTIMEOUT_MS of the caller still replaces; zero ends that.
void setDefaultConnectTimeoutForTesting(std::chrono::milliseconds limit);

CURL* easy_init();
void easy_cleanup(CURL* easy);
CURLcode easy_perform(CURL* easy);
CURLcode easy_pause(CURL* easy, int bitmask);
const char* easy_strerror(CURLcode code);
CURLM* multi_init();
CURLMcode multi_add_handle(CURLM* multi, CURL* easy);
CURLMcode multi_remove_handle(CURLM* multi, CURL* easy);
CURLMcode multi_perform(CURLM* multi, int* running);
CURLMsg* multi_info_read(CURLM* multi, int* queued);
CURLMcode multi_timeout(CURLM* multi, long* milliseconds);
// Without the library it only waits out the timeout, so a loop over it does not spin.
CURLMcode multi_poll(CURLM* multi, curl_waitfd* fds, unsigned int count, int timeoutMs, int* ready);
CURLMcode multi_wakeup(CURLM* multi);
CURLMcode multi_cleanup(CURLM* multi);
// Adds what `multi` waits for (its sockets, a name look-up's signal) to `fds`, for a wait on
// another multi handle. A socket past FD_SETSIZE is left out: the caller's wait must be bounded.
void appendWaitFds(CURLM* multi, std::vector<curl_waitfd>& fds);
// Null when the list could not grow, or without the library.
curl_slist* slist_append(curl_slist* list, const char* text);
void slist_free_all(curl_slist* list);

// The absolute address `reference` (a redirect's Location) leads to from `base`, resolved as
// libcurl resolves a redirect it follows; empty when libcurl would not take it.
std::string resolveReference(const std::string& base, const std::string& reference);

// One option argument, passed on as libcurl's variadic functions take it.
template <typename T>
CURLcode easy_setopt(CURL* easy, CURLoption option, T value) {
  const Api* a = api();
  if (!a) return CURLE_FAILED_INIT;
  if (isRefusedForTesting(option)) return CURLE_UNKNOWN_OPTION;
  return a->easy_setopt(easy, option, value);
}

// One answer of a finished transfer into *value.
template <typename T>
CURLcode easy_getinfo(CURL* easy, CURLINFO info, T* value) {
  const Api* a = api();
  return a ? a->easy_getinfo(easy, info, value) : CURLE_FAILED_INIT;
}

// A web transfer of `url`: http and https only, redirects followed (only to http and https) at
// most `maxRedirects` times, no signals (transfers run on threads of their own). The name of the
// first option the library refused (its answer in *code), which it then is not; null when it took
// them all.
const char* setWebTransfer(CURL* easy, const char* url, long maxRedirects, CURLcode* code = nullptr);
// Why a transfer cannot go when libcurl refused a required option (`code` its answer), in words
// a log or an error can carry.
std::string refusedOptionText(const char* option, CURLcode code);

}  // namespace ovcurl
