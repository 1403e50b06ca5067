/*
 * Signs a user in to Apple Music with a pasted token and keeps the result in the token store held
 * by the options. Sign-in runs in a chain: the text is trimmed and checked, a developer token is
 * requested, the user token is stored, and the storefront is fetched. A refusal at the storefront
 * step removes the user token again, so a failed sign-in does not leave it behind. Being signed in
 * is simply the presence of that token.
 */
#include "streaming/services/applemusic/AppleMusicManager.h"

#include <cctype>

#include "platform/LocalizedString.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "streaming/services/StreamingKeys.h"
#include "streaming/services/web/StreamingPaths.h"
#include "streaming/services/web/StreamingReply.h"
#include "streaming/services/web/StreamingSettings.h"

namespace {

platform::Error managerError(long code, std::string description) {
  return platform::Error{AppleMusicManagerErrorDomain, code, std::move(description), {}};
}

// Strips white space from both ends: " abc" plus a newline gives begin 1 and end 4, so "abc".
// Blank text gives an empty string. The casts matter because std::isspace is undefined for
// negative char values.
std::string trimmedToken(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

// A token travels in a header: no control characters or spaces inside.
bool isHeaderSafe(const std::string& token) {
  for (unsigned char c : token)
    if (c < 0x21 || c == 0x7F) return false;
  return !token.empty();
}

}  // namespace

AppleMusicManager& AppleMusicManager::sharedManager() {
  static AppleMusicManager manager;
  return manager;
}

AppleMusicManager::AppleMusicManager(FetchResponse::Options options) : options_(std::move(options)) {}

std::vector<std::string> AppleMusicManager::missingSettings() const {
  std::vector<std::string> missing;
  for (const std::string& key : StreamingSettings::missingAppleMusicSettings()) {
    // A key other than "appleMusicServerUrl" is taken to stand for the API base. If the settings
    // lack both and the options give only serverUrl, just the API base's key is returned.
    const bool given = key == "appleMusicServerUrl" ? options_.serverUrl.has_value() : options_.apiBase.has_value();
    if (!given) missing.push_back(key);
  }
  return missing;
}

void AppleMusicManager::loginAppleMusic(const std::string& pasted, Completion completion) {
  // An empty completion becomes a no-op, so the later steps can call it without checking.
  if (!completion) completion = [](const std::optional<platform::Error>&) {};
  const std::string userToken = trimmedToken(pasted);
  if (!isHeaderSafe(userToken)) {
    platform::MainQueue::async([completion] {
      completion(managerError(kAppleMusicAccessRestricted, platform::localizedString("IDS_LBL_DIALOG_APPLE_ACCESS_DENIED")));
    });
    return;
  }
  auto fetch = FetchResponse::create(options_);
  fetch->requestDeveloperToken([this, fetch, userToken, completion](const std::optional<std::string>& token,
                                                                    const std::optional<platform::Error>& error) {
    // This exit comes before the pasted token is stored, so it leaves the token store untouched.
    if (!token) {
      completion(managerError(kAppleMusicTokenServer, error ? error->description : std::string()));
      return;
    }
    // Stored before the storefront request, which has to be made with the user token.
    options_.tokens.setUserToken(userToken);
    getUserStorefrontID(completion);
  });
}

void AppleMusicManager::getUserStorefrontID(Completion completion) {
  auto fetch = FetchResponse::create(options_);
  fetch->fetchAppleMusicData(AppleMusicApi::storefront(), [this, fetch, completion](const platform::Value& reply,
                                                                                    const std::optional<platform::Error>& error) {
    // Tested before the error, so the service's own words become the message even when an error
    // comes with them.
    if (reply.isString()) {
      // The service refused the user token in words: it is not kept.
      options_.tokens.removeUserToken();
      completion(managerError(kAppleMusicStorefront, reply.stringValue()));
      return;
    }
    if (error) {
      // Only a user token the service accepted counts as a sign-in.
      options_.tokens.removeUserToken();
      std::string text = error->description;
      // The storefront shows whatever title the service's first error carries.
      const auto& errors = StreamingReply::member(reply, "errors");
      // The description stays as the message unless the first entry has a title: errors [{"title":
      // "Forbidden"}] shows "Forbidden", while an empty array keeps the description.
      if (errors.isArray() && !errors.arrayValue().empty())
        if (auto title = StreamingReply::text(errors.arrayValue().front(), "title")) text = *title;
      completion(managerError(kAppleMusicStorefront, text));
      return;
    }
    const auto& data = StreamingReply::member(reply, "data");
    const auto id = data.isArray() && !data.arrayValue().empty() ? StreamingReply::text(data.arrayValue().front(), "id")
                                                                 : std::nullopt;
    // A reply without a usable id counts as a failure too. For data [{"id": "us"}] the id is "us";
    // an empty data array gives none.
    if (!id || id->empty()) {
      options_.tokens.removeUserToken();
      completion(managerError(kAppleMusicStorefront, platform::localizedString("IDS_LBL_NETWORK_ERROR_RECONFIRM")));
      return;
    }
    // The storefront is stored before the notification is posted, so listeners can already read
    // it.
    options_.tokens.setStorefront(*id);
    platform::NotificationCenter::defaultCenter().post(sessionUpdatedForAppleMusic, this);
    completion(std::nullopt);
  });
}

void AppleMusicManager::logoutAppleMusic() {
  // The token goes at once and the notification is queued, so isSignedIn() can already be false
  // before listeners hear of it.
  options_.tokens.removeUserToken();
  platform::MainQueue::async([this] { platform::NotificationCenter::defaultCenter().post(sessionUpdatedForAppleMusic, this); });
}
