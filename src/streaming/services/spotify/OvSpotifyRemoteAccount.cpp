#include "streaming/services/spotify/OvSpotifyRemoteAccount.h"

#include <spawn.h>
#include <sys/wait.h>

#include <thread>

#include "platform/LocalizedString.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "streaming/services/StreamingKeys.h"
#include "streaming/services/spotify/OvSpotifyApiClient.h"
#include "streaming/services/spotify/SpotifyPkceSessionManager.h"
#include "streaming/services/web/StreamingReply.h"
#include "streaming/services/web/StreamingSettings.h"

extern char** environ;

bool OvSpotifyRemoteAccount::openInDesktopBrowser(const std::filesystem::path& page) {
  pid_t child = 0;
  const char* argv[] = {"xdg-open", page.c_str(), nullptr};
  if (posix_spawnp(&child, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) return false;
  // Reap it off the main thread; the browser lives on after xdg-open returns.
  std::thread([child] {
    int status = 0;
    waitpid(child, &status, 0);
  }).detach();
  return true;
}

std::shared_ptr<OvSpotifyRemoteAccount> OvSpotifyRemoteAccount::create(std::unique_ptr<SpotifySessionManager> sessionManager,
                                                                       SpotifyTokenStore tokens, Options options) {
  auto account = std::shared_ptr<OvSpotifyRemoteAccount>(
      new OvSpotifyRemoteAccount(std::move(sessionManager), std::move(tokens), std::move(options)));
  account->sessionManager_->setDelegate(account.get());
  return account;
}

std::shared_ptr<OvSpotifyRemoteAccount> OvSpotifyRemoteAccount::createDefault(std::function<bool(const std::filesystem::path&)> openPage) {
  SpotifyPkceSessionManager::Config config;
  config.accountsBase = StreamingSettings::spotifyAccountsBaseUrl().value_or("");
  config.clientId = StreamingSettings::spotifyClientId().value_or("");
  config.openPage = std::move(openPage);
  return create(std::make_unique<SpotifyPkceSessionManager>(std::move(config)), SpotifyTokenStore(), Options{});
}

OvSpotifyRemoteAccount::OvSpotifyRemoteAccount(std::unique_ptr<SpotifySessionManager> sessionManager,
                                               SpotifyTokenStore tokens, Options options)
    : sessionManager_(std::move(sessionManager)), tokens_(std::move(tokens)), options_(std::move(options)) {}

OvSpotifyRemoteAccount::~OvSpotifyRemoteAccount() {
  if (sessionManager_) sessionManager_->setDelegate(nullptr);
}

void OvSpotifyRemoteAccount::logout(std::function<void()> completion) {
  tokens_.clear();
  sessionManager_->clearSession();
  platform::MainQueue::async([self = shared_from_this(), completion = std::move(completion)] {
    platform::NotificationCenter::defaultCenter().post(sessionUpdatedForSpotify, static_cast<OvSpotifyRemoteManager*>(self.get()));
    if (completion) completion();
  });
}

void OvSpotifyRemoteAccount::getRefreshedToken(TokenHandler handler) {
  const platform::Date now = options_.now();
  const auto expiry = tokens_.expirationDate();
  const auto stored = tokens_.accessToken();
  // Compared in single precision, as the interval always was.
  if (expiry && stored && float(expiry->secondsSince1970 - now.secondsSince1970) > float(kRefreshMarginSeconds)) {
    platform::MainQueue::async([handler = std::move(handler), token = *stored] {
      if (handler) handler(token, std::nullopt);
    });
    return;
  }
  const auto& session = sessionManager_->session();
  if (!session) {
    initiateSession(std::move(handler));
    return;
  }
  if (SpotifySessionManager::isExpired(*session, now)) {
    tokenRenewedHandler_ = std::move(handler);
    sessionManager_->renewSession();
    return;
  }
  platform::MainQueue::async([handler = std::move(handler), token = session->accessToken] {
    if (handler) handler(token, std::nullopt);
  });
}

void OvSpotifyRemoteAccount::initiateSession(TokenHandler handler) {
  tokenRenewedHandler_ = std::move(handler);
  sessionManager_->initiateSession(kScopeMask);
}

void OvSpotifyRemoteAccount::answerPending(const std::optional<std::string>& token, const std::optional<platform::Error>& error) {
  TokenHandler handler = std::move(tokenRenewedHandler_);
  tokenRenewedHandler_ = nullptr;
  if (handler) handler(token, error);
}

void OvSpotifyRemoteAccount::onSessionUpdated(const SpotifySession& session) {
  std::weak_ptr<OvSpotifyRemoteAccount> weak = weak_from_this();
  OvSpotifyApiClient client(shared_from_this(), options_.worker, options_.apiBase);
  // The new session's own token: asking for a refreshed one here could renew again and again.
  client.fetchSpotifyDataWithToken("/v1/me", session.accessToken, [weak, session](const platform::Value& reply, const std::optional<platform::Error>& error) {
    auto self = weak.lock();
    if (!self) return;
    if (error) {
      // A refused check ends a play that waited on this session; a check that got no answer
      // only fails the waiting token request.
      if (reply.isDictionary() && reply.dictionaryValue().count("error")) {
        if (self->eventDelegate_) self->eventDelegate_->detectedLoginFailedWithUnexpectedError();
        self->reportFinishPlaying();
      }
      // The waiting caller learns it too, rather than waiting for ever; nothing is stored.
      self->answerPending(std::nullopt, error);
      return;
    }
    if (!reply.isDictionary()) return;
    if (StreamingReply::text(reply, "product") == std::optional<std::string>("premium")) {
      self->tokens_.setAccessToken(session.accessToken);
      self->tokens_.setExpirationDate(session.expirationDate);
      self->tokens_.setCountryCode(StreamingReply::text(reply, "country"));
      self->answerPending(session.accessToken, std::nullopt);
      platform::MainQueue::async([self] {
        platform::NotificationCenter::defaultCenter().post(sessionUpdatedForSpotify, static_cast<OvSpotifyRemoteManager*>(self.get()));
      });
      return;
    }
    self->tokens_.clear();
    self->sessionManager_->clearSession();
    if (self->eventDelegate_) self->eventDelegate_->detectedNonPremiumAccount();
    self->reportFinishPlaying();
    self->answerPending(std::nullopt, platform::Error{kAppErrorDomain, -1, platform::localizedString("IDS_LBL_DIALOG_NON_PREMIUM"), {}});
  });
}

void OvSpotifyRemoteAccount::onSessionUpdateFailed(const platform::Error& error) {
  // A renewal the service refused leaves no session: the account has ended there, and kept
  // signed in here every request would fail on it, the next one opening a sign-in in the browser
  // unasked. It is signed out, and the screens say so. A failure that keeps the session (the
  // service could not be reached) only fails the waiting request; the next one renews again.
  if (!sessionManager_->session() && isLoggedIn()) {
    tokens_.clear();
    platform::MainQueue::async([self = shared_from_this()] {
      platform::NotificationCenter::defaultCenter().post(sessionUpdatedForSpotify, static_cast<OvSpotifyRemoteManager*>(self.get()));
    });
  }
  answerPending(std::nullopt, error);
}
