#include "platform/MediaTypes.h"

#include <array>

namespace platform::mediatypes {

namespace {

constexpr std::string_view kAACProfile = "DLNA.ORG_PN=AAC_ISO;DLNA.ORG_OP=01";
constexpr std::string_view kMP3Profile = "DLNA.ORG_PN=MP3;DLNA.ORG_OP=01";

// The first row of a format is the one its code maps to. The six formats the player sends carry
// the types renderers are told for them: FLAC and WAV in their "x-" forms, ALAC and AAC both as
// "audio/m4a", and both DSD containers as "audio/dsd".
constexpr std::array<MediaType, 14> kTypes{{
    {"flac", "audio/x-flac", 5, "*"},
    {"wav", "audio/x-wav", 1, "*"},
    {"mp3", "audio/mpeg", 4, kMP3Profile},
    {"m4a", "audio/m4a", 2, kAACProfile},
    {"mp4", "audio/m4a", 3, kAACProfile},
    {"aac", "audio/aac", 0, "*"},
    {"dsf", "audio/dsd", 6, "*"},
    {"dff", "audio/dsd", 6, "*"},
    {"aif", "audio/aiff", 0, "*"},
    {"aiff", "audio/aiff", 0, "*"},
    {"ogg", "audio/ogg", 0, "*"},
    {"jpg", "image/jpeg", 0, "*"},
    {"jpeg", "image/jpeg", 0, "*"},
    {"png", "image/png", 0, "*"},
}};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != b[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<MediaType> forFileName(std::string_view name) {
  const size_t dot = name.rfind('.');
  // A name that is all extension (".flac") is a hidden file, not a FLAC.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const std::string_view extension = name.substr(dot + 1);
  for (const MediaType& type : kTypes) {
    if (equalsIgnoringCase(extension, type.extension)) return type;
  }
  return std::nullopt;
}

std::optional<MediaType> forAudioFormat(int32_t audioFormat) {
  if (audioFormat == 0) return std::nullopt;
  for (const MediaType& type : kTypes) {
    if (type.audioFormat == audioFormat) return type;
  }
  return std::nullopt;
}

}  // namespace platform::mediatypes
