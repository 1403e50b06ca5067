/*
 * Turns media items into comparable text and builds the FLAC files and media-server objects that
 * the item tests feed on. One overload of show exists for each type a getter returns, getters
 * collects their results in a map, and expectGetters looks up the expected names in that map. The
 * two builders are independent of this: one assembles metadata blocks into a file, the other
 * parses text and wraps the first fitting element. Problems are reported as test failures at the
 * place where they are found.
 */
#include "library/model/MediaItemTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "library/metadata/TagFixtures.h"
#include "didl/XmlParser.h"

namespace mediatest {

namespace {

// The quotes keep an empty text ('') apart from an absent one (nil), and a text reading nil apart
// from both.
std::string show(const BaseMediaItem::Text& t) { return t ? "'" + *t + "'" : "nil"; }
std::string show(const BaseMediaItem::Number& n) { return n ? std::to_string(*n) : "nil"; }
std::string show(bool b) { return b ? "YES" : "NO"; }
// %g keeps six significant digits and drops trailing zeros: 3.0 becomes "3", and 1234567.0 becomes
// "1.23457e+06", so expected values must be written that way.
std::string show(double d) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", d);
  return text;
}
// Each integer width has its own overload, because a call that fits none exactly would be
// ambiguous between the others.
std::string show(uint64_t n) { return std::to_string(n); }
std::string show(int64_t n) { return std::to_string(n); }
std::string show(uint32_t n) { return std::to_string(n); }
std::string show(int32_t n) { return std::to_string(n); }
std::string show(const platform::Url& url) { return url.isValid() ? url.string() : "nil"; }

}  // namespace

// Names differing only in case are separate entries: "samplingrate" is not "samplingRate".
std::map<std::string, std::string> getters(const BaseMediaItem& i) {
  return {
      {"songID", show(i.songID())},
      {"title", show(i.title())},
      {"albumTitle", show(i.albumTitle())},
      {"albumID", show(i.albumID())},
      {"artist", show(i.artist())},
      {"artistID", show(i.artistID())},
      {"albumArtist", show(i.albumArtist())},
      {"albumArtistID", show(i.albumArtistID())},
      {"genre", show(i.genre())},
      {"genreID", show(i.genreID())},
      {"format", show(i.format())},
      {"formatID", show(i.formatID())},
      {"samplingrate", show(i.samplingrate())},
      {"samplingrateID", show(i.samplingrateID())},
      {"composer", show(i.composer())},
      {"composerID", show(i.composerID())},
      {"playlistID", show(i.playlistID())},
      {"playlistTitle", show(i.playlistTitle())},
      {"playbackDuration", show(i.playbackDuration())},
      {"totalPlaybackDuration", show(i.totalPlaybackDuration())},
      {"subItemCount", show(i.subItemCount())},
      {"albumCount", show(i.albumCount())},
      {"songCount", show(i.songCount())},
      {"isHighReso", show(i.isHighReso())},
      {"assetURL", show(i.assetURL())},
      {"albumTrackNumber", show(i.albumTrackNumber())},
      {"discCount", show(i.discCount())},
      {"fileSize", show(i.fileSize())},
      {"samplingRate", show(i.samplingRate())},
      {"bitCount", show(i.bitCount())},
      {"bitCountID", show(i.bitCountID())},
      {"audioFormat", show(i.audioFormat())},
      {"lyrics", show(i.lyrics())},
      {"favorite", show(i.favorite())},
      {"isDirectoryItem", show(i.isDirectoryItem())},
      {"isDirectory", show(i.isDirectory())},
      {"isLoadedMetaData", show(i.isLoadedMetaData())},
  };
}

void expectGetters(const BaseMediaItem& item, const std::vector<std::pair<std::string, std::string>>& expected,
                   const std::string& label) {
  const auto actual = getters(item);
  for (const auto& [name, value] : expected) {
    const auto it = actual.find(name);
    // A misspelled name ends this function, leaving the later pairs unchecked, but the calling
    // test goes on.
    ASSERT_NE(it, actual.end()) << "no getter " << name;
    EXPECT_EQ(it->second, value) << label << ": " << name;
  }
}

void writeFlac(const std::filesystem::path& path, uint32_t rate, uint32_t bits, const std::vector<std::string>& comments,
               const std::vector<uint8_t>& picture) {
  using namespace tagfixtures;
  // FLAC wants the stream info (type 0) first. The sample count is three seconds' worth, 288000 at
  // 96000 Hz, and the cast widens the rate before multiplying.
  std::vector<FlacBlock> blocks = {{0, flacStreamInfo(rate, 2, bits, uint64_t(rate) * 3)},
                                   {4, flacVorbisComment(comments)}};
  if (!picture.empty()) blocks.push_back({6, flacPicture(picture)});
  std::filesystem::create_directories(path.parent_path());
  tagfixtures::writeFile(path, flacFile(blocks));
}

std::shared_ptr<const UPnPObject> firstObject(const std::string& didl) {
  platform::Error error;
  const auto root = XmlParser::parserWithData(didl, &error);
  if (!root) {
    ADD_FAILURE() << "the document does not parse: " << error.description;
    return nullptr;
  }
  // Only direct children of the root are looked at. Without a match the failure is recorded and
  // null returned, so callers must still check before dereferencing.
  for (const XmlElement& child : root->children) {
    if (child.name == "item" || child.name == "container") return std::make_shared<UPnPObject>(child);
  }
  ADD_FAILURE() << "no object in the document";
  return nullptr;
}

}  // namespace mediatest
