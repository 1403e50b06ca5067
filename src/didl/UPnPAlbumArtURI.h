// One "upnp:albumArtURI" entry of a ContentDirectory object: the image address and the DLNA
// JPEG size class named by its "dlna:profileID" attribute (JPEG_TN, JPEG_SM, JPEG_MED,
// JPEG_LRG).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct XmlElement;

class UPnPAlbumArtURI {
 public:
  // From the element: its text and its "dlna:profileID" attribute.
  explicit UPnPAlbumArtURI(const XmlElement& element);
  UPnPAlbumArtURI(std::string URI, int64_t jpegProfileId);

  const std::string& URI() const { return URI_; }
  // 1 JPEG_TN, 2 JPEG_SM, 3 JPEG_MED, 4 JPEG_LRG, 0 for anything else or no profile.
  int64_t jpegProfileId() const { return jpegProfileId_; }

  // "JPEG_TN" ... "JPEG_LRG" for 1 ... 4, none for any other id.
  static std::optional<std::string> stringFromJpegProfileId(int64_t jpegProfileId);
  static int64_t jpegProfileIdFromString(std::string_view profile);

 private:
  std::string URI_;
  int64_t jpegProfileId_ = 0;
};
