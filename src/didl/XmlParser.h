// The element tree of an XML document, in the shape a media server's DIDL-Lite answer is read
// in: each element with its name as written (prefix included, no namespace processing), its
// attributes in document order with entities resolved, its child elements and its character
// data. The document is parsed by pugixml, which expands no DTD entities and loads nothing
// from outside, so hostile input costs at most one pass over its bytes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Error.h"

// The keys of the element dictionary: each names the member of XmlElement that holds its value.
inline constexpr std::string_view XmlParserElementNameKey = "XmlParserElementNameKey";
inline constexpr std::string_view XmlParserAttributesKey = "XmlParserAttributesKey";
inline constexpr std::string_view XmlParserChildElementsKey = "XmlParserChildElementsKey";
inline constexpr std::string_view XmlParserCharactersKey = "XmlParserCharactersKey";

struct XmlElement {
  // XmlParserElementNameKey: "dc:title", "upnp:class", "res".
  std::string name;
  // XmlParserAttributesKey: name and value in document order; a repeated name keeps its first
  // value, so the element can be written back well-formed.
  std::vector<std::pair<std::string, std::string>> attributes;
  // XmlParserChildElementsKey, in document order.
  std::vector<XmlElement> children;
  // XmlParserCharactersKey: every piece of character data directly inside the element (CDATA
  // sections included) joined in order, whitespace included; none when there was none.
  std::optional<std::string> characters;

  // The value of the attribute, none when the element has no such attribute.
  const std::string* attribute(std::string_view attributeName) const;
  // The element's text: its character data when it has no child elements, otherwise empty
  // (the indentation of a pretty-printed parent is no text of its own).
  std::string text() const;
};

class XmlParser {
 public:
  static constexpr std::string_view kErrorDomain = "XmlParserErrorDomain";
  // Larger documents and deeper nesting are refused: a Browse answer of a few hundred objects
  // is well below both, and the tree is walked recursively.
  static constexpr size_t kMaxDocumentBytes = 8 * 1024 * 1024;
  static constexpr size_t kMaxDepth = 256;

  // The root element of the document; none, with *error filled, when the data is not
  // well-formed XML, holds no element, or exceeds the limits above.
  static std::optional<XmlElement> parserWithData(std::string_view data,
                                                  platform::Error* error = nullptr);
};
