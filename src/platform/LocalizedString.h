// Localised texts by key ("IDS_..."), from JSON string tables
// resources/strings/<language>/<Table>.json, each a flat object of key → text. The language
// is "ja" when the first of LANGUAGE, LC_ALL, LC_MESSAGES and LANG that is set names Japanese
// ("ja", "ja_JP.UTF-8" ...; LANGUAGE is a ':' list, its first English or Japanese entry
// decides), otherwise "en". A key missing from the table gives the key itself.
#pragma once

#include <string>
#include <string_view>

namespace platform {

std::string localizedString(std::string_view key, std::string_view table = "Localizable");

// "en" or "ja": the override when set, else from the environment.
std::string preferredLanguage();

// Overrides the language from the environment (tests, a settings choice): "ja..." gives "ja",
// any other text "en"; "" clears the override.
void setPreferredLanguage(std::string language);

}  // namespace platform
