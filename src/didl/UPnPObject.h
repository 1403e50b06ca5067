// One ContentDirectory object (container or item) of a DIDL-Lite document as a media server
// describes it: identity, class, the Dublin Core and UPnP texts the player shows, its album
// art and resources, and the object's own element written back as a DIDL-Lite document,
// which a renderer is handed to describe the item it plays.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "didl/UPnPAlbumArtURI.h"
#include "didl/UPnPResource.h"

struct XmlElement;

enum class UPnPObjectType : int {
  Unknown = 0,
  Container = 1,
  MusicAlbum = 2,
  MusicArtist = 3,
  MusicGenre = 4,
  OtherItem = 5,
  MusicTrack = 6,
  AudioItem = 7,
};

class UPnPObject {
 public:
  // From a "container" or "item" element of a parsed DIDL-Lite document. Given the document's
  // root element, the written document also declares those of the root's namespace prefixes
  // that the object uses beyond dc, upnp and dlna (a server's extension elements), so that it
  // stays well-formed for a renderer that reads namespaces.
  explicit UPnPObject(const XmlElement& object, const XmlElement* document = nullptr);

  const std::string& ID() const { return ID_; }
  const std::string& aClass() const { return aClass_; }
  UPnPObjectType objectType() const { return objectType_; }
  const std::string& title() const { return title_; }
  const std::string& creator() const { return creator_; }
  const std::vector<std::string>& artists() const { return artists_; }
  const std::vector<std::string>& albumArtists() const { return albumArtists_; }
  const std::vector<std::string>& genres() const { return genres_; }
  const std::vector<std::string>& albums() const { return albums_; }
  const std::vector<std::string>& playlists() const { return playlists_; }
  const std::vector<UPnPAlbumArtURI>& albumArtURIs() const { return albumArtURIs_; }
  const std::vector<UPnPResource>& resourceURIs() const { return resourceURIs_; }
  const std::string& iconURI() const { return iconURI_; }
  int64_t originalTrackNumber() const { return originalTrackNumber_; }
  // The object's element as a whole DIDL-Lite document (root element with the DIDL-Lite, dc,
  // upnp and dlna namespaces, no XML declaration, no added whitespace).
  const std::string& metadata() const { return metadata_; }

  // The element and its subtree as XML text, every attribute value and text escaped; an
  // element with child elements is written with its children (its own character data then is
  // the indentation between them and is left out). Empty for an element without a name.
  static std::string metadataFromElement(const XmlElement& element);
  static UPnPObjectType objectTypeFromClass(std::string_view aClass);

 private:
  std::string ID_;
  std::string aClass_;
  UPnPObjectType objectType_ = UPnPObjectType::Unknown;
  std::string title_;
  std::string creator_;
  std::vector<std::string> artists_;
  std::vector<std::string> albumArtists_;
  std::vector<std::string> genres_;
  std::vector<std::string> albums_;
  std::vector<std::string> playlists_;
  std::vector<UPnPAlbumArtURI> albumArtURIs_;
  std::vector<UPnPResource> resourceURIs_;
  std::string iconURI_;
  int64_t originalTrackNumber_ = 0;
  std::string metadata_;
};
