// Request targets of the renderer HTTP server (RFC 3986 paths): a target is split at "/" and each
// segment percent-decoded on its own, so an encoded "/" stays inside its segment and is refused.
// A target is refused as a whole when an escape is malformed, when any segment decodes to "." or
// "..", or holds a NUL or a "/", so nothing can climb out of the paths the server hands out.
// Also the reverse: a decoded name percent-encoded as one URL path segment.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace HTTPRequestPath {

// The decoded, non-empty segments of an origin-form target ("/a/b%20c?x" → {"a", "b c"}); the
// query and fragment are dropped. None for a target that does not begin with "/" or breaks a rule above.
std::optional<std::vector<std::string>> componentsOfTarget(std::string_view target);

// `name` with every byte but the unreserved characters (A-Z a-z 0-9 - . _ ~) percent-encoded.
std::string encodedSegment(std::string_view name);

}  // namespace HTTPRequestPath
