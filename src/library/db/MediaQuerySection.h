// One section of a list: a title (the upper-cased index key) and the run of rows it covers,
// as a location and a length into the list's rows.
#pragma once

#include <cstdint>
#include <string>

struct MediaQueryRange {
  uint64_t location = 0;
  uint64_t length = 0;
  friend bool operator==(const MediaQueryRange&, const MediaQueryRange&) = default;
};

class MediaQuerySection {
 public:
  MediaQuerySection() = default;
  MediaQuerySection(std::string title, MediaQueryRange range)
      : pTitle_(std::move(title)), pRange_(range) {}

  const std::string& title() const { return pTitle_; }
  MediaQueryRange range() const { return pRange_; }

  const std::string& pTitle() const { return pTitle_; }
  void setPTitle(std::string title) { pTitle_ = std::move(title); }
  MediaQueryRange pRange() const { return pRange_; }
  void setPRange(MediaQueryRange range) { pRange_ = range; }

 private:
  std::string pTitle_;
  MediaQueryRange pRange_;
};
