// One icon of a UPnP device description: its address as written and as resolved against the
// device's base URL, its MIME type and its size and colour depth.
#pragma once

#include <cstdint>
#include <string>

class UPnPIcon {
 public:
  UPnPIcon(std::string url, std::string absoluteURL, std::string mimeType, int64_t width,
           int64_t height, int64_t depth);

  const std::string& url() const { return url_; }
  const std::string& absoluteURL() const { return absoluteURL_; }
  const std::string& mimeType() const { return mimeType_; }
  int64_t width() const { return width_; }
  int64_t height() const { return height_; }
  int64_t depth() const { return depth_; }

 private:
  std::string url_;
  std::string absoluteURL_;
  std::string mimeType_;
  int64_t width_ = 0;
  int64_t height_ = 0;
  int64_t depth_ = 0;
};
