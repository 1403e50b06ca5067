// One line of timed lyrics: when it is sung, in milliseconds from the start of the song, and
// its text.
#pragma once

#include <cstdint>
#include <string>

class LyricsData {
 public:
  LyricsData() = default;
  LyricsData(int32_t timeMs, std::string text) : _time(timeMs), _text(std::move(text)) {}
  LyricsData(const LyricsData&) = default;
  LyricsData(LyricsData&&) noexcept = default;
  LyricsData& operator=(const LyricsData&) = default;
  LyricsData& operator=(LyricsData&&) noexcept = default;
  virtual ~LyricsData() = default;

  int32_t time() const { return _time; }
  void setTime(int32_t timeMs) { _time = timeMs; }
  const std::string& text() const { return _text; }
  void setText(std::string text) { _text = std::move(text); }

 private:
  int32_t _time = 0;
  std::string _text;
};
