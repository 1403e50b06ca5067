// The DIDL-Lite description a renderer receives for a media item: its shape, and that any
// title or URI comes back unchanged through an XML parser (pugixml, and our own reader).
#include <gtest/gtest.h>

#include <pugixml.hpp>
#include <regex>

#include "library/model/BaseMediaItem.h"
#include "library/model/MediaItemTestSupport.h"
#include "library/model/NASObjectItem.h"
#include "didl/UPnPAlbumArtURI.h"

namespace {

// Each field gets its own prefix, so a writer that mixed up two fields would be caught. The title
// alone carries the bare text.
std::unique_ptr<BaseMediaItem> trackItem(const std::string& text, uint64_t trackNumber = 2) {
  auto item = std::make_unique<BaseMediaItem>(std::any());
  item->setTitle(text);
  item->setArtist("artist " + text);
  item->setAlbumArtist("album artist " + text);
  item->setAlbumTitle("album " + text);
  item->setGenre("genre " + text);
  item->setAlbumTrackNumber(trackNumber);
  return item;
}

// pugixml does not resolve namespaces, so the name includes its prefix. A missing element reads as
// an empty string and fails the comparison instead of crashing.
std::string childText(const pugi::xml_node& item, const char* name) { return item.child(name).text().get(); }

// Each case goes through the writer once and is then read by two parsers. pugixml shows that the
// output is proper XML for a reader that knows nothing of this code, and our own reader shows that
// the fields land where the library looks for them.
TEST(DIDLLiteWriter, HostileTextsAndURIsParseBackUnchanged) {
  // Text and expected result differ only where XML cannot carry the input, in the case with the
  // bell, the zero and the stray 0xFF byte.
  const struct {
    std::string text;      // written into every text field
    std::string expected;  // what a parser reads back
    std::string uri;
  } cases[] = {
      {"Tom & Jerry", "Tom & Jerry", "http://192.168.1.2:8080/r/Tom%20&%20Jerry.flac?a=1&b=2"},
      {"<b>bold</b> & \"quoted\" 'single'", "<b>bold</b> & \"quoted\" 'single'", "http://h/a\"b<c>.flac"},
      {"\xC2\xA9 2024 Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xB5", "\xC2\xA9 2024 Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xB5",
       "http://h/AC%2FDC/%E6%97%A5.flac"},
      {"&amp; stays literal", "&amp; stays literal", "http://h/x%2Fy%26z.flac"},
      // Characters XML cannot hold are left out; malformed UTF-8 becomes U+FFFD.
      {std::string("bell\x07 nul") + '\0' + "end \xFF", "bell nulend \xEF\xBF\xBD", "http://h/plain.flac"},
      // Line ends come back as written (a parser folds a raw carriage return).
      {"one\r\ntwo\rthree\n\tfour", "one\r\ntwo\rthree\n\tfour", "http://h/plain.flac"},
  };
  for (const auto& c : cases) {
    const auto item = trackItem(c.text);
    // The art URI is derived from the resource URI, so it holds the same awkward characters but
    // can still be told apart from it. The 4 is the profile id that is read back at the end of the
    // loop.
    const UPnPAlbumArtURI art(c.uri + ".jpg", 4);
    const auto didl = item->metaDataForDLNAWithAlbumArtURI(&art, c.uri, 5);
    ASSERT_TRUE(didl);

    pugi::xml_document document;
    // load_string stops at the first zero byte, so a zero left in the title would cut the document
    // short and fail the parse.
    const pugi::xml_parse_result parsed = document.load_string(didl->c_str());
    ASSERT_TRUE(parsed) << parsed.description() << "\n" << *didl;
    const pugi::xml_node node = document.child("DIDL-Lite").child("item");
    EXPECT_EQ(childText(node, "dc:title"), c.expected);
    EXPECT_EQ(childText(node, "upnp:artist"), "artist " + c.expected);
    EXPECT_EQ(childText(node, "upnp:albumArtist"), "album artist " + c.expected);
    EXPECT_EQ(childText(node, "upnp:album"), "album " + c.expected);
    EXPECT_EQ(childText(node, "upnp:genre"), "genre " + c.expected);
    EXPECT_EQ(childText(node, "res"), c.uri);
    EXPECT_EQ(childText(node, "upnp:albumArtURI"), c.uri + ".jpg");
    EXPECT_EQ(childText(node, "upnp:icon"), c.uri + ".jpg");

    const auto object = mediatest::firstObject(*didl);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->title(), c.expected);
    EXPECT_EQ(object->artists(), std::vector<std::string>{"artist " + c.expected});
    EXPECT_EQ(object->albums(), std::vector<std::string>{"album " + c.expected});
    EXPECT_EQ(object->aClass(), "object.item.audioItem.musicTrack");
    // The default track number of trackItem.
    EXPECT_EQ(object->originalTrackNumber(), 2);
    // Asserted, not expected, because the next lines index into the vector.
    ASSERT_EQ(object->resourceURIs().size(), 1u);
    EXPECT_EQ(object->resourceURIs()[0].URI(), c.uri);
    EXPECT_EQ(object->resourceURIs()[0].protocolInfo(), "http-get:*:audio/x-flac:*");
    ASSERT_EQ(object->albumArtURIs().size(), 1u);
    EXPECT_EQ(object->albumArtURIs()[0].URI(), c.uri + ".jpg");
    EXPECT_EQ(object->albumArtURIs()[0].jpegProfileId(), 4);
  }
}

// Compares one full description as a whole, then takes values away and checks that their elements
// go too.
TEST(DIDLLiteWriter, ElementsAppearOnlyForValuesPresent) {
  const auto full = trackItem("T");
  const UPnPAlbumArtURI large("http://h/a.jpg", 4);
  const std::string didl = *full->metaDataForDLNAWithAlbumArtURI(&large, "http://h/a.flac", 5);
  // regex_match has to cover the entire string, so an additional, missing or reordered element
  // fails. Only the digits of the item id are left open; the asterisks in protocolInfo are escaped
  // to be taken literally.
  EXPECT_TRUE(std::regex_match(
      didl, std::regex("<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
                       "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
                       "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\" "
                       "xmlns:dlna=\"urn:schemas-dlna-org:metadata-1-0/\">"
                       "<item id=\"[0-9]+d\" parentID=\"0\" restricted=\"0\">"
                       "<upnp:class>object.item.audioItem.musicTrack</upnp:class>"
                       "<dc:title>T</dc:title><upnp:artist>artist T</upnp:artist>"
                       "<upnp:albumArtist>album artist T</upnp:albumArtist><upnp:album>album T</upnp:album>"
                       "<upnp:genre>genre T</upnp:genre><upnp:originalTrackNumber>2</upnp:originalTrackNumber>"
                       "<upnp:albumArtURI dlna:profileID=\"JPEG_LRG\" "
                       "xmlns:dlna=\"urn:schemas-dlna-org:metadata-1-0/\">http://h/a.jpg</upnp:albumArtURI>"
                       "<upnp:icon>http://h/a.jpg</upnp:icon>"
                       "<res protocolInfo=\"http-get:\\*:audio/x-flac:\\*\">http://h/a.flac</res>"
                       "</item></DIDL-Lite>")))
      << didl;

  // No title, no track number, no art, no resource: none of their elements.
  BaseMediaItem bare{std::any()};
  // A bare item still yields a description. Format 5 is passed on purpose: without a URI, a known
  // format must not bring out a resource element.
  const std::string empty = *bare.metaDataForDLNAWithAlbumArtURI(nullptr, "", 5);
  // The search is for "<res" with its bracket because the item's "restricted" attribute also
  // contains "res".
  for (const char* element : {"dc:title", "upnp:artist", "upnp:originalTrackNumber", "upnp:icon", "<res"}) {
    EXPECT_EQ(empty.find(element), std::string::npos) << element;
  }
  // A profile-0 art URI gives only the icon.
  const UPnPAlbumArtURI plain("http://h/p.jpg", 0);
  const std::string iconOnly = *bare.metaDataForDLNAWithAlbumArtURI(&plain, "", 0);
  // Searching for the bare name also rules out an empty albumArtURI element.
  EXPECT_EQ(iconOnly.find("albumArtURI"), std::string::npos);
  EXPECT_NE(iconOnly.find("<upnp:icon>http://h/p.jpg</upnp:icon>"), std::string::npos);

  // The URI "u" has no extension, so the format code alone decides. Codes 2 and 3 share one type,
  // and 0 and 7, on either side of the known range, give a resource without protocolInfo.
  const struct {
    int32_t format;
    std::string res;
  } formats[] = {
      {0, "<res>u</res>"},
      {1, "<res protocolInfo=\"http-get:*:audio/x-wav:*\">u</res>"},
      {2, "<res protocolInfo=\"http-get:*:audio/m4a:DLNA.ORG_PN=AAC_ISO;DLNA.ORG_OP=01\">u</res>"},
      {3, "<res protocolInfo=\"http-get:*:audio/m4a:DLNA.ORG_PN=AAC_ISO;DLNA.ORG_OP=01\">u</res>"},
      {4, "<res protocolInfo=\"http-get:*:audio/mpeg:DLNA.ORG_PN=MP3;DLNA.ORG_OP=01\">u</res>"},
      {5, "<res protocolInfo=\"http-get:*:audio/x-flac:*\">u</res>"},
      {6, "<res protocolInfo=\"http-get:*:audio/dsd:*\">u</res>"},
      {7, "<res>u</res>"},
  };
  for (const auto& f : formats) {
    // The expected text includes the closing tag, so attribute and URI are checked together.
    EXPECT_NE(bare.metaDataForDLNAWithAlbumArtURI(nullptr, "u", f.format)->find(f.res), std::string::npos) << f.format;
  }
}

// The parser tests above would accept any valid escaping; this one pins down the exact spelling in
// the output.
TEST(DIDLLiteWriter, TextsCarryTheQuoteAsAnEntityAndTheCopyrightSignAsItself) {
  const auto item = trackItem("Say \"hi\" & <go> \xC2\xA9 'x'");
  const std::string didl = *item->metaDataForDLNAWithAlbumArtURI(nullptr, "http://h/a\"b.flac", 5);
  // The double quote is written as an entity even in element text, where XML would allow it bare,
  // while the apostrophe stays as it is.
  EXPECT_NE(didl.find("<dc:title>Say &quot;hi&quot; &amp; &lt;go&gt; \xC2\xA9 'x'</dc:title>"), std::string::npos)
      << didl;
  EXPECT_NE(didl.find("<upnp:genre>genre Say &quot;hi&quot; &amp; &lt;go&gt; \xC2\xA9 'x'</upnp:genre>"),
            std::string::npos)
      << didl;
  // XML predefines only five entities and copy is not among them, so a parser without a DTD would
  // reject it.
  EXPECT_EQ(didl.find("&copy;"), std::string::npos) << didl;
  pugi::xml_document document;
  ASSERT_TRUE(document.load_string(didl.c_str())) << didl;
}

TEST(DIDLLiteWriter, AResourceIsAnnouncedWithTheTypeItIsServedWith) {
  BaseMediaItem bare{std::any()};
  // The extension is consulted before the format code. With code 1 a nameless resource would be
  // announced as audio/x-wav, but song.aiff gives audio/aiff. The query in song.wav?x=1 must not
  // hide the extension.
  const struct {
    std::string uri;
    int32_t format;
    std::string info;
  } cases[] = {
      // PCM code, AIFF file: the server sends audio/aiff.
      {"http://h/r/song.aiff", 1, "http-get:*:audio/aiff:*"},
      {"http://h/r/song.wav?x=1", 1, "http-get:*:audio/x-wav:*"},
      // No extension the server knows: the format code decides.
      {"http://h/r/stream", 5, "http-get:*:audio/x-flac:*"},
  };
  for (const auto& c : cases) {
    const std::string didl = *bare.metaDataForDLNAWithAlbumArtURI(nullptr, c.uri, c.format);
    EXPECT_NE(didl.find("<res protocolInfo=\"" + c.info + "\">"), std::string::npos) << didl;
  }
}

// An item from a media server returns the description it came with and does not build a new one.
TEST(DIDLLiteWriter, MediaServerItemsHandOnTheServersDescription) {
  const auto object = mediatest::firstObject(
      "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
      "  <item id=\"4$1\" parentID=\"4\">\n    <dc:title>R&amp;B</dc:title>\n"
      "    <res protocolInfo=\"http-get:*:audio/x-flac:*\">http://s/1.flac</res>\n  </item>\n</DIDL-Lite>");
  ASSERT_NE(object, nullptr);
  NASObjectItem item(object);
  // Art, URI and format all differ from the server's own, so any of them leaking into the result
  // would show.
  const UPnPAlbumArtURI ignored("http://other/art.jpg", 4);
  const auto didl = item.metaDataForDLNAWithAlbumArtURI(&ignored, "http://other/file.flac", 4);
  ASSERT_TRUE(didl);
  // The text is handed on exactly as the object holds it, not written anew from parsed fields.
  EXPECT_EQ(*didl, object->metadata());
  // Reads the result once more to show that it still works as a description: the escaped title
  // decodes to R&B and the resource is the server's, not the one passed in.
  const auto again = mediatest::firstObject(*didl);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->title(), "R&B");
  ASSERT_EQ(again->resourceURIs().size(), 1u);
  EXPECT_EQ(again->resourceURIs()[0].URI(), "http://s/1.flac");
  // Without an object there is nothing to hand on, so the result is empty even though a URI and a
  // format are given.
  EXPECT_FALSE(NASObjectItem(nullptr).metaDataForDLNAWithAlbumArtURI(nullptr, "u", 5));
}

}  // namespace
