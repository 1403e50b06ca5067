#include "didl/OVUtilityUPnP.h"

#include <algorithm>

namespace OVUtility {

const UPnPAlbumArtURI* sizeMaxAlbumArtURI(std::span<const UPnPAlbumArtURI> albumArtURIs) {
  if (albumArtURIs.empty()) return nullptr;
  for (int64_t profile = 4; profile >= 0; --profile)
    for (const UPnPAlbumArtURI& entry : albumArtURIs)
      if (entry.jpegProfileId() == profile) return &entry;
  return &albumArtURIs.front();
}

bool isPngIconOfURL(std::string_view url, std::string_view mimeType) {
  return url.find(".png") != std::string_view::npos ||
         mimeType.find("png") != std::string_view::npos;
}

namespace {

// Sides are clamped to [0, 2^31) so that a hostile description cannot overflow an area.
int64_t clampedSide(int64_t side) { return std::clamp<int64_t>(side, 0, (int64_t{1} << 31) - 1); }

bool isPNG(const UPnPIcon& icon) { return isPngIconOfURL(icon.absoluteURL(), icon.mimeType()); }

}  // namespace

std::optional<std::string> bestDeviceIconURL(std::span<const UPnPIcon> icons, int64_t wantSize) {
  const int64_t wantedArea = clampedSide(wantSize) * clampedSide(wantSize);
  const UPnPIcon* choice = nullptr;
  int64_t recordedArea = 0;
  for (const UPnPIcon& icon : icons) {
    const int64_t area = clampedSide(icon.width()) * clampedSide(icon.height());
    if (area >= wantedArea) {
      // Not one without a URL: that would show the placeholder while usable icons follow.
      if (isPNG(icon) && !icon.absoluteURL().empty()) return icon.absoluteURL();
      choice = &icon;
      continue;
    }
    const int64_t distance = wantedArea - area;
    const int64_t recordedDistance =
        recordedArea > wantedArea ? recordedArea - wantedArea : wantedArea - recordedArea;
    const bool closer = distance <= recordedDistance && area >= recordedArea &&
                        (area != recordedArea || isPNG(icon));
    // A candidate without a URL (an icon on another host, which the description parser drops)
    // gives way to any icon.
    if (!choice || choice->absoluteURL().empty() || closer) {
      choice = &icon;
      recordedArea = area;
    }
  }
  if (!choice) return std::nullopt;
  return choice->absoluteURL();
}

}  // namespace OVUtility
