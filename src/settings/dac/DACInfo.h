// One model of the maker's DACs, amplifiers and earphones, found in the DAC model table by the
// name the output device reports. The table is the resource "DAC.plist": a property-list array
// of dictionaries, one per model, tried in file order; every value is a string. A row matches a
// device name that begins with its "Model" (case-sensitive); of several, the longest "Model"
// wins and, among equally long ones, the first. Every lookup checks the file and reads it again
// when it changed.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Error.h"
#include "platform/Value.h"

// The table as read: the usable rows in file order, and why any other row was left out.
struct DACTable {
  std::vector<platform::Dictionary> rows;
  std::vector<std::string> rejectedRows;  // "row 3: ..." for each row left out
};

class DACInfo {
 public:
  static constexpr const char* kResourceName = "DAC.plist";
  static constexpr const char* kErrorDomain = "DACInfoErrorDomain";
  enum ErrorCode : long {
    kErrorUnreadable = 1,  // no file, or bytes that are no property list
    kErrorNotATable = 2,   // the root is not an array
  };
  // The shipped table is a few kilobytes. A larger file is refused: it would be parsed on the
  // main thread, and the parser recurses once per level of nesting.
  static constexpr size_t kMaxTableBytes = size_t(64) << 10;

  // The row keys.
  static constexpr const char* kModelKey = "Model";
  static constexpr const char* kModel2Key = "Model2";
  static constexpr const char* kFrequencyKey = "Frequency";
  static constexpr const char* kSNKey = "SN";
  static constexpr const char* kFormatKey = "Format";
  static constexpr const char* kDistoritionKey = "Distorition";
  static constexpr const char* kBitKey = "Bit";
  static constexpr const char* kSamplingKey = "Sampling";
  static constexpr const char* kImageKey = "Image";
  static constexpr const char* kVersionURLKey = "VersionURL";

  // Model names other parts compare with "Model" (earphone-type models with their own event
  // settings and firmware) and with "Model2" (relabelled connect-dialog rows).
  static constexpr const char* kModelVXT47 = "VX-T47";
  static constexpr const char* kModelVXC58 = "VX-C58";
  static constexpr const char* kModelVXK84 = "VX-K84";
  static constexpr const char* kModelVXB92 = "VX-B92";
  static constexpr const char* kModelVXB73 = "VX-B73";

  // The record for a device name from the resources' table; none when no row matches or the
  // table cannot be read.
  static std::unique_ptr<DACInfo> DACInfoWithModelName(std::string_view modelName);
  static std::unique_ptr<DACInfo> DACInfoWithModelName(std::string_view modelName,
                                                       const std::filesystem::path& tablePath);
  static std::filesystem::path tablePath();

  // Reads a table. A row that is not a dictionary, has a value that is not a string, or has no
  // non-empty "Model" is left out (and named in rejectedRows); a file that cannot be read, is no
  // regular file, is larger than kMaxTableBytes or whose root is not an array is an error.
  static std::optional<DACTable> readTable(const std::filesystem::path& path, platform::Error* error = nullptr);
  static std::optional<DACTable> parseTable(std::span<const uint8_t> bytes, platform::Error* error = nullptr);
  static DACTable tableFromValue(const platform::Value& root);
  // The winning row for a device name; none without a match.
  static const platform::Dictionary* matchingRow(const DACTable& table, std::string_view modelName);

  explicit DACInfo(platform::Dictionary info) : info_(std::move(info)) {}

  const platform::Dictionary& info() const { return info_; }
  void setInfo(platform::Dictionary info) { info_ = std::move(info); }

  // Each read from `info` at the call; none when the key is missing or not a string.
  std::optional<std::string> modelName() const { return text(kModelKey); }
  // The display name: "Model2", or "Model" when that is missing or empty.
  std::optional<std::string> modelName2() const;
  std::optional<std::string> frequency() const { return text(kFrequencyKey); }
  std::optional<std::string> SN() const { return text(kSNKey); }
  std::optional<std::string> format() const { return text(kFormatKey); }
  std::optional<std::string> distorition() const { return text(kDistoritionKey); }
  std::optional<std::string> bit() const { return text(kBitKey); }
  std::optional<std::string> samplingrate() const { return text(kSamplingKey); }
  // The name of the model's picture; the screens turn it into an image.
  std::optional<std::string> image() const { return text(kImageKey); }
  // The version file's path below the firmware endpoint's "/fw/" folder.
  std::optional<std::string> versionURL() const { return text(kVersionURLKey); }

 private:
  std::optional<std::string> text(const char* key) const;

  platform::Dictionary info_;
};
