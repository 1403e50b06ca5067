#include "didl/XmlParser.h"

#include <pugixml.hpp>

#include <algorithm>
#include <unordered_set>

namespace {

// Error codes of XmlParserErrorDomain beyond pugixml's own parse statuses (1 ... 16).
constexpr long kTooLarge = 100;
constexpr long kTooDeep = 101;
constexpr long kSeveralRoots = 102;

bool fail(platform::Error* error, long code, std::string description) {
  return platform::setError(error, std::string(XmlParser::kErrorDomain), code,
                            std::move(description));
}

// Fills `element` from `node`; false when the subtree nests deeper than the limit.
bool convert(const pugi::xml_node& node, XmlElement& element, size_t depth) {
  element.name = node.name();
  // A set only past a few attributes: servers write a handful, a hostile document may write
  // thousands on one element and must not cost a comparison of each with each. The names
  // are pugixml's, which live as long as the document.
  constexpr size_t kLinearSearchAttributes = 16;
  std::unordered_set<std::string_view> seen;
  for (const pugi::xml_attribute& attribute : node.attributes()) {
    const std::string_view name = attribute.name();
    bool repeated = false;
    if (element.attributes.size() < kLinearSearchAttributes) {
      repeated = std::any_of(element.attributes.begin(), element.attributes.end(),
                             [&](const auto& entry) { return entry.first == name; });
    } else {
      if (seen.empty())
        for (const pugi::xml_attribute& earlier : node.attributes()) {
          if (earlier == attribute) break;
          seen.insert(earlier.name());
        }
      repeated = !seen.insert(name).second;
    }
    if (!repeated) element.attributes.emplace_back(name, attribute.value());
  }
  for (const pugi::xml_node& child : node.children()) {
    switch (child.type()) {
      case pugi::node_element:
        if (depth + 1 >= XmlParser::kMaxDepth) return false;
        element.children.emplace_back();
        if (!convert(child, element.children.back(), depth + 1)) return false;
        break;
      case pugi::node_pcdata:
      case pugi::node_cdata:
        if (*child.value() != '\0') {
          if (!element.characters) element.characters.emplace();
          *element.characters += child.value();
        }
        break;
      default:
        break;  // comments and processing instructions add nothing
    }
  }
  return true;
}

}  // namespace

const std::string* XmlElement::attribute(std::string_view attributeName) const {
  for (const auto& [name, value] : attributes)
    if (name == attributeName) return &value;
  return nullptr;
}

std::string XmlElement::text() const {
  return children.empty() && characters ? *characters : std::string();
}

std::optional<XmlElement> XmlParser::parserWithData(std::string_view data, platform::Error* error) {
  if (data.size() > kMaxDocumentBytes) {
    fail(error, kTooLarge, "the document is larger than " + std::to_string(kMaxDocumentBytes) +
                               " bytes");
    return std::nullopt;
  }
  // No DOCTYPE node, so no DTD entity is ever defined or expanded; whitespace-only character
  // data is kept, as it belongs to the element's characters.
  constexpr unsigned kOptions = pugi::parse_default | pugi::parse_ws_pcdata;
  pugi::xml_document document;
  const pugi::xml_parse_result result =
      document.load_buffer(data.data(), data.size(), kOptions, pugi::encoding_auto);
  if (!result) {
    fail(error, static_cast<long>(result.status),
         std::string(result.description()) + " at offset " + std::to_string(result.offset));
    return std::nullopt;
  }
  pugi::xml_node root;
  for (const pugi::xml_node& node : document.children()) {
    if (node.type() != pugi::node_element) continue;
    if (root) {
      fail(error, kSeveralRoots, "the document has more than one root element");
      return std::nullopt;
    }
    root = node;
  }
  if (!root) {
    fail(error, static_cast<long>(pugi::status_no_document_element), "no document element");
    return std::nullopt;
  }
  XmlElement element;
  if (!convert(root, element, 0)) {
    fail(error, kTooDeep, "elements nest deeper than " + std::to_string(kMaxDepth) + " levels");
    return std::nullopt;
  }
  if (error) *error = platform::Error{};
  return element;
}
