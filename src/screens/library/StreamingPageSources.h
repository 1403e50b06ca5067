// The page sources of the library lists' streaming sources: the two services' Web API clients
// answering the playlist, album, artist, new-release and song pages of the lists (5 Spotify,
// 6 Apple Music). A page is read by the streaming readers; a transfer that failed may be asked
// for again, a service's refusal ends the paging with its text.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/Error.h"
#include "platform/Value.h"

namespace screens {

// How the sources reach the services; the live clients unless a test gives its own.
struct StreamingClients {
  using Handler = std::function<void(const platform::Value& reply, const std::optional<platform::Error>& error)>;
  std::function<void(const std::string& url, Handler handler)> spotifyGet;
  std::function<void(const std::string& url, Handler handler)> appleMusicGet;
  std::function<bool()> spotifySignedIn;
  std::function<bool()> appleMusicSignedIn;
  std::function<std::string()> spotifyCountry;
  // Whether the machine is on a network; no answer: it is taken to be.
  std::function<bool()> networkReachable;

  static StreamingClients live();
};

// Registers the sources of both services for every list.
void registerStreamingPageSources(StreamingClients clients = StreamingClients::live());
// The null sources again.
void unregisterStreamingPageSources();
// The clients the sources were registered with (the streaming screens ask through them too);
// null before any registration.
const StreamingClients* registeredStreamingClients();

}  // namespace screens
