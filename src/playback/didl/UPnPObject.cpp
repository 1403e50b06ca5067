/*
 * Turns one parsed media-server element into an object with typed fields, and writes the same
 * element back as a document of its own. The constructor walks the direct children once, filling
 * fields by tag name, and then stores the rebuilt text in metadata_. Unknown tags set no field but
 * still appear in that text, so nothing the server sent as an element is lost to it.
 */
#include "playback/didl/UPnPObject.h"

#include "playback/didl/XmlParser.h"
#include "playback/didl/XmlText.h"

namespace {

// The element is cut out of a larger document, so the prefixes it may use have to be declared
// again for the text to parse alone.
constexpr std::string_view kDocumentStart =
    "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\""
    " xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
    " xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\""
    " xmlns:dlna=\"urn:schemas-dlna-org:metadata-1-0/\">";
constexpr std::string_view kDocumentEnd = "</DIDL-Lite>";

void appendElement(const XmlElement& element, std::string& out) {
  // An element without a name is skipped together with everything below it.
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
  // Text is written only for an element without children; beside child elements it is left out.
  if (element.children.empty()) {
    if (element.characters) out += XmlText::escapedText(*element.characters);
  } else {
    for (const XmlElement& child : element.children) appendElement(child, out);
  }
  out += "</";
  out += element.name;
  out += '>';
}

void addNonEmpty(std::vector<std::string>& list, std::string text) {
  if (!text.empty()) list.push_back(std::move(text));
}

}  // namespace

UPnPObject::UPnPObject(const XmlElement& object) {
  if (const std::string* id = object.attribute("id")) ID_ = *id;
  // The parser has resolved every entity once; the texts are taken as they are.
  for (const XmlElement& child : object.children) {
    const std::string& name = child.name;
    // For single fields a repeated tag overwrites, so the last one counts; the list fields collect
    // each non-empty one in document order.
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
  metadata_ += element;
  metadata_ += kDocumentEnd;
}

std::string UPnPObject::metadataFromElement(const XmlElement& element) {
  std::string out;
  appendElement(element, out);
  return out;
}

// Order matters, as the specific classes come before the general prefixes.
// "object.container.album.musicAlbum" is a MusicAlbum, but with a further suffix it fails the
// exact test and becomes a Container. "object.item.audioItem.audioBook" likewise ends as
// OtherItem.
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
