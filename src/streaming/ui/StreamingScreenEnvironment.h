// What the streaming screens ask of the world: whether the network is up, a GET of each
// service's Web API (the handler runs once on the main queue with the reply or the error a
// screen shows), the account's market and the Apple Music storefront. The program uses the real
// clients; tests install clients against the fake services.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/Error.h"
#include "platform/Value.h"

struct StreamingScreenEnvironment {
  using Handler = std::function<void(const platform::Value& reply, const std::optional<platform::Error>& error)>;

  std::function<bool()> networkReachable;
  std::function<void(const std::string& url, Handler handler)> spotifyGet;
  // `accept50001`: the service's "50001" error shows its own title too.
  std::function<void(const std::string& url, bool accept50001, Handler handler)> appleMusicGet;
  std::function<std::string()> countryCode;
  std::function<std::string()> storefront;
};

// Installs the functions given; empty ones fall back to the program's own.
void installStreamingScreenEnvironment(StreamingScreenEnvironment environment);
const StreamingScreenEnvironment& streamingScreenEnvironment();
