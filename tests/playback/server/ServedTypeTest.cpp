// A renderer is told the type it is then served: the description written for a served file
// names the Content-Type the server answers for that file's name.
#include <gtest/gtest.h>

#include "library/model/BaseMediaItem.h"
#include "playback/server/HTTPServerManager.h"

namespace {

TEST(ServedType, TheDescriptionNamesTheTypeTheServerSends) {
  const struct {
    const char* name;
    int32_t format;
  } cases[] = {
      {"a.flac", 5}, {"B.FLAC", 5}, {"a.wav", 1}, {"a.mp3", 4}, {"a.m4a", 2}, {"a.mp4", 3}, {"a.aac", 2},
      {"a.dsf", 6},  {"a.dff", 6},  {"a.aif", 0}, {"a.aiff", 0}, {"a.ogg", 0},
  };
  for (const auto& c : cases) {
    const std::string served = HTTPServerManager::contentTypeForName(c.name);
    ASSERT_TRUE(served.starts_with("audio/")) << c.name << ": " << served;
    BaseMediaItem item{std::any()};
    const std::string didl =
        item.metaDataForDLNAWithAlbumArtURI(nullptr, std::string("http://127.0.0.1:1/f/t/") + c.name, c.format)
            .value_or("");
    EXPECT_NE(didl.find("protocolInfo=\"http-get:*:" + served + ":"), std::string::npos) << c.name << ": " << didl;
  }
  // Each format code on its own names a type the server sends for some file.
  for (const auto& [format, name] : {std::pair{1, "x.wav"}, {2, "x.m4a"}, {3, "x.mp4"}, {4, "x.mp3"}, {5, "x.flac"}}) {
    const std::string_view info = BaseMediaItem::protocolInfoForAudioFormat(format);
    EXPECT_TRUE(info.starts_with("http-get:*:" + HTTPServerManager::contentTypeForName(name) + ":")) << format << ": " << info;
  }
}

}  // namespace
