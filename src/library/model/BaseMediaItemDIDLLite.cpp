// The DIDL-Lite description of a media item for network renderers: one music-track item
// with its title, artist, album artist, album, genre, track number, album art and resource.
// Every inserted value is escaped for XML (URIs too: a file named "Tom & Jerry.flac" must
// not break the document), so a renderer's parser always accepts the text.
#include <array>
#include <random>

#include "library/model/BaseMediaItem.h"
#include "platform/MediaTypes.h"
#include "didl/UPnPAlbumArtURI.h"
#include "didl/XmlText.h"

namespace {

// The five texts: "&", the double quote, "<" and ">" as entities. The copyright sign stays the
// character itself: "&copy;" is no XML entity, and a renderer's parser refuses the whole
// document over it.
std::string escapedTagText(std::string_view text) {
  std::string out;
  for (const char c : BaseMediaItem::xmlEscapedText(text)) {
    if (c == '"') {
      out += "&quot;";
    } else {
      out += c;
    }
  }
  return out;
}

uint32_t randomItemNumber() {
  thread_local std::mt19937 generator{std::random_device{}()};
  return generator();
}

std::string protocolInfoFor(const platform::mediatypes::MediaType& type) {
  return "http-get:*:" + std::string(type.mimeType) + ":" + std::string(type.dlnaFeatures);
}

// The resource's own name decides first: the local server sends a file with the type of its
// extension, and a renderer told another type (an AIFF file, whose format code is the one of
// WAV, announced as audio/x-wav) refuses the stream or plays it as the wrong format.
std::string protocolInfoForResource(std::string_view resourceURI, int32_t audioFormat) {
  std::string_view path = resourceURI.substr(0, resourceURI.find_first_of("?#"));
  if (size_t slash = path.rfind('/'); slash != std::string_view::npos) path.remove_prefix(slash + 1);
  if (auto type = platform::mediatypes::forFileName(path); type && type->mimeType.starts_with("audio/")) {
    return protocolInfoFor(*type);
  }
  return std::string(BaseMediaItem::protocolInfoForAudioFormat(audioFormat));
}

}  // namespace

std::string BaseMediaItem::xmlEscapedText(std::string_view text) { return XmlText::escapedText(text); }

std::string_view BaseMediaItem::protocolInfoForAudioFormat(int32_t audioFormat) {
  static const auto kInfos = [] {
    std::array<std::string, 7> infos;
    for (int32_t format = 1; format < static_cast<int32_t>(infos.size()); ++format) {
      if (auto type = platform::mediatypes::forAudioFormat(format)) infos[format] = protocolInfoFor(*type);
    }
    return infos;
  }();
  if (audioFormat < 0 || audioFormat >= static_cast<int32_t>(kInfos.size())) return {};
  return kInfos[audioFormat];
}

std::optional<std::string> BaseMediaItem::metaDataForDLNAWithAlbumArtURI(const UPnPAlbumArtURI* albumArtURI,
                                                                         std::string_view resourceURI,
                                                                         int32_t audioFormat) const {
  std::string out =
      "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
      "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\" "
      "xmlns:dlna=\"urn:schemas-dlna-org:metadata-1-0/\">";
  out += "<item id=\"" + std::to_string(randomItemNumber()) + "d\" parentID=\"0\" restricted=\"0\">";
  out += "<upnp:class>object.item.audioItem.musicTrack</upnp:class>";

  const std::pair<Text, const char*> texts[] = {
      {title(), "dc:title"}, {artist(), "upnp:artist"}, {albumArtist(), "upnp:albumArtist"},
      {albumTitle(), "upnp:album"}, {genre(), "upnp:genre"}};
  for (const auto& [value, element] : texts) {
    const std::string escaped = escapedTagText(value.value_or(""));
    if (escaped.empty()) continue;
    out += std::string("<") + element + ">" + escaped + "</" + element + ">";
  }
  if (const uint64_t track = albumTrackNumber(); track != 0) {
    out += "<upnp:originalTrackNumber>" + std::to_string(track) + "</upnp:originalTrackNumber>";
  }
  if (albumArtURI) {
    const std::string uri = xmlEscapedText(albumArtURI->URI());
    const std::string profile = UPnPAlbumArtURI::stringFromJpegProfileId(albumArtURI->jpegProfileId()).value_or("");
    if (!profile.empty() && !uri.empty()) {
      out += "<upnp:albumArtURI dlna:profileID=\"";
      out += profile;
      out += "\" xmlns:dlna=\"urn:schemas-dlna-org:metadata-1-0/\">" + uri + "</upnp:albumArtURI>";
    }
    if (!uri.empty()) out += "<upnp:icon>" + uri + "</upnp:icon>";
  }
  if (const std::string uri = xmlEscapedText(resourceURI); !uri.empty()) {
    out += "<res";
    if (const std::string info = protocolInfoForResource(resourceURI, audioFormat); !info.empty()) {
      out += " protocolInfo=\"";
      out += info;
      out += "\"";
    }
    out += ">" + uri + "</res>";
  }
  out += "</item></DIDL-Lite>";
  return out;
}
