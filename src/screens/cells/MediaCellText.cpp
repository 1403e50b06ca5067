/*
 * Turns an item's fields, or a song count and a total time, into the strings and flags that song
 * and album rows paint. Two facts steer most results: without a valid asset URL a song gets the
 * DRM badge and a grey title, and until its metadata is loaded it gets neither a sampling text nor
 * the hi-res colour. Nothing is kept between calls, so a row repainted after its metadata arrives
 * picks up the new values.
 */
#include "screens/cells/MediaCellText.h"

#include <cmath>
#include <string_view>

#include "library/metadata/OvMetaData.h"
#include "library/model/BaseMediaItem.h"
#include "library/util/OVUtility.h"
#include "platform/LocalizedString.h"
#include "ui/stores/Strings.h"

namespace mediacell {

namespace {

// Fills each "%@", "%d", "%u", "%lu", "%zd", "%tu" ... in turn; "%%" is a percent sign.
std::string fill(const std::string& format, std::initializer_list<std::string> args) {
  std::string out;
  auto next = args.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%' || i + 1 >= format.size()) {
      out += format[i];
      continue;
    }
    if (format[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    // Skips length modifiers: in "%lu" this stops on 'u', and setting i to that position lets the
    // loop go on right after it.
    size_t end = i + 1;
    while (end < format.size() && std::string_view("lzt").find(format[end]) != std::string_view::npos) ++end;
    // The letter only has to be a known one; arguments go in by order, whatever their type. With
    // an unknown letter or no argument left, the '%' is copied and the rest follows as plain text.
    if (end < format.size() && std::string_view("@dui").find(format[end]) != std::string_view::npos &&
        next != args.end()) {
      out += *next++;
      i = end;
    } else {
      out += format[i];
    }
  }
  return out;
}

}  // namespace

// The narrowing to float drops tiny excesses before the ceil: 59.0000001 becomes 59, where a
// double would give 60.
std::string durationText(double seconds) {
  // Whole seconds rounded up, in single precision as the list has always shown them.
  return OVUtility::stringFromPlaybackSecond(std::ceil(float(seconds)));
}

std::string formatBadgeText(const BaseMediaItem& item) {
  if (!item.assetURL().isValid()) return platform::localizedString("IDS_LBL_DRM");
  const std::string name = OvMetaData::getFormatFromTypeID(item.audioFormat());
  return name.empty() ? platform::localizedString("IDS_UNKNOWN_FORMAT") : name;
}

std::string samplingBadgeText(const BaseMediaItem& item) {
  // Lossy files have no bit depth of their own (the decoder's output width is not the file's).
  const bool lossy = item.audioFormat() == OvAudioFormatTypeMP3 || item.audioFormat() == OvAudioFormatTypeAAC;
  // A bit count of 0 means not known, so the badge then shows the rate alone.
  const bool depth = !lossy && item.bitCount() != 0;
  if (!item.isLoadedMetaData() || (!depth && item.samplingRate() == 0))
    return platform::localizedString("IDS_UNKNOWN_SAMPLING");
  const std::string rate = OVUtility::stringFromSamplingRate(item.samplingRate());
  return depth ? std::to_string(item.bitCount()) + "bit/" + rate : rate;
}

bool highResBadges(const BaseMediaItem& item) { return item.isLoadedMetaData() && item.isHighReso(); }

bool greyTitle(const BaseMediaItem& item) { return !item.assetURL().isValid(); }

std::string songInfoText(const BaseMediaItem& item) {
  return item.artist().value_or("") + " / " + item.albumTitle().value_or("");
}

std::string totalSongPlaybackText(uint64_t songCount, double totalSeconds) {
  // The count chooses the plural form of the format, which must name the count first and the time
  // second, since fill goes by position.
  return fill(platform::localizedString(ui::Strings::pluralKey("IDS_LBL_TOTAL_SONG_PLAYBACK", {songCount})),
              {std::to_string(songCount), OVUtility::stringFromPlaybackSecond(std::ceil(totalSeconds))});
}

}  // namespace mediacell
