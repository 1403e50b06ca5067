// The DIDL-Lite description of a media item for network renderers: one music-track item
// with its title, artist, album artist, album, genre, track number, album art and resource.
// Every inserted value is escaped for XML (URIs too: a file named "Tom & Jerry.flac" must
// not break the document), so a renderer's parser always accepts the text.
#include <random>

#include "library/model/BaseMediaItem.h"
#include "playback/didl/UPnPAlbumArtURI.h"

namespace {

// Appends the code point as UTF-8.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

// Decodes one code point at `i`, advancing it; U+FFFD for a malformed or overlong sequence,
// a surrogate or a value past U+10FFFF (one byte consumed then).
char32_t nextCodePoint(std::string_view s, size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  size_t length = 0;
  char32_t c = 0;
  char32_t minimum = 0;
  if ((b0 & 0xE0) == 0xC0) {
    length = 2, c = b0 & 0x1F, minimum = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, c = b0 & 0x0F, minimum = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, c = b0 & 0x07, minimum = 0x10000;
  } else {
    ++i;
    return 0xFFFD;
  }
  if (i + length > s.size()) {
    ++i;
    return 0xFFFD;
  }
  for (size_t k = 1; k < length; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    c = (c << 6) | (b & 0x3F);
  }
  if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += length;
  return c;
}

// Characters an XML 1.0 document may hold at all (even as references).
bool isXmlChar(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

uint32_t randomItemNumber() {
  thread_local std::mt19937 generator{std::random_device{}()};
  return generator();
}

}  // namespace

std::string BaseMediaItem::xmlEscapedText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (size_t i = 0; i < text.size();) {
    const char32_t c = nextCodePoint(text, i);
    switch (c) {
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      // A numeric reference: "&copy;" is an HTML entity that XML parsers do not know.
      case 0xA9: out += "&#169;"; break;
      // A parser turns a raw carriage return into a line feed; the reference keeps it.
      case '\r': out += "&#13;"; break;
      default:
        if (isXmlChar(c)) appendUtf8(out, c);
        break;
    }
  }
  return out;
}

std::string_view BaseMediaItem::protocolInfoForAudioFormat(int32_t audioFormat) {
  switch (audioFormat) {
    case 1: return "http-get:*:audio/x-wav:*";
    case 2:
    case 3: return "http-get:*:audio/m4a:DLNA.ORG_PN=AAC_ISO;DLNA.ORG_OP=01";
    case 4: return "http-get:*:audio/mpeg:DLNA.ORG_PN=MP3;DLNA.ORG_OP=01";
    case 5: return "http-get:*:audio/x-flac:*";
    case 6: return "http-get:*:audio/dsd:*";
    default: return {};
  }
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
    const std::string escaped = xmlEscapedText(value.value_or(""));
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
    if (const std::string_view info = protocolInfoForAudioFormat(audioFormat); !info.empty()) {
      out += " protocolInfo=\"";
      out += info;
      out += "\"";
    }
    out += ">" + uri + "</res>";
  }
  out += "</item></DIDL-Lite>";
  return out;
}
