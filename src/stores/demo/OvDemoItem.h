// One downloadable file: what a list shows of it (name, size text), where it is stored (a file
// name in the library folder), what it should be (expected size in bytes, sampling rate, bits)
// and where it comes from. The demo songs and the request of every store track download.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/Url.h"

class OvDemoItem {
 public:
  OvDemoItem() = default;
  OvDemoItem(std::string displayName, std::optional<std::string> displaySize, std::string fileName, int64_t fileSize,
             uint32_t samplingRate, int32_t bitCount, platform::Url downloadURL);
  static std::shared_ptr<OvDemoItem> itemWithDisplayName(std::string displayName, std::optional<std::string> displaySize,
                                                         std::string fileName, int64_t fileSize, uint32_t samplingRate,
                                                         int32_t bitCount, platform::Url downloadURL);

  uint32_t samplingRate() const { return samplingRate_; }
  int32_t bitCount() const { return bitCount_; }
  const std::string& displayName() const { return displayName_; }
  // None for a store track (nothing to show).
  const std::optional<std::string>& displaySize() const { return displaySize_; }
  const std::string& fileName() const { return fileName_; }
  // 0 when not known beforehand.
  int64_t fileSize() const { return fileSize_; }
  const platform::Url& downloadURL() const { return downloadURL_; }

 private:
  uint32_t samplingRate_ = 0;
  int32_t bitCount_ = 0;
  std::string displayName_;
  std::optional<std::string> displaySize_;
  std::string fileName_;
  int64_t fileSize_ = 0;
  platform::Url downloadURL_;
};
