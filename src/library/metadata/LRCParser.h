// Timed lyrics (LRC): lines that begin with time tags such as [01:23.45], turned into plain
// text in time order. A hand-written scanner, so a line of any length costs linear time and
// constant stack.
#pragma once

#include <string>
#include <vector>

#include "library/metadata/LyricsData.h"

class LRCParser {
 public:
  explicit LRCParser(std::string source);
  virtual ~LRCParser() = default;

  // True when the source is timed lyrics: every non-empty line begins with "[" and holds a
  // "]" further on, and at least one line carries a [mm:ss.xx] tag (a source of only other
  // bracketed lines, such as "[Instrumental]", is kept as it is). Then the entries, one per
  // time tag in time order, and the plain text are filled. An empty source is timed lyrics
  // with no lines. Lyrics whose plain text would pass 16 MiB (one line of thousands of tags
  // repeats its text for each) are kept as they are too. A false answer changes nothing.
  // Never throws.
  bool parse();

  // The entries' texts joined with "\n" (valid after a successful parse).
  const std::string& text() const { return _text; }
  const std::vector<LyricsData>& entries() const { return _entries; }
  const std::string& source() const { return _source; }

 private:
  bool scan();

  std::vector<LyricsData> _entries;
  std::string _source;
  std::string _text;
};
