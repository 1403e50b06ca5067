// A model's firmware version file as the firmware server publishes it: a JSON object with
// "displayName", "displayVersion" and the addresses of the update's parts ("firmwareURL",
// "paramURL", "dataURL", "persistURL"), possibly served as a web page (the JSON as the text of an
// HTML document, quotes written as entities). Each part may come with its length in bytes
// ("<part>Size") and the SHA-256 of its bytes in hexadecimal ("<part>SHA256"): where given, a
// download must have them; where not, the download's own length (a body cut short fails) and the
// device's completion answer decide, as the firmware server's own version files have neither.
//
// Also the rules the firmware check applies to it: which answer the user gets, and the 32-bit
// version number a four-part update announces to the earphone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// One downloadable part: its address and, where the version file gives them, what the downloaded
// bytes must be.
struct FirmwarePartFile {
  std::string url;
  std::optional<uint64_t> size;
  std::optional<std::string> sha256;  // 64 lower-case hexadecimal digits
};

struct FirmwareVersionFile {
  std::string displayName;
  std::string displayVersion;
  FirmwarePartFile firmware;  // "firmwareURL"
  FirmwarePartFile param;     // "paramURL"
  FirmwarePartFile data;      // "dataURL"
  FirmwarePartFile persist;   // "persistURL"

  // The largest part accepted: an earphone's flash is a few megabytes.
  static constexpr uint64_t kMaxPartBytes = uint64_t(64) << 20;
  // The largest version file read. One is a few hundred bytes of JSON, a few kilobytes as a web
  // page; this leaves room for a page heavy with markup, while an answer past it is no version
  // file and is refused before it is read, whatever it holds.
  static constexpr size_t kMaxFileBytes = size_t(256) << 10;

  // The object in `body` (bare JSON, or JSON as the text of an HTML page, where other text may
  // stand around it); none when the body is empty, longer than kMaxFileBytes or holds no JSON
  // object. Keys of the wrong kind read as absent; a size above kMaxPartBytes or a digest that
  // is not 64 hexadecimal digits as well.
  static std::optional<FirmwareVersionFile> parse(std::span<const uint8_t> body);
};

// The plain text of an HTML document: tags and comments dropped, the contents of script and
// style elements dropped, character references decoded ("&quot;", "&#34;", "&#x22;" ...). Text
// without markup comes back unchanged. Linear in the length of `html`.
std::string firmwareHtmlText(std::string_view html);

// "1.2.10" -> 0x0001020A: the first three dot-separated decimal parts, each 0 to 255, as the low
// three bytes; whatever follows a third dot is left out ("2.0.1.5" -> 0x00020001). None for
// anything else (fewer parts, a part above 255, a sign, no digits), so that a wrong number is
// never announced to a device.
std::optional<uint32_t> firmwareVersionNumber(std::string_view displayVersion);

// What the user is told after the version file was read.
enum class FirmwareCheckOutcome {
  NetworkError,        // no usable answer, another model's file, or a file that cannot be used
  LatestVersion,       // the device has the published version (or cannot be updated here)
  NewFirmwareNotice,   // a newer version exists, without an update offered
  UpdateConfirmation,  // a newer version exists; the user may start the update
};

enum class FirmwareUpdateKind { None, SingleImage, FourPart };

struct FirmwareCheckDecision {
  FirmwareCheckOutcome outcome = FirmwareCheckOutcome::NetworkError;
  FirmwareUpdateKind kind = FirmwareUpdateKind::None;
  uint32_t version = 0;  // for a four-part update
};

constexpr int64_t kFirmwareDeviceTypeHeadphones = 2;
constexpr int64_t kFirmwareDeviceTypeUSBAudio = 4;

// Whether the output device is a maker's device the firmware check can ask about.
bool canCheckFirmware(int64_t deviceType, bool isBrevantDAC, bool hasDACRecord);

// The decision on a version file (none: no answer or no JSON object) for the device's model
// name (the DAC table's "Model"), its firmware revision and its output type. A four-part file
// needs every part and a version number that fits.
FirmwareCheckDecision decideFirmwareCheck(const std::optional<FirmwareVersionFile>& file, const std::string& modelName,
                                          const std::string& revision, int64_t deviceType);
