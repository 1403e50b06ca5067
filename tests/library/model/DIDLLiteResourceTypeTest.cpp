// The MIME type a renderer is told for an item's resource: the resource's own file name decides
// (that is what the local server sends), the item's format code only when the name says nothing.
#include <gtest/gtest.h>

#include "library/model/BaseMediaItem.h"

namespace {

std::string resOf(const std::string& uri, int32_t format) {
  BaseMediaItem item{std::any()};
  const std::string didl = item.metaDataForDLNAWithAlbumArtURI(nullptr, uri, format).value_or("");
  const size_t begin = didl.find("<res");
  const size_t end = didl.find("</res>");
  if (begin == std::string::npos || end == std::string::npos) return {};
  return didl.substr(begin, end + 6 - begin);
}

TEST(DIDLLiteResourceType, TheResourceNameDecidesBeforeTheFormatCode) {
  const struct {
    const char* uri;
    int32_t format;
    const char* res;
  } cases[] = {
      // A local FLAC: the served type, whatever the code says.
      {"http://10.0.0.2:5000/served/ab12/a.flac", 5, "<res protocolInfo=\"http-get:*:audio/x-flac:*\">"},
      {"http://10.0.0.2:5000/served/ab12/a.flac", 0, "<res protocolInfo=\"http-get:*:audio/x-flac:*\">"},
      {"http://10.0.0.2:5000/served/ab12/a.flac", 4, "<res protocolInfo=\"http-get:*:audio/x-flac:*\">"},
      {"http://10.0.0.2:5000/served/ab12/Tom%20%26%20Jerry.FLAC", 5, "<res protocolInfo=\"http-get:*:audio/x-flac:*\">"},
      {"http://h/x/song.mp3?token=1.flac", 4,
       "<res protocolInfo=\"http-get:*:audio/mpeg:DLNA.ORG_PN=MP3;DLNA.ORG_OP=01\">"},
      {"http://h/x/song.m4a#t=1", 2, "<res protocolInfo=\"http-get:*:audio/m4a:DLNA.ORG_PN=AAC_ISO;DLNA.ORG_OP=01\">"},
      {"http://h/x/a.dff", 6, "<res protocolInfo=\"http-get:*:audio/dsd:*\">"},
      {"http://h/x/a.dsf", 6, "<res protocolInfo=\"http-get:*:audio/dsd:*\">"},
      {"http://h/x/a.wav", 1, "<res protocolInfo=\"http-get:*:audio/x-wav:*\">"},
      // Names that say nothing: the format code, else no protocolInfo at all.
      {"http://h/stream", 5, "<res protocolInfo=\"http-get:*:audio/x-flac:*\">"},
      {"http://h/x/.flac", 4, "<res protocolInfo=\"http-get:*:audio/mpeg:DLNA.ORG_PN=MP3;DLNA.ORG_OP=01\">"},
      {"http://h/x/cover.jpg", 5, "<res protocolInfo=\"http-get:*:audio/x-flac:*\">"},
      {"http://h/flac.d/stream", 0, "<res>"},
      {"http://h/x/a.xyz", 0, "<res>"},
  };
  for (const auto& c : cases) {
    const std::string res = resOf(c.uri, c.format);
    EXPECT_TRUE(res.starts_with(c.res)) << c.uri << " format " << c.format << ": " << res;
  }
}

}  // namespace
