// Apple Music tracks are named by "applemusic:///<play parameters>" URLs, the play parameters
// being the standard Base64 (RFC 4648, with padding, no line breaks) of a JSON object that
// the service's catalogue gave for the track. These helpers tell such URLs and read them back;
// nothing here reaches the service.
#pragma once

#include <optional>
#include <string>

#include "platform/Url.h"
#include "platform/Value.h"

namespace OvAppleMusicUtil {

constexpr const char* kScheme = "applemusic";

// The scheme is exactly "applemusic".
bool isAppleMusicURL(const platform::Url& url);

// The dictionary decoded from the Base64 text after "applemusic:///"; none when the URL is not
// of that form, the text is not Base64 or does not hold a JSON object.
std::optional<platform::Dictionary> playParametersWithURL(const platform::Url& url);

// "applemusic:///" followed by the standard Base64 of the dictionary's JSON; an invalid Url
// when a value has no JSON form (data, dates, reals that are not finite).
platform::Url URLWithPlayParameters(const platform::Dictionary& parameters);

// Standard Base64 with padding and no line breaks.
std::string encodeBase64(std::string_view bytes);

// "catalogId" when present; otherwise "purchasedId" when "isLibrary" is true, else "id"; a
// null value when the chosen key is absent.
platform::Value storeIdWithPlayParameters(const platform::Dictionary& parameters);

// Strict standard Base64: whole 4-character groups, "=" only as the last one or two
// characters; none for anything else.
std::optional<std::string> decodeBase64(std::string_view text);

}  // namespace OvAppleMusicUtil
