// The failure record that operations fill through an optional out-parameter:
// a domain naming the class and cause, a code, a description and extra user info.
#pragma once

#include <string>

#include "platform/Value.h"

namespace platform {

struct Error {
  std::string domain;
  long code = 0;
  std::string description;
  Dictionary userInfo;
};

// Fills *error when the caller asked for one; returns false so callers can `return fail(...)`.
inline bool setError(Error* error, std::string domain, long code, std::string description = {},
                     Dictionary userInfo = {}) {
  if (error) *error = Error{std::move(domain), code, std::move(description), std::move(userInfo)};
  return false;
}

}  // namespace platform
