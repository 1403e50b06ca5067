// The element tree: names as written, attributes in order with entities resolved once,
// character data joined with its whitespace, and clean failures on documents that are not
// well-formed, too large or too deep; DTD entities are never expanded.
#include <gtest/gtest.h>

#include <string>

#include "didl/XmlParser.h"
#include "didl/ParsedXml.h"

namespace {

// Fixes what XmlParser makes of a document: an XmlElement tree for good input, or no value and a
// filled error for bad input. Tests of good input mostly go through the parsed() helper, while
// those of failures and limits call parserWithData themselves to see the empty result and the
// error. The depth and size limits are tried exactly at the bound and one step past it, so a
// change of either constant needs no change here.
TEST(XmlParser, TreeKeepsNamesAttributesAndCharactersAsWritten) {
  const XmlElement root = parsed(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!-- a server's note -->\n"
      "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\">\n"
      "  <item id=\"1$2\" parentID=\"1\" restricted=\"1\" note=\"a &amp; b &lt;&quot;c&quot;&gt; &#x263A;\">\n"
      "    <dc:title>Tom &amp; Jerry</dc:title>\n"
      "    <?pi ignored?>\n"
      "    <res protocolInfo=\"http-get:*:audio/flac:*\"/>\n"
      "  </item>\n"
      "</DIDL-Lite>\n");
  EXPECT_EQ(root.name, "DIDL-Lite");
  // The namespace declaration is kept as an ordinary attribute.
  ASSERT_EQ(root.attributes.size(), 1u);
  EXPECT_EQ(root.attributes[0].first, "xmlns");
  ASSERT_EQ(root.children.size(), 1u);
  EXPECT_EQ(root.characters, "\n  \n");  // the indentation around the item, joined

  const XmlElement& item = root.children[0];
  EXPECT_EQ(item.name, "item");
  ASSERT_EQ(item.attributes.size(), 4u);
  EXPECT_EQ(item.attributes[0], (std::pair<std::string, std::string>{"id", "1$2"}));
  EXPECT_EQ(item.attributes[1].first, "parentID");
  EXPECT_EQ(item.attributes[2].first, "restricted");
  // Named entities and the numeric reference are both resolved, the latter into UTF-8.
  EXPECT_EQ(*item.attribute("note"), "a & b <\"c\"> \u263A");
  EXPECT_EQ(item.attribute("missing"), nullptr);
  // The processing instruction between the title and the resource leaves no child behind.
  ASSERT_EQ(item.children.size(), 2u);
  EXPECT_EQ(item.text(), "");  // indentation is no text of an element with children

  EXPECT_EQ(item.children[0].name, "dc:title");
  EXPECT_EQ(item.children[0].text(), "Tom & Jerry");
  EXPECT_EQ(item.children[1].name, "res");
  // An element without any character data has no value here, as opposed to an empty string.
  EXPECT_FALSE(item.children[1].characters.has_value());
  EXPECT_TRUE(item.children[1].children.empty());
}

TEST(XmlParser, CharacterPiecesAreJoinedAndCdataCounts) {
  // The pieces "one", " two", the CDATA text and "four" are joined across the comment and the
  // child element. The child's own text stays with the child and is not mixed into the parent's.
  const XmlElement root =
      parsed("<a>one<!-- x --> two<![CDATA[ <three> & ]]><b>inner</b>four</a>");
  EXPECT_EQ(root.characters, "one two <three> & four");
  ASSERT_EQ(root.children.size(), 1u);
  EXPECT_EQ(root.children[0].text(), "inner");

  EXPECT_EQ(parsed("<t><![CDATA[R&B <live>]]></t>").text(), "R&B <live>");
  // Blanks at the ends are kept, while the carriage return and line feed become one line feed, as
  // XML prescribes for line ends.
  EXPECT_EQ(parsed("<t>  spaced\r\nlines  </t>").text(), "  spaced\nlines  ");
  EXPECT_FALSE(parsed("<t></t>").characters.has_value());
}

TEST(XmlParser, RepeatedAttributeKeepsItsFirstValue) {
  // XML forbids a repeated attribute, but this parser accepts it: the second size is dropped,
  // which leaves two attributes and the value 1.
  const XmlElement root = parsed("<res size=\"1\" size=\"2\" duration=\"0:00:01\"/>");
  ASSERT_EQ(root.attributes.size(), 2u);
  EXPECT_EQ(*root.attribute("size"), "1");

  // Many attributes, repeats among the first ones and the later ones alike.
  std::string many = "<res";
  // Each attribute's value equals its number, so a repeat that overwrote the first value with
  // "again" would be noticed.
  for (int i = 0; i < 5000; ++i) many += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
  for (int i : {0, 3, 15, 16, 17, 4999}) many += " a" + std::to_string(i) + "=\"again\"";
  many += "/>";
  const XmlElement wide = parsed(many);
  // The six repeats must add no entries.
  ASSERT_EQ(wide.attributes.size(), 5000u);
  for (int i : {0, 3, 15, 16, 17, 4999}) {
    // GCC 12 sees an overlapping copy in the inlined string building that cannot happen (its
    // bug 105651).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    EXPECT_EQ(wide.attributes[static_cast<size_t>(i)].first, "a" + std::to_string(i));
    EXPECT_EQ(*wide.attribute("a" + std::to_string(i)), std::to_string(i));
#pragma GCC diagnostic pop
  }
}

TEST(XmlParser, DtdEntitiesAreNeitherExpandedNorFetched) {
  // Expanded, lol1 would be 10 copies of lol, lol2 100 and lol3 1000. The reference must instead
  // come back as the text that was written.
  const std::string laughs =
      "<!DOCTYPE lolz [<!ENTITY lol \"lol\">"
      "<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
      "<!ENTITY lol2 \"&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;\">"
      "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">]>"
      "<lolz>&lol3;</lolz>";
  EXPECT_EQ(parsed(laughs).text(), "&lol3;");

  // The entity names a local file; getting the bare reference back shows that its content did not
  // reach the tree.
  const std::string external =
      "<!DOCTYPE item [<!ENTITY xxe SYSTEM \"file:///etc/passwd\">]><item>&xxe;</item>";
  EXPECT_EQ(parsed(external).text(), "&xxe;");
}

TEST(XmlParser, Utf16DocumentIsReadAsUtf8) {
  const std::u16string text = u"\uFEFF<t>caf\u00E9 \u97F3</t>";
  // The bytes are in this machine's order, two per code unit, and the byte order mark at the front
  // tells the parser which order that is.
  const std::string bytes(reinterpret_cast<const char*>(text.data()), text.size() * 2);
  EXPECT_EQ(parsed(bytes).text(), "caf\u00E9 \u97F3");
}

TEST(XmlParser, MalformedDocumentsFailWithAnError) {
  struct Case {
    const char* what;
    std::string xml;
  };
  const Case cases[] = {
      {"empty", ""},
      {"blanks only", " \n\t "},
      {"text only", "just text"},
      {"comment only", "<!-- nothing -->"},
      {"unclosed root", "<DIDL-Lite><item>"},
      {"mismatched end tag", "<a><b></a></b>"},
      {"unquoted attribute", "<res size=12>x</res>"},
      {"unterminated attribute", "<res size=\"12>x</res>"},
      {"start tag cut off", "<item id=\"1\""},
      {"two root elements", "<item/><item/>"},
      {"end tag only", "</item>"},
      {"unterminated comment", "<a><!-- </a>"},
      {"unterminated CDATA", "<a><![CDATA[ x </a>"},
  };
  for (const Case& c : cases) {
    // A fresh error for each case, so that one left from an earlier case cannot satisfy the
    // checks.
    platform::Error error;
    EXPECT_FALSE(XmlParser::parserWithData(c.xml, &error).has_value()) << c.what;
    EXPECT_EQ(error.domain, XmlParser::kErrorDomain) << c.what;
    EXPECT_FALSE(error.description.empty()) << c.what;
    // The error argument is optional, and leaving it out must not change the outcome.
    EXPECT_FALSE(XmlParser::parserWithData(c.xml).has_value()) << c.what << " without error";
  }
}

TEST(XmlParser, NestingDepthIsBounded) {
  // Builds as many nested elements as asked for, with a single x in the innermost.
  const auto nested = [](size_t depth) {
    std::string xml;
    for (size_t i = 0; i < depth; ++i) xml += "<e>";
    xml += "x";
    for (size_t i = 0; i < depth; ++i) xml += "</e>";
    return xml;
  };
  std::optional<XmlElement> deepest = XmlParser::parserWithData(nested(XmlParser::kMaxDepth));
  ASSERT_TRUE(deepest.has_value());
  // Points into the parsed tree, which has to stay alive during the walk.
  const XmlElement* element = &*deepest;
  // Counting starts at 1 for the root, so the sum equals the number of nested elements.
  size_t levels = 1;
  for (; !element->children.empty(); ++levels) element = &element->children[0];
  EXPECT_EQ(levels, XmlParser::kMaxDepth);
  EXPECT_EQ(element->text(), "x");

  platform::Error error;
  EXPECT_FALSE(XmlParser::parserWithData(nested(XmlParser::kMaxDepth + 1), &error).has_value());
  EXPECT_EQ(error.domain, XmlParser::kErrorDomain);
  // Far deeper than any stack would take if it were walked unchecked.
  EXPECT_FALSE(XmlParser::parserWithData(nested(200000)).has_value());
}

TEST(XmlParser, DocumentSizeIsBounded) {
  const std::string open = "<a>", close = "</a>";
  // The tags take 3 + 4 = 7 bytes and the filling takes the rest, so the document is exactly as
  // large as allowed. The x inserted later makes it one byte too long but still well-formed, so
  // only its size can be the reason for the failure.
  std::string xml = open + std::string(XmlParser::kMaxDocumentBytes - open.size() - close.size(), 'x') + close;
  ASSERT_TRUE(XmlParser::parserWithData(xml).has_value());
  // GCC 12 sees an overlapping copy in the inlined string insertion that cannot happen (its
  // bug 105651).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  xml.insert(open.size(), "x");
#pragma GCC diagnostic pop
  platform::Error error;
  EXPECT_FALSE(XmlParser::parserWithData(xml, &error).has_value());
  EXPECT_EQ(error.domain, XmlParser::kErrorDomain);
}

}  // namespace
