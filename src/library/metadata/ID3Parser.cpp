/*
 * Wraps the C functions of ID3TagReader in an object that owns one tag at a time. parse fills the
 * tag, and the getters look a frame up by its id and copy the content out. Before a successful
 * parse the tag is null, so the texts come back empty and there is no picture.
 */
#include "library/metadata/ID3Parser.h"

#include <cstdlib>

#include "library/metadata/ID3TagReader.h"

namespace {

// Takes over the malloc'd buffer; a failed copy is caught so that the free below still runs.
std::string takeText(char* text) {
  if (!text) return {};
  std::string out;
  try {
    out = text;
  } catch (...) {
    out.clear();
  }
  std::free(text);
  return out;
}

}  // namespace

ID3Parser::~ID3Parser() { ID3TagFree(_tag); }

bool ID3Parser::parse(const uint8_t* bytes, size_t length) {
  ID3TagFree(_tag);
  // A refusal stores null here, so the pointer just freed is never used again.
  _tag = ID3TagParse(bytes, length);
  return _tag != nullptr;
}

std::string ID3Parser::frameText(const char* id) const {
  return takeText(ID3FrameCopyText(ID3TagFindFrame(_tag, id)));
}

std::string ID3Parser::title() const { return frameText("TIT2"); }
std::string ID3Parser::artist() const { return frameText("TPE1"); }
std::string ID3Parser::album() const { return frameText("TALB"); }
std::string ID3Parser::albumArtist() const { return frameText("TPE2"); }
std::string ID3Parser::genre() const { return frameText("TCON"); }
std::string ID3Parser::track() const { return frameText("TRCK"); }
std::string ID3Parser::composer() const { return frameText("TCOM"); }

std::string ID3Parser::year() const {
  std::string year = frameText("TYER");
  // Version 2.4 replaced TYER with the recording time: read only TYER, every such tag would
  // lose its year.
  if (year.empty() && _tag && _tag->version == 4) year = frameText("TDRC");
  return year;
}

std::string ID3Parser::lyrics() const { return takeText(ID3FrameCopyLyrics(ID3TagFindFrame(_tag, "USLT"))); }

bool ID3Parser::picture(std::vector<uint8_t>& picture) const {
  const uint8_t* data = nullptr;
  size_t bytes = 0;
  if (!ID3FramePicture(ID3TagFindFrame(_tag, "APIC"), &data, &bytes)) return false;
  try {
    // The data points into the tag, so it is copied to outlast the next parse.
    picture.assign(data, data + bytes);
  } catch (...) {  // memory ran out: no picture rather than an exception out of a reader
    picture.clear();
    return false;
  }
  return true;
}
