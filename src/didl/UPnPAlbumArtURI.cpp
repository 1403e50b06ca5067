/*
 * Converts between JPEG profile names and numeric ids through one ordered table, an id being the
 * table position plus one.
 */
#include "didl/UPnPAlbumArtURI.h"

#include <array>
#include <utility>

#include "didl/XmlParser.h"

namespace {
// Order matters: sizeMaxAlbumArtURI prefers higher ids, so the names must run from smallest to
// largest.
constexpr std::array<std::string_view, 4> kProfiles = {"JPEG_TN", "JPEG_SM", "JPEG_MED",
                                                       "JPEG_LRG"};
}  // namespace

UPnPAlbumArtURI::UPnPAlbumArtURI(const XmlElement& element) : URI_(element.text()) {
  // Without the attribute the id keeps its default 0, the same value an unknown name gets.
  if (const std::string* profile = element.attribute("dlna:profileID"))
    jpegProfileId_ = jpegProfileIdFromString(*profile);
}

UPnPAlbumArtURI::UPnPAlbumArtURI(std::string URI, int64_t jpegProfileId)
    : URI_(std::move(URI)), jpegProfileId_(jpegProfileId) {}

std::optional<std::string> UPnPAlbumArtURI::stringFromJpegProfileId(int64_t jpegProfileId) {
  if (jpegProfileId < 1 || jpegProfileId > static_cast<int64_t>(kProfiles.size()))
    return std::nullopt;
  return std::string(kProfiles[static_cast<size_t>(jpegProfileId - 1)]);
}

int64_t UPnPAlbumArtURI::jpegProfileIdFromString(std::string_view profile) {
  // The comparison is exact and case-sensitive; "JPEG_MED" at position 2 gives 3.
  for (size_t i = 0; i < kProfiles.size(); ++i)
    if (kProfiles[i] == profile) return static_cast<int64_t>(i + 1);
  return 0;
}
