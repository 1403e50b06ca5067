// The watch companion's two message records and their dictionary forms:
//   a command  {"command": string, "data": dictionary}
//   a reply    {"errorCode": int32 0 or -1, "data": array of payload dictionaries, one payload
//              dictionary, or "" (Boolean commands and every failure)}
// and the error domains of the companion.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "extras/watch/WatchValue.h"

inline constexpr const char* kWatchAPIClientErrorDomain = "WatchAPIClientError";
enum WatchAPIClientError : long {
  WatchAPIClientErrorNotReachable = 0,
  WatchAPIClientErrorInvalidResponse = 1,
  WatchAPIClientErrorInvalidParameter = 2,
};

inline constexpr const char* kPhoneAPIErrorDomain = "PhoneAPIError";
enum PhoneAPIError : long { PhoneAPIErrorUnknownError = 0 };

enum WatchUpdateType : int32_t {
  WatchUpdateTypeMusic = 1,
  WatchUpdateTypeSeekPosition = 2,
  WatchUpdateTypePlaying = 16,
};

inline constexpr const char* kWatchCommandUpdatePlayingItem = "UpdatePlayingItem";
inline constexpr const char* kFileTransferAlbumCoverArt = "kFileTransferAlbumCoverArt";

struct Request {
  std::string command;
  WatchDictionary data;
  std::optional<std::string> fileURL;  // a file path; set only for file transfers

  // A received command; a missing or mistyped "command" reads as the empty name (no command)
  // and a missing or mistyped "data" as an empty dictionary, so both end in the failure reply.
  static Request requestFromMessage(const WatchDictionary& message);
  WatchDictionary messageDictionary() const;
};

struct Response {
  int32_t errorCode = 0;
  // Payload dictionaries: an array of them (a list) or one (a record); none for the Boolean
  // commands and for failures.
  std::optional<WatchValue> data;

  static Response failure() { return Response{-1, std::nullopt}; }
  WatchDictionary messageDictionary() const;
  // A reply of the watch, or nullopt when it cannot be read as one.
  static std::optional<Response> responseFromMessage(const WatchDictionary& message);
};
