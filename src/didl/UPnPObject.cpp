/*
 * Reads one parsed element into plain members, then writes the same element back as a document of
 * its own. The constructor walks the direct children once, sending each known name to its member,
 * and passes the class text through objectTypeFromClass. For the written copy, appendElement
 * serialises the subtree, while collectUnboundPrefixes finds the namespace prefixes that the fixed
 * root tag must still declare. Everything is copied into the object, so the parsed tree is not
 * needed once construction ends.
 */
#include "didl/UPnPObject.h"

#include <algorithm>

#include "didl/XmlParser.h"
#include "didl/XmlText.h"

namespace {

// The closing '>' must stay the last character: the constructor inserts further namespace
// declarations directly before it.
constexpr std::string_view kDocumentStart =
    "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\""
    " xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
    " xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\""
    " xmlns:dlna=\"urn:schemas-dlna-org:metadata-1-0/\">";
constexpr std::string_view kDocumentEnd = "</DIDL-Lite>";

void appendElement(const XmlElement& element, std::string& out) {
  // Without a name no tag can be formed, so the element's children are dropped with it.
  if (element.name.empty()) return;
  out += '<';
  out += element.name;
  for (const auto& [name, value] : element.attributes) {
    out += ' ';
    out += name;
    out += "=\"";
    out += XmlText::escapedAttribute(value);
    out += '"';
  }
  out += '>';
  if (element.children.empty()) {
    if (element.characters) out += XmlText::escapedText(*element.characters);
  } else {
    for (const XmlElement& child : element.children) appendElement(child, out);
  }
  out += "</";
  out += element.name;
  out += '>';
}

// The prefix of a qualified name, empty for a name without one.
std::string_view prefixOf(std::string_view name) {
  const size_t colon = name.find(':');
  return colon == std::string_view::npos ? std::string_view() : name.substr(0, colon);
}

// Adds to `unbound`, in order of first use, the prefixes the subtree uses without declaring
// them itself; `declared` holds the prefixes declared by the element's ancestors in the subtree.
void collectUnboundPrefixes(const XmlElement& element, std::vector<std::string_view>& declared,
                            std::vector<std::string_view>& unbound) {
  // The vector serves as a stack: this element's declarations are pushed above its ancestors' and
  // cut off again on return, so siblings never see them.
  const size_t outerDeclarations = declared.size();
  // Declarations are gathered before any name is checked, because an element may use a prefix in
  // its own name or in an attribute that stands before the declaration.
  for (const auto& [name, value] : element.attributes)
    if (name.starts_with("xmlns:")) declared.push_back(std::string_view(name).substr(6));
  const auto use = [&](std::string_view prefix) {
    // The fixed root tag declares dc, upnp and dlna, XML itself reserves xml and xmlns, and a name
    // without a prefix needs no declaration.
    if (prefix.empty() || prefix == "xmlns" || prefix == "xml" || prefix == "dc" ||
        prefix == "upnp" || prefix == "dlna")
      return;
    if (std::find(declared.begin(), declared.end(), prefix) != declared.end()) return;
    // Each prefix is listed once, since declaring it twice on the root would repeat an attribute,
    // which is not well-formed.
    if (std::find(unbound.begin(), unbound.end(), prefix) == unbound.end())
      unbound.push_back(prefix);
  };
  use(prefixOf(element.name));
  for (const auto& [name, value] : element.attributes) use(prefixOf(name));
  for (const XmlElement& child : element.children) collectUnboundPrefixes(child, declared, unbound);
  declared.resize(outerDeclarations);
}

void addNonEmpty(std::vector<std::string>& list, std::string text) {
  if (!text.empty()) list.push_back(std::move(text));
}

}  // namespace

UPnPObject::UPnPObject(const XmlElement& object, const XmlElement* document) {
  if (const std::string* id = object.attribute("id")) ID_ = *id;
  // The parser has resolved every entity once; the texts are taken as they are. A second
  // replacement would change what a correctly written server sends: a title whose own words are
  // "Tom &amp; Jerry" or "a &lt;b&gt; c" (sent escaped once) would read "Tom & Jerry" and
  // "a <b> c", a plainly wrong title, to mend servers that escape twice.
  for (const XmlElement& child : object.children) {
    const std::string& name = child.name;
    // Single-valued members keep the last element of their name, while the list members gather
    // each one in document order.
    if (name == "upnp:class") {
      aClass_ = child.text();
      objectType_ = objectTypeFromClass(aClass_);
    } else if (name == "dc:title") {
      title_ = child.text();
    } else if (name == "dc:creator") {
      creator_ = child.text();
    } else if (name == "upnp:genre") {
      addNonEmpty(genres_, child.text());
    } else if (name == "upnp:album") {
      addNonEmpty(albums_, child.text());
    } else if (name == "upnp:artist") {
      addNonEmpty(artists_, child.text());
    } else if (name == "upnp:playlist") {
      addNonEmpty(playlists_, child.text());
    } else if (name == "upnp:albumArtist") {
      addNonEmpty(albumArtists_, child.text());
    } else if (name == "upnp:albumArtURI") {
      albumArtURIs_.emplace_back(child);
    } else if (name == "upnp:originalTrackNumber") {
      // Text without a leading number gives 0, the same as a missing element.
      originalTrackNumber_ = XmlText::integerValue(child.text());
    } else if (name == "res") {
      resourceURIs_.emplace_back(child);
    } else if (name == "upnp:icon") {
      iconURI_ = child.text();
    }
  }
  const std::string element = metadataFromElement(object);
  metadata_.reserve(kDocumentStart.size() + element.size() + kDocumentEnd.size());
  metadata_ += kDocumentStart;
  if (document) {
    // These views point into the names held by object, so they are valid only while it is
    // unchanged.
    std::vector<std::string_view> declared, unbound;
    collectUnboundPrefixes(object, declared, unbound);
    for (const std::string_view prefix : unbound) {
      const std::string declaration = "xmlns:" + std::string(prefix);
      // A prefix the root does not declare either is skipped and stays undeclared in the result.
      if (const std::string* uri = document->attribute(declaration)) {
        // Position size() - 1 is just before the root tag's '>', so "...dlna/\">" becomes
        // "...dlna/\" xmlns:x=\"uri\">". This works only until the element is appended below.
        metadata_.insert(metadata_.size() - 1, " " + declaration + "=\"" +
                                                   XmlText::escapedAttribute(*uri) + "\"");
      }
    }
  }
  metadata_ += element;
  metadata_ += kDocumentEnd;
}

std::string UPnPObject::metadataFromElement(const XmlElement& element) {
  std::string out;
  appendElement(element, out);
  return out;
}

// The exact container classes must be tested before the general prefix, which would match them
// too. Subclasses of those three fall through: "object.container.album.musicAlbum.x" gives
// Container, whereas "object.item.audioItem.musicTrack.x" is still a MusicTrack and
// "object.item.audioItem.x" an OtherItem.
UPnPObjectType UPnPObject::objectTypeFromClass(std::string_view aClass) {
  if (aClass == "object.container.album.musicAlbum") return UPnPObjectType::MusicAlbum;
  if (aClass == "object.container.person.musicArtist") return UPnPObjectType::MusicArtist;
  if (aClass == "object.container.genre.musicGenre") return UPnPObjectType::MusicGenre;
  if (aClass.starts_with("object.container")) return UPnPObjectType::Container;
  if (aClass.starts_with("object.item.audioItem.musicTrack")) return UPnPObjectType::MusicTrack;
  if (aClass == "object.item.audioItem") return UPnPObjectType::AudioItem;
  if (aClass.starts_with("object.item")) return UPnPObjectType::OtherItem;
  return UPnPObjectType::Unknown;
}
