/*
 * Turns playback facts and song tags into the words and choices a player screen shows. The
 * functions keep no state between calls: a caller passes in the facts and gets a small value back,
 * with the labels looked up in the localised strings. Where several facts hold at once, the order
 * of the tests decides which one wins, so reordering the branches changes what is shown. The
 * breadcrumb also reads the user defaults, where the list category is stored under the name of its
 * source.
 */
#include "screens/nowplaying/MusicViewDisplay.h"

#include <cstdio>
#include <vector>

#include "engine/output/OvDeviceInfo.h"
#include "library/metadata/OvMetaData.h"
#include "library/model/BaseMediaItem.h"
#include "library/model/NASObjectItem.h"
#include "library/model/SpotifySongListModel.h"
#include "library/model/WirelessStorageItem.h"
#include "library/util/OVUtility.h"
#include "platform/LocalizedString.h"
#include "platform/UserDefaults.h"
#include "shell/vocabulary/ListViewDefine.h"

namespace nowplaying {

namespace {

constexpr const char* kNoRate = "-----";

// A missing tag becomes an empty string, which joined() still gives a place of its own.
std::string text(const BaseMediaItem::Text& value) { return value.value_or(std::string()); }

// Every part keeps its place: a song without an album shows an empty part between two "-".
std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i == 0 ? "" : "-") + parts[i];
  return out;
}

}  // namespace

InputDisplay inputDisplay(bool streaming, int formatType, uint32_t samplingRate, uint32_t bitCount) {
  InputDisplay display;
  // Judged from the rate and bit count even while streaming, when the rate itself is not shown.
  display.hiRes = OVUtility::isHighResoWithSamplingRate(samplingRate, int32_t(bitCount));
  display.formatText = streaming ? platform::localizedString("IDS_LBL_FORMAT_STREAMING")
                                 : OvMetaData::getFormatFromTypeID(formatType);
  display.samplingText = streaming ? kNoRate : OVUtility::stringFromSamplingRate(samplingRate);
  return display;
}

// With mode 1, an output rate of 176400 and a source rate of 2822400, the result is 2822400; in
// other modes it is 176400.
uint32_t displayedOutputRate(int currentOutputMode, uint32_t outputRate, uint32_t sourceRate) {
  return currentOutputMode == 1 ? sourceRate : outputRate;
}

// Collects the ways a device can be recognised, then picks one name. The device facts l and b
// count on a renderer too, while k counts just for USB and headphone outputs.
OutputBadge outputBadge(const OutputFacts& f) {
  // The optional renderer is tested before it is read, since onRenderer may be set while no
  // renderer is present.
  const bool n = f.onRenderer && f.renderer && f.renderer->isBrevantDAC;
  const bool l = f.device.deviceName == "Lightning";
  const bool b = f.device.deviceType == OvDeviceTypeBluetooth && f.device.isBrevantDAC;
  const bool k = f.dacModelName2.has_value() && f.device.isBrevantDAC;
  bool known = false;
  if (f.onRenderer)
    known = n || l || b;
  else if (f.device.deviceType == OvDeviceTypeUSBAudio || f.device.deviceType == OvDeviceTypeHeadphones)
    known = l || b || k;
  else
    known = l || b;
  if (known) {
    std::string name;
    // The order matters when several hold: a renderer's name goes before the Lightning label, and
    // that before a Bluetooth device's name. The last branch is reached with k true, so
    // dacModelName2 has a value there.
    if (n)
      name = f.renderer->brevantName;
    else if (l)
      name = platform::localizedString("IDS_LBL_DACNAME_LIGHTNING");
    else if (b)
      name = f.device.deviceName;
    else
      name = *f.dacModelName2;
    return {name, true, false};
  }
  // Tested after the recognised devices, so a known Bluetooth DAC keeps its own name while LHDC
  // plays.
  if (f.lhdcPlaying) return {"LHDC", true, false};
  // The desktop's sound server is no unknown device: it is named as the output chooser names it.
  if (!f.onRenderer && f.device.soundServer && !f.device.deviceName.empty()) return {f.device.deviceName, false, true};
  return {platform::localizedString("IDS_LBL_OUTPUT_OTHER"), false, true};
}

// Stricter than outputBadge(): Lightning, Bluetooth and LHDC get no badge of their own here. A
// renderer that is absent or not of the known make falls through to the "other" text.
OutputBadge panelOutputBadge(const OutputFacts& f) {
  if (f.onRenderer) {
    if (f.renderer && f.renderer->isBrevantDAC) return {f.renderer->brevantName, true, false};
  } else if ((f.device.deviceType == OvDeviceTypeUSBAudio || f.device.deviceType == OvDeviceTypeHeadphones) &&
             f.dacModelName2.has_value() && f.device.isBrevantDAC) {
    return {*f.dacModelName2, true, false};
  }
  // The desktop's sound server stands where the phone's own output was: named, as "other" is drawn.
  if (!f.onRenderer && f.device.soundServer && !f.device.deviceName.empty()) return {f.device.deviceName, false, true};
  return {platform::localizedString("IDS_LBL_OUTPUT_OTHER"), false, true};
}

// The media server test comes first, so such an item gives 1 or 2 whatever its storage type.
// Without an item the storage type is ignored: storage type 1 on a renderer gives 5 with an item,
// but 3 without.
int dsdSourceType(bool hasItem, bool mediaServerItem, int storageType, bool onRenderer) {
  if (hasItem && mediaServerItem) return onRenderer ? 2 : 1;
  if (hasItem && (storageType == 1 || storageType == 2)) return onRenderer ? 5 : 4;
  return onRenderer ? 3 : 0;
}

VisualizerChoice visualizerChoice(bool streamingURL, bool onRenderer, bool networkURL, int storageType,
                                  bool dsdPlaying, int currentOutputMode) {
  // Streaming is settled before all else, so a streaming URL on a renderer still gives Streaming.
  if (streamingURL) return VisualizerChoice::Streaming;
  // Storage type 2 takes the level meter even for PCM, while type 1 goes on to the tests below.
  if (onRenderer || networkURL || storageType == 2) return VisualizerChoice::LevelMeter;
  // Reached for local playback alone: mode 1 takes the meter, mode 0 the spectrum, and DSD in
  // another mode shows neither.
  if (dsdPlaying) {
    if (currentOutputMode == 1) return VisualizerChoice::LevelMeter;
    if (currentOutputMode == 0) return VisualizerChoice::Spectrum;
    return VisualizerChoice::None;
  }
  return VisualizerChoice::Spectrum;
}

PanelDevice panelDevice(const OutputFacts& f) {
  if (f.onRenderer) {
    // Both names stay empty when the renderer is not known.
    if (!f.renderer) return {};
    return {f.renderer->isBrevantDAC ? f.renderer->brevantName : f.renderer->friendlyName, {}};
  }
  // USB audio is named whether or not it is a known DAC; headphones and Bluetooth need
  // isBrevantDAC to be named here.
  const int type = f.device.deviceType;
  if (type == OvDeviceTypeUSBAudio ||
      ((type == OvDeviceTypeHeadphones || type == OvDeviceTypeBluetooth) && f.device.isBrevantDAC))
    return {f.device.deviceName, f.device.deviceDacName};
  // The desktop's sound server is where the sound goes: the panel names it as the output badge
  // does, rather than telling of no device beside that badge.
  if (f.device.soundServer && !f.device.deviceName.empty()) return {f.device.deviceName, {}};
  return {};
}

// The title alone is the starting body; it stays so when the source has no title, no category is
// stored, or the stored one matches none of those below.
std::string breadcrumbText(const BaseMediaItem& item, int64_t deviceType) {
  const std::string source = ListViewDefine::titleOfDeviceType(deviceType).value_or(std::string());
  const std::string title = text(item.title());
  std::string body = title;
  if (!source.empty()) {
    // The key is the source's title and the value is the category's label as text, which is why it
    // is compared with localised strings.
    const std::string c = platform::UserDefaults::standard().stringForKey(source);
    // The empty test keeps a missing setting from matching a label that is itself empty.
    auto is = [&c](const char* key) { return !c.empty() && c == platform::localizedString(key); };
    const std::string album = text(item.albumTitle()), artist = text(item.artist());
    if (is("IDS_TABTITLE_PLAYLIST"))
      body = joined({platform::UserDefaults::standard().stringForKey(source + "PlaylistName"), title});
    else if (is("IDS_TABTITLE_ALBUM"))
      body = joined({album, title});
    else if (is("IDS_TABTITLE_FORMAT"))
      body = joined({text(item.format()), title});
    else if (is("IDS_TABTITLE_SAMPLING"))
      body = joined({text(item.samplingrate()), album, title});
    else if (is("IDS_TABTITLE_GENRE"))
      body = joined({c, text(item.genre()), artist, album, title});
    else if (is("IDS_TABTITLE_MUSICLIST"))
      body = title;
    else if (is("IDS_TABTITLE_FAVORITE"))
      body = joined({c, title});
    else if (is("IDS_TABTITLE_ARTIST"))
      body = joined({artist, album, title});
    else if (is("IDS_TABTITLE_RECENTLY_ADDED"))
      body = joined({c, album, title});
    else if (is("IDS_SEARCH") || is("IDS_FORYOU"))
      body = joined({c, artist, album, title});
    else if (is("IDS_TABTITLE_COMPOSER"))
      body = joined({text(item.composer()), album, title});
    else if (is("IDS_TABTITLE_COMPILATION"))
      body = joined({c, album, title});
  }
  // The source keeps its place too: without a display name the result starts with "-", as in
  // "-Album-Song".
  return joined({ListViewDefine::displayNameOfDeviceType(deviceType).value_or(std::string()), body});
}

std::string formatName(int formatType) { return OvMetaData::getFormatFromTypeID(formatType); }

// A null item gives false, as dynamic_cast passes null through.
bool isMediaServerItem(const BaseMediaItem* item) { return dynamic_cast<const NASObjectItem*>(item) != nullptr; }

bool loadsArtworkOnTheSpot(const BaseMediaItem& item) {
  return !dynamic_cast<const NASObjectItem*>(&item) && !dynamic_cast<const WirelessStorageItem*>(&item) &&
         !dynamic_cast<const SpotifySongListModel*>(&item);
}

// A null item, like an item of another type, gets the side that was passed in.
double artworkSide(const BaseMediaItem* item, double side) {
  if (auto* wireless = dynamic_cast<const WirelessStorageItem*>(item)) return double(wireless->maxArtworkSize().width);
  return side;
}

// The limit counts UTF-8 bytes, not characters. If a three-byte character starts at byte 1023, the
// cut at 1024 falls on a continuation byte and moves back to 1023, dropping that character whole.
std::string shownText(const std::string& text) {
  if (text.size() <= kMaxShownTextBytes) return text;
  size_t end = kMaxShownTextBytes;
  // Back to the first byte of the character the limit falls in (10xxxxxx continues one).
  while (end > 0 && (uint8_t(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// Counts a megabyte as 1,000,000 bytes. 12,500,000 prints as "12.50" and loses one zero to give
// "12.5MB"; 12,000,000 loses both zeros and then the point, giving "12MB". A small file of 1,000
// bytes comes out as "0MB", apart from the dash for 0.
std::string fileSizeText(uint64_t bytes) {
  if (bytes == 0) return "\u2014";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.2f", double(bytes) / 1'000'000.0);
  std::string value = buffer;
  for (int i = 0; i < 2 && !value.empty() && value.back() == '0'; ++i) value.pop_back();
  if (!value.empty() && value.back() == '.') value.pop_back();
  return value + "MB";
}

}  // namespace nowplaying
