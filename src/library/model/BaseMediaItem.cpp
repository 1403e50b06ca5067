#include "library/model/BaseMediaItem.h"

#include <cstdio>
#include <random>

#include "library/metadata/OvMetaData.h"
#include "library/util/OVUtility.h"

namespace {

// A version-4 UUID in the usual upper-case text form.
std::string newUUIDString() {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  uint64_t high = generator();
  uint64_t low = generator();
  high = (high & ~uint64_t{0xF000}) | 0x4000;                     // version 4
  low = (low & ~(uint64_t{0xC} << 60)) | (uint64_t{0x8} << 60);  // RFC 4122 variant
  char text[37];
  std::snprintf(text, sizeof text, "%08X-%04X-%04X-%04X-%012llX", unsigned(high >> 32),
                unsigned((high >> 16) & 0xFFFF), unsigned(high & 0xFFFF), unsigned(low >> 48),
                static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFull));
  return text;
}

}  // namespace

BaseMediaItem::BaseMediaItem(std::any data, std::any songData)
    : uuid_(newUUIDString()), data_(std::move(data)), songData_(std::move(songData)) {}

void BaseMediaItem::updateMetadata(const OvMetaData& metadata) {
  samplingRate_ = metadata.samplingRate();
  audioFormat_ = metadata.audioFormat();
  channels_ = metadata.channels();
  if (audioFormat_ >= 0 && audioFormat_ <= 6) {
    // AAC and MP3 decode to 16 bits whatever the reader reported.
    bitCount_ = (audioFormat_ == 3 || audioFormat_ == 4) ? 16 : metadata.bitCount();
  }
  isHighReso_ = OVUtility::isHighResoWithSamplingRate(metadata.samplingRate(), metadata.bitCount());
}

std::optional<platform::Image> BaseMediaItem::resizeArtworkImage(std::optional<platform::Image> image,
                                                                 double width, double height) {
  if (!image) return std::nullopt;
  if (!(width < image->width() || height < image->height())) return image;
  return std::move(*image).scaledToFit(width, height);
}
