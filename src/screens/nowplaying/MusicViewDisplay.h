// What the now-playing screen shows, as plain functions of the playback state: the source's
// format badge and rate text, the output rate and the output badge (which DAC, or "other"),
// the level meter's source type, the choice between spectrum and level meter, the output
// device for the information panel, the breadcrumb and the file size text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "screens/nowplaying/NowPlayingEnvironment.h"

class BaseMediaItem;

namespace nowplaying {

struct InputDisplay {
  std::string formatText;    // badge
  std::string samplingText;  // "96kHz", "-----" while streaming
  bool hiRes = false;
};
InputDisplay inputDisplay(bool streaming, int formatType, uint32_t samplingRate, uint32_t bitCount);

// While DSD goes out as DoP the output shows the source's own rate, not the carrier's.
uint32_t displayedOutputRate(int currentOutputMode, uint32_t outputRate, uint32_t sourceRate);

struct OutputFacts {
  bool onRenderer = false;                 // playOutputMode 1
  std::optional<RendererInfo> renderer;    // the renderer of the controller's UDN
  OutputDevice device;
  std::optional<std::string> dacModelName2;  // the DAC model table's name for the device
  bool lhdcPlaying = false;
};

struct OutputBadge {
  std::string text;
  bool known = false;     // a known DAC or the wireless transmitter: hi-res colours
  bool otherDAC = true;   // the visualisers grey the output side
};
OutputBadge outputBadge(const OutputFacts& facts);
// The player panel's badge: the maker's network DAC on a renderer, the DAC table's name of a
// maker's USB or headphone DAC; every other output "other", grey.
OutputBadge panelOutputBadge(const OutputFacts& facts);

// The level meter's source type: 0 device, 1 media server, 2 media server on a renderer,
// 3 renderer, 4 storage accessory, 5 storage accessory on a renderer.
int dsdSourceType(bool hasItem, bool mediaServerItem, int storageType, bool onRenderer);

enum class VisualizerChoice { Streaming, LevelMeter, Spectrum, None };
VisualizerChoice visualizerChoice(bool streamingURL, bool onRenderer, bool networkURL, int storageType,
                                  bool dsdPlaying, int currentOutputMode);

struct PanelDevice {
  std::string deviceName;
  std::string deviceDacName;
};
PanelDevice panelDevice(const OutputFacts& facts);

// "<source> - <body>" by the list category the playing list was opened from; the source as
// the source selector names it, translated.
std::string breadcrumbText(const BaseMediaItem& item, int64_t deviceType);

// The format's name ("FLAC", "DSD" ...), the unknown-format text for codes outside 1-6.
std::string formatName(int formatType);
// Items of a media server feed the level meter as network sources.
bool isMediaServerItem(const BaseMediaItem* item);
// The artwork size asked of the cache: Wi-Fi storage items have their own maximum.
double artworkSide(const BaseMediaItem* item, double side);
// Whether an item's artwork, not in the cache, is made on the spot: a media server's and a Wi-Fi
// storage's are loaded in the background, and so is a streaming service's, whose picture comes
// over the network too (made on the spot it would hold the window until the service answered).
bool loadsArtworkOnTheSpot(const BaseMediaItem& item);

// A song text (tag, breadcrumb) as the screen shows it: at most kMaxShownTextBytes, cut before
// a character that would not fit whole. Tags may be megabytes long; the labels and the panel
// lay their text out on every change and repaint.
inline constexpr size_t kMaxShownTextBytes = 1024;
std::string shownText(const std::string& text);

// "12.34MB", "12.5MB", "12MB"; an em dash for 0.
std::string fileSizeText(uint64_t bytes);

}  // namespace nowplaying
