// DIDL-Lite of a media server's Browse answer: the document is parsed into its element tree,
// each object under the root is read into its records, and the object's written document
// must parse again to an object that writes the same document and reads the same again
// (anything else aborts, so the fuzzer reports it).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "didl/OVUtilityUPnP.h"
#include "didl/UPnPObject.h"
#include "didl/XmlParser.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

bool sameArt(const UPnPAlbumArtURI& a, const UPnPAlbumArtURI& b) {
  return a.URI() == b.URI() && a.jpegProfileId() == b.jpegProfileId();
}

bool sameResource(const UPnPResource& a, const UPnPResource& b) {
  return a.URI() == b.URI() && a.resourceSize() == b.resourceSize() &&
         a.duration() == b.duration() && a.bitrate() == b.bitrate() &&
         a.bitsPerSample() == b.bitsPerSample() && a.sampleFrequency() == b.sampleFrequency() &&
         a.protocolInfo() == b.protocolInfo();
}

template <typename T, typename Same>
bool sameList(const std::vector<T>& a, const std::vector<T>& b, Same same) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!same(a[i], b[i])) return false;
  return true;
}

bool sameObject(const UPnPObject& a, const UPnPObject& b) {
  return a.ID() == b.ID() && a.aClass() == b.aClass() && a.objectType() == b.objectType() &&
         a.title() == b.title() && a.creator() == b.creator() && a.artists() == b.artists() &&
         a.albumArtists() == b.albumArtists() && a.genres() == b.genres() &&
         a.albums() == b.albums() && a.playlists() == b.playlists() &&
         sameList(a.albumArtURIs(), b.albumArtURIs(), sameArt) &&
         sameList(a.resourceURIs(), b.resourceURIs(), sameResource) &&
         a.iconURI() == b.iconURI() && a.originalTrackNumber() == b.originalTrackNumber() &&
         a.metadata() == b.metadata();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  platform::Error error;
  const std::optional<XmlElement> root = XmlParser::parserWithData(text, &error);
  require(root.has_value() == error.domain.empty());
  if (!root) return 0;
  for (const XmlElement& child : root->children) {
    const UPnPObject object(child, &*root);
    (void)OVUtility::sizeMaxAlbumArtURI(object.albumArtURIs());
    const std::optional<XmlElement> written = XmlParser::parserWithData(object.metadata());
    require(written.has_value() && written->children.size() == (child.name.empty() ? 0u : 1u));
    if (written->children.empty()) continue;
    const UPnPObject again(written->children[0], &*written);
    require(again.metadata() == object.metadata());
    const std::optional<XmlElement> rewritten = XmlParser::parserWithData(again.metadata());
    require(rewritten.has_value() && rewritten->children.size() == 1);
    require(sameObject(UPnPObject(rewritten->children[0], &*rewritten), again));
  }
  return 0;
}
