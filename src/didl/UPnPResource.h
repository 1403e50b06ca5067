// One "res" element of a ContentDirectory object: the address of a rendition of the object
// and the properties a server states for it (DLNA protocolInfo, size in bytes, duration
// "H+:MM:SS[.F+]", bitrate in bytes per second, sample frequency, bits per sample).
#pragma once

#include <cstdint>
#include <string>

struct XmlElement;

class UPnPResource {
 public:
  explicit UPnPResource(const XmlElement& element);

  // The element's text as the server wrote it (entities resolved once by the parser).
  const std::string& URI() const { return URI_; }
  uint64_t resourceSize() const { return resourceSize_; }
  double duration() const { return duration_; }  // seconds
  uint32_t bitrate() const { return bitrate_; }
  uint32_t bitsPerSample() const { return bitsPerSample_; }
  uint32_t sampleFrequency() const { return sampleFrequency_; }
  const std::string& protocolInfo() const { return protocolInfo_; }

 private:
  std::string URI_;
  uint64_t resourceSize_ = 0;
  double duration_ = 0;
  uint32_t bitrate_ = 0;
  uint32_t bitsPerSample_ = 0;
  uint32_t sampleFrequency_ = 0;
  std::string protocolInfo_;
};
