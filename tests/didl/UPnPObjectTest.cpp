// ContentDirectory objects read from DIDL-Lite as servers send it (pretty-printed or compact,
// with or without namespace declarations, several resources and album-art profiles), texts
// taken exactly as the parser resolved them, and the object's element written back as a
// document that parses to the same records.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "didl/UPnPObject.h"
#include "didl/XmlParser.h"
#include "didl/ParsedXml.h"

namespace {

// Makes one object per child of the root, in document order, without looking at the root's name. A
// document that fails to parse gives an empty list, so callers assert the size before indexing.
std::vector<UPnPObject> objectsOf(const std::string& didl) {
  std::vector<UPnPObject> objects;
  for (const XmlElement& child : parsed(didl).children) objects.emplace_back(child);
  return objects;
}

// Every value of the record on its own line, so a mismatch shows where it is.
std::string dump(const UPnPObject& object) {
  // Brackets make empty values and stray spaces visible, and a list without values still prints
  // its name, as in "genres:". The object type is printed as its number, so reordering the enum
  // changes the expected texts below.
  std::ostringstream out;
  const auto list = [&](const char* name, const std::vector<std::string>& values) {
    out << name << ":";
    for (const std::string& value : values) out << " [" << value << "]";
    out << "\n";
  };
  out << "ID [" << object.ID() << "]\nclass [" << object.aClass() << "] "
      << static_cast<int>(object.objectType()) << "\ntitle [" << object.title()
      << "]\ncreator [" << object.creator() << "]\n";
  list("artists", object.artists());
  list("albumArtists", object.albumArtists());
  list("genres", object.genres());
  list("albums", object.albums());
  list("playlists", object.playlists());
  for (const UPnPAlbumArtURI& art : object.albumArtURIs())
    out << "art [" << art.URI() << "] " << art.jpegProfileId() << "\n";
  for (const UPnPResource& res : object.resourceURIs())
    out << "res [" << res.URI() << "] size " << res.resourceSize() << " duration "
        << res.duration() << " bitrate " << res.bitrate() << " bits " << res.bitsPerSample()
        << " frequency " << res.sampleFrequency() << " [" << res.protocolInfo() << "]\n";
  out << "icon [" << object.iconURI() << "]\ntrack " << object.originalTrackNumber() << "\n";
  return out.str();
}

// The written document read again: the one object inside its DIDL-Lite root.
UPnPObject reread(const UPnPObject& object) {
  // The fallback to an empty element keeps a document without children from being indexed out of
  // range; the failed size check above it has already been recorded by then.
  const XmlElement root = parsed(object.metadata());
  EXPECT_EQ(root.name, "DIDL-Lite");
  EXPECT_EQ(root.children.size(), 1u);
  return UPnPObject(root.children.empty() ? XmlElement{} : root.children[0]);
}

// The item collects the awkward cases: an empty artist between two real ones, an album-art address
// with its own namespace declaration and one without a profile, a size beyond 32 bits, and a
// second resource that lacks size, bitrate and bits per sample.
const std::string kPrettyBrowseAnswer = R"(<?xml version="1.0" encoding="UTF-8"?>
<DIDL-Lite xmlns="urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/"
           xmlns:dc="http://purl.org/dc/elements/1.1/"
           xmlns:upnp="urn:schemas-upnp-org:metadata-1-0/upnp/"
           xmlns:dlna="urn:schemas-dlna-org:metadata-1-0/">
  <container id="1$4$7" parentID="1$4" restricted="1" childCount="11" searchable="0">
    <dc:title>Kind of Modal</dc:title>
    <upnp:artist>The Quartet</upnp:artist>
    <upnp:albumArtURI dlna:profileID="JPEG_TN">http://192.168.1.20:8200/AlbumArt/7-tn.jpg</upnp:albumArtURI>
    <upnp:class>object.container.album.musicAlbum</upnp:class>
  </container>
  <item id="1$4$7$2" parentID="1$4$7" restricted="1">
    <dc:title>Blue Hour</dc:title>
    <dc:creator>The Quartet</dc:creator>
    <upnp:artist role="Performer">First Player</upnp:artist>
    <upnp:artist></upnp:artist>
    <upnp:artist>Second Player</upnp:artist>
    <upnp:albumArtist>The Quartet</upnp:albumArtist>
    <upnp:album>Kind of Modal</upnp:album>
    <upnp:genre>Jazz</upnp:genre>
    <upnp:genre>Modal</upnp:genre>
    <upnp:playlist>Late</upnp:playlist>
    <dc:date>1959-03-02</dc:date>
    <upnp:originalTrackNumber>2</upnp:originalTrackNumber>
    <upnp:albumArtURI dlna:profileID="JPEG_TN">http://192.168.1.20:8200/AlbumArt/7-tn.jpg</upnp:albumArtURI>
    <upnp:albumArtURI xmlns:dlna="urn:schemas-dlna-org:metadata-1-0/" dlna:profileID="JPEG_LRG">http://192.168.1.20:8200/AlbumArt/7-lrg.jpg</upnp:albumArtURI>
    <upnp:albumArtURI>http://192.168.1.20:8200/AlbumArt/7.png</upnp:albumArtURI>
    <upnp:icon>http://192.168.1.20:8200/icons/7.png</upnp:icon>
    <upnp:class>object.item.audioItem.musicTrack</upnp:class>
    <res size="62914560000" duration="0:09:25.320" bitrate="441000" sampleFrequency="96000" bitsPerSample="24" nrAudioChannels="2" protocolInfo="http-get:*:audio/x-flac:DLNA.ORG_OP=01;DLNA.ORG_CI=0">http://192.168.1.20:8200/MediaItems/2.flac</res>
    <res duration="0:09:25.320" sampleFrequency="44100" nrAudioChannels="2" protocolInfo="http-get:*:audio/L16;rate=44100;channels=2:DLNA.ORG_PN=LPCM">http://192.168.1.20:8200/MediaItems/2.l16</res>
  </item>
</DIDL-Lite>
)";

// Type 2 is the music album and art profile 1 is JPEG_TN. The container has no creator, resource
// or track number, so the creator prints as empty brackets, no res line appears and the track is
// 0.
const std::string kContainerDump =
    "ID [1$4$7]\nclass [object.container.album.musicAlbum] 2\ntitle [Kind of Modal]\n"
    "creator []\nartists: [The Quartet]\nalbumArtists:\ngenres:\nalbums:\nplaylists:\n"
    "art [http://192.168.1.20:8200/AlbumArt/7-tn.jpg] 1\nicon []\ntrack 0\n";

const std::string kItemDump =
    "ID [1$4$7$2]\nclass [object.item.audioItem.musicTrack] 6\ntitle [Blue Hour]\n"
    "creator [The Quartet]\nartists: [First Player] [Second Player]\n"
    "albumArtists: [The Quartet]\ngenres: [Jazz] [Modal]\nalbums: [Kind of Modal]\n"
    "playlists: [Late]\n"
    "art [http://192.168.1.20:8200/AlbumArt/7-tn.jpg] 1\n"
    "art [http://192.168.1.20:8200/AlbumArt/7-lrg.jpg] 4\n"
    "art [http://192.168.1.20:8200/AlbumArt/7.png] 0\n"
    "res [http://192.168.1.20:8200/MediaItems/2.flac] size 62914560000 duration 565 bitrate "
    "441000 bits 24 frequency 96000 [http-get:*:audio/x-flac:DLNA.ORG_OP=01;DLNA.ORG_CI=0]\n"
    "res [http://192.168.1.20:8200/MediaItems/2.l16] size 0 duration 565 bitrate 0 bits 0 "
    "frequency 44100 [http-get:*:audio/L16;rate=44100;channels=2:DLNA.ORG_PN=LPCM]\n"
    "icon [http://192.168.1.20:8200/icons/7.png]\ntrack 2\n";

TEST(UPnPObject, PrettyPrintedBrowseAnswerGivesItsRecords) {
  const std::vector<UPnPObject> objects = objectsOf(kPrettyBrowseAnswer);
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_EQ(dump(objects[0]), kContainerDump);
  EXPECT_EQ(dump(objects[1]), kItemDump);
}

TEST(UPnPObject, CompactAnswerWithoutDeclarationsOrWithOtherRootPrefixReadsTheSame) {
  // Namespaces are not processed: the names as written decide, whatever is declared.
  std::string compact;
  // Starting at the root drops the XML declaration, and leaving out the newlines turns the
  // indentation into runs of spaces.
  for (const char c : kPrettyBrowseAnswer.substr(kPrettyBrowseAnswer.find("<DIDL-Lite")))
    if (c != '\n') compact += c;
  // Each pass shortens one run of spaces by one until only single spaces remain. This has to come
  // before the next loop, which recognises just a single space between two tags; spaces inside
  // texts such as "Blue Hour" stay.
  for (size_t at; (at = compact.find("  ")) != std::string::npos;) compact.erase(at, 1);
  for (size_t at; (at = compact.find("> <")) != std::string::npos;) compact.erase(at + 1, 1);
  // The root loses all its declarations while dc:, upnp: and dlna: names are still used beneath
  // it. The closing tag is the one left at the end of compact.
  const std::string undeclared =
      "<DIDL-Lite>" + compact.substr(compact.find("<container")) ;
  // The copy stops before the old closing tag, because the renamed root needs one with its own
  // prefix.
  const std::string prefixed =
      "<didl:DIDL-Lite xmlns:didl=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\">" +
      compact.substr(compact.find("<container"), compact.rfind("</DIDL-Lite>") -
                                                     compact.find("<container")) +
      "</didl:DIDL-Lite>";
  for (const std::string& didl : {compact, undeclared, prefixed}) {
    const std::vector<UPnPObject> objects = objectsOf(didl);
    ASSERT_EQ(objects.size(), 2u) << didl;
    EXPECT_EQ(dump(objects[0]), kContainerDump) << didl;
    EXPECT_EQ(dump(objects[1]), kItemDump) << didl;
  }
}

// A name must match in prefix and in case. purl:title is refused although purl is bound to the
// Dublin Core namespace, and so are a bare title and dc:Title. The class is read from the same
// item, which shows that the item itself was understood.
TEST(UPnPObject, ElementsUnderOtherPrefixesAreNotTheKnownProperties) {
  const UPnPObject object(parsed(
      "<item id=\"9\" xmlns:purl=\"http://purl.org/dc/elements/1.1/\">"
      "<purl:title>Elsewhere</purl:title><title>Bare</title><upnp:class>object.item</upnp:class>"
      "<dc:Title>Case</dc:Title></item>"));
  EXPECT_EQ(object.title(), "");
  EXPECT_EQ(object.objectType(), UPnPObjectType::OtherItem);
}

// Replacing also holds for a value that cannot be read: the second track number, "x", turns the
// earlier 3 into 0 instead of leaving it. The object type follows the last class, from music track
// to container.
TEST(UPnPObject, LaterSingleValuesReplaceEarlierOnes) {
  const UPnPObject object(parsed(
      "<item id=\"a\"><upnp:class>object.item.audioItem.musicTrack</upnp:class>"
      "<dc:title>First</dc:title><upnp:originalTrackNumber>3</upnp:originalTrackNumber>"
      "<upnp:icon>http://h/1.png</upnp:icon><upnp:class>object.container</upnp:class>"
      "<dc:title>Second</dc:title><upnp:originalTrackNumber>x</upnp:originalTrackNumber>"
      "<upnp:icon>http://h/2.png</upnp:icon></item>"));
  EXPECT_EQ(object.aClass(), "object.container");
  EXPECT_EQ(object.objectType(), UPnPObjectType::Container);
  EXPECT_EQ(object.title(), "Second");
  EXPECT_EQ(object.originalTrackNumber(), 0);
  EXPECT_EQ(object.iconURI(), "http://h/2.png");
}

// Leading space and a sign are accepted and reading stops at the first character that is not a
// digit, so "4/12" gives 4. Text without a leading number gives 0, and numbers out of range are
// held at the limits of int64_t instead of wrapping round.
TEST(UPnPObject, TrackNumberIsReadLeniently) {
  const struct {
    const char* text;
    int64_t number;
  } cases[] = {{"7", 7}, {" 12", 12}, {"+5", 5}, {"-3", -3}, {"4/12", 4}, {"", 0}, {"A1", 0},
               {"99999999999999999999", INT64_MAX}, {"-99999999999999999999", INT64_MIN}};
  for (const auto& c : cases) {
    const UPnPObject object(parsed(std::string("<item><upnp:originalTrackNumber>") + c.text +
                                   "</upnp:originalTrackNumber></item>"));
    EXPECT_EQ(object.originalTrackNumber(), c.number) << c.text;
  }
}

// The music track class also covers classes derived from it, while the music album class must
// match exactly: musicAlbum.special is only a container. A plain audioItem is an audio item, but
// audioItem.audioBroadcast is an other item. Matching respects case, and "object" alone belongs to
// neither branch.
TEST(UPnPObject, ObjectTypeFollowsTheClass) {
  const struct {
    const char* aClass;
    UPnPObjectType type;
  } cases[] = {
      {"object.container.album.musicAlbum", UPnPObjectType::MusicAlbum},
      {"object.container.person.musicArtist", UPnPObjectType::MusicArtist},
      {"object.container.genre.musicGenre", UPnPObjectType::MusicGenre},
      {"object.container.album", UPnPObjectType::Container},
      {"object.container.album.musicAlbum.special", UPnPObjectType::Container},
      {"object.container.storageFolder", UPnPObjectType::Container},
      {"object.container", UPnPObjectType::Container},
      {"object.item.audioItem.musicTrack", UPnPObjectType::MusicTrack},
      {"object.item.audioItem.musicTrack.extended", UPnPObjectType::MusicTrack},
      {"object.item.audioItem", UPnPObjectType::AudioItem},
      {"object.item.audioItem.audioBroadcast", UPnPObjectType::OtherItem},
      {"object.item.imageItem.photo", UPnPObjectType::OtherItem},
      {"object.item", UPnPObjectType::OtherItem},
      {"Object.Item.AudioItem", UPnPObjectType::Unknown},
      {"object", UPnPObjectType::Unknown},
      {"", UPnPObjectType::Unknown},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UPnPObject::objectTypeFromClass(c.aClass), c.type) << c.aClass;
    // The same class is sent through a parsed element as well, so the constructor and the static
    // function cannot drift apart.
    const UPnPObject object(
        parsed(std::string("<item><upnp:class>") + c.aClass + "</upnp:class></item>"));
    EXPECT_EQ(object.objectType(), c.type) << c.aClass;
  }
  EXPECT_EQ(UPnPObject(parsed("<item><dc:title>t</dc:title></item>")).objectType(),
            UPnPObjectType::Unknown);
}

TEST(UPnPObject, HostileTextsComeOutAsWrittenAndSurviveTheWrittenDocument) {
  // Each text as the server meant it, and as it stands escaped in the document.
  const struct {
    // What the accessors must return. Percent signs are ordinary characters here, so %2F is not
    // turned into a slash.
    std::string text;
    // Quotes are written as entities because the same text goes into double-quoted attributes as
    // well as into elements. Numeric references count as escapes too: &#xE9; is the accented e,
    // and &#127925; is the code point 1F3B5 in decimal.
    std::string inDocument;
  } cases[] = {
      {"Tom & Jerry", "Tom &amp; Jerry"},
      {"<Live> \"quoted\" 'single'", "&lt;Live&gt; &quot;quoted&quot; &apos;single&apos;"},
      {"R&amp;B", "R&amp;amp;B"},  // decoded once only
      {"&lt;not a tag&gt; &copy;", "&amp;lt;not a tag&amp;gt; &amp;copy;"},
      {"Caf\u00E9 \u00A9 \u97F3\u697D \U0001F3B5", "Caf&#xE9; \u00A9 \u97F3\u697D &#127925;"},
      {"AC%2FDC 50%", "AC%2FDC 50%"},
      {"x = 1 > 0", "x = 1 > 0"},
  };
  for (const auto& c : cases) {
    // The ampersand before name is escaped once in the document, so it must come out as a single &
    // in the address, whatever the text after it holds.
    const std::string uri = "http://10.0.0.2/get?id=7&amp;name=" + c.inDocument;
    const std::string didl =
        "<DIDL-Lite><item id=\"" + c.inDocument + "\"><dc:title>" + c.inDocument +
        "</dc:title><dc:creator>" + c.inDocument + "</dc:creator><upnp:artist>" +
        c.inDocument + "</upnp:artist><upnp:album>" + c.inDocument +
        "</upnp:album><upnp:albumArtURI dlna:profileID=\"JPEG_SM\">" + uri +
        "</upnp:albumArtURI><res protocolInfo=\"http-get:*:audio/mpeg:" + c.inDocument +
        "\">" + uri + "</res></item></DIDL-Lite>";
    const std::vector<UPnPObject> objects = objectsOf(didl);
    ASSERT_EQ(objects.size(), 1u) << didl;
    const std::string expectedURI = "http://10.0.0.2/get?id=7&name=" + c.text;
    // The second object has been through metadata() and the parser once more. A text escaped twice
    // or not at all on the way out would pass for the first object and fail for this one.
    for (const UPnPObject& object : {objects[0], reread(objects[0])}) {
      EXPECT_EQ(object.ID(), c.text);
      EXPECT_EQ(object.title(), c.text);
      EXPECT_EQ(object.creator(), c.text);
      EXPECT_EQ(object.artists(), std::vector<std::string>{c.text});
      EXPECT_EQ(object.albums(), std::vector<std::string>{c.text});
      ASSERT_EQ(object.albumArtURIs().size(), 1u);
      EXPECT_EQ(object.albumArtURIs()[0].URI(), expectedURI);
      EXPECT_EQ(object.albumArtURIs()[0].jpegProfileId(), 2);
      ASSERT_EQ(object.resourceURIs().size(), 1u);
      EXPECT_EQ(object.resourceURIs()[0].URI(), expectedURI);
      EXPECT_EQ(object.resourceURIs()[0].protocolInfo(), "http-get:*:audio/mpeg:" + c.text);
    }
  }
}

// The four standard declarations are written even though the item uses no dlna: name. The line
// breaks and indentation between the children are gone, attributes keep their order, the ampersand
// is escaped again, and the self-closed res comes back with separate opening and closing tags.
TEST(UPnPObject, WrittenDocumentIsTheObjectInTheDidlRoot) {
  const UPnPObject object(parsed(
      "<item id=\"5\" parentID=\"2\" restricted=\"1\">\n  <dc:title>A &amp; B</dc:title>\n"
      "  <upnp:class>object.item.audioItem</upnp:class>\n"
      "  <res protocolInfo=\"http-get:*:audio/wav:*\" size=\"10\"/>\n</item>"));
  EXPECT_EQ(object.metadata(),
            "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
            "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
            "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\" "
            "xmlns:dlna=\"urn:schemas-dlna-org:metadata-1-0/\">"
            "<item id=\"5\" parentID=\"2\" restricted=\"1\"><dc:title>A &amp; B</dc:title>"
            "<upnp:class>object.item.audioItem</upnp:class>"
            "<res protocolInfo=\"http-get:*:audio/wav:*\" size=\"10\"></res></item>"
            "</DIDL-Lite>");
}

// metadataFromElement writes the bare element without the DIDL-Lite root that metadata() puts
// around it. The text of an element that has children is dropped, which removes the indentation,
// while an element without children keeps its text exactly, including the padding of the title.
TEST(UPnPObject, ElementWithChildrenIsWrittenWithThemNotWithItsIndentation) {
  const XmlElement item = parsed(
      "<item id=\"1\">\n\t<dc:title>  padded  </dc:title>\n\t<upnp:class>object.item</upnp:class>"
      "\n\t<res>http://h/a.flac</res>\n</item>");
  EXPECT_EQ(UPnPObject::metadataFromElement(item),
            "<item id=\"1\"><dc:title>  padded  </dc:title><upnp:class>object.item</upnp:class>"
            "<res>http://h/a.flac</res></item>");

  // Mixed content: the children stay, the stray text goes.
  EXPECT_EQ(UPnPObject::metadataFromElement(parsed("<a>x<b>y</b>z</a>")), "<a><b>y</b></a>");
  // Without children the whitespace counts as the element's own text and stays.
  EXPECT_EQ(UPnPObject::metadataFromElement(parsed("<a> \n </a>")), "<a> \n </a>");
  EXPECT_EQ(UPnPObject::metadataFromElement(parsed("<a/>")), "<a></a>");
  EXPECT_EQ(UPnPObject::metadataFromElement(XmlElement{}), "");
}

// Tab, line feed and carriage return must leave as character references, because an XML parser
// turns the bare characters in an attribute into spaces. The single quotes can stay as they are,
// since the attributes are written in double quotes. The element is built by hand so that the
// comparison does not depend on an earlier parse.
TEST(UPnPObject, AttributeValuesAreWrittenEscapedAndReadBackUnchanged) {
  XmlElement res;
  res.name = "res";
  res.attributes = {{"protocolInfo", "a&b \"q\" <x> 'y'"}, {"note", "tab\tline\ncr\r."}};
  res.characters = "http://h/a?b=1&c=<2>";
  const std::string written = UPnPObject::metadataFromElement(res);
  EXPECT_EQ(written,
            "<res protocolInfo=\"a&amp;b &quot;q&quot; &lt;x&gt; 'y'\" "
            "note=\"tab&#9;line&#10;cr&#13;.\">http://h/a?b=1&amp;c=&lt;2&gt;</res>");
  const XmlElement back = parsed(written);
  EXPECT_EQ(back.attributes, res.attributes);
  EXPECT_EQ(back.characters, res.characters);
}

TEST(UPnPObject, WrittenDocumentCarriesOnlyCharactersXmlAllows) {
  // A lenient server's document can hold control characters (raw or as references) and
  // broken UTF-8; the written document leaves the former out and marks the latter.
  const UPnPObject object(parsed(std::string(
      "<item id=\"a\x01" "b\"><dc:title>x&#1;y\x7F\x1Fz</dc:title>"
      "<upnp:album>caf\xE9 \xC3</upnp:album><res protocolInfo=\"\xF0\x9F\x8E\xB5&#xFFFE;\">"
      "u</res></item>")));
  // The characters 01 and 1F are gone whether raw or written as &#1;, and so is U+FFFE, while 7F
  // stays because XML allows it. The lone E9 byte and the C3 without its second byte each become
  // U+FFFD. The four bytes of the protocolInfo are valid UTF-8 for U+1F3B5 and pass through.
  const std::string expectedItem =
      "<item id=\"ab\"><dc:title>xy\x7Fz</dc:title><upnp:album>caf\uFFFD \uFFFD</upnp:album>"
      "<res protocolInfo=\"\U0001F3B5\">u</res></item>";
  EXPECT_NE(object.metadata().find(expectedItem), std::string::npos) << object.metadata();
  const UPnPObject again = reread(object);
  EXPECT_EQ(again.title(), "xy\x7Fz");
  // Writing a second time changes nothing: what was left out does not return, and the replacement
  // characters are ordinary text by now.
  EXPECT_EQ(again.metadata(), object.metadata());
}

TEST(UPnPObject, WrittenDocumentDeclaresTheServersExtensionPrefixesItUses) {
  const XmlElement document = parsed(
      "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:upnp=\"urn:x:upnp\" "
      "xmlns:pv=\"http://example.com/pvns/\" xmlns:sec=\"http://example.com/sec&amp;\" "
      "xmlns:unused=\"urn:x:unused\">"
      "<item id=\"1\"><dc:title>T</dc:title><sec:CaptionInfo sec:type=\"srt\">c</sec:CaptionInfo>"
      "<res pv:extension=\"1\" own:x=\"2\" xmlns:own=\"urn:x:own\">u</res>"
      "<lost:thing>x</lost:thing></item><item id=\"2\"><dc:title>Plain</dc:title></item>"
      "</DIDL-Lite>");
  ASSERT_EQ(document.children.size(), 2u);
  // Ends without the closing bracket, so a test can continue it either with further declarations
  // or with ">" straight away. It keeps the standard address for upnp although the server bound
  // that prefix to another one.
  const std::string standard =
      "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
      "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\" "
      "xmlns:dlna=\"urn:schemas-dlna-org:metadata-1-0/\"";

  // In order of first use; a prefix the item declares itself, one the server never declared
  // and the standard ones are left as they are.
  const UPnPObject extended(document.children[0], &document);
  // sec comes first because the item uses it first, although the root declares pv before it. own
  // is declared on the res element itself, lost was never declared and unused is not used, so none
  // of the three appears in the root. The ampersand in the address of sec is escaped again.
  EXPECT_TRUE(extended.metadata().starts_with(
      standard + " xmlns:sec=\"http://example.com/sec&amp;\" xmlns:pv=\"http://example.com/pvns/\">"
      "<item id=\"1\">"))
      << extended.metadata();
  // reread() passes no document to the new object, so the added declarations have no source and
  // drop out. The result therefore equals that of the same item built without its document.
  EXPECT_EQ(reread(extended).metadata(), UPnPObject(document.children[0]).metadata());

  // Two ways to get only the standard declarations: an item that uses no extension prefix, and an
  // item that uses some but is given no document to find them in.
  for (const UPnPObject& plain :
       {UPnPObject(document.children[1], &document), UPnPObject(document.children[0])})
    EXPECT_TRUE(plain.metadata().starts_with(standard + "><item id=")) << plain.metadata();
}

// Covers the container and the item alike. Comparing the dumps shows that no record is lost, and
// comparing the texts catches changes in parts the dump does not print, such as parentID or the
// date.
TEST(UPnPObject, WrittenDocumentParsesToTheSameRecords) {
  for (const UPnPObject& object : objectsOf(kPrettyBrowseAnswer)) {
    const UPnPObject again = reread(object);
    EXPECT_EQ(dump(again), dump(object));
    EXPECT_EQ(again.metadata(), object.metadata());  // writing is stable
  }
}

}  // namespace
