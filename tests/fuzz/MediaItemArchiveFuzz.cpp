// A media item read from a keyed archive (the play queue's last-played file, which may be
// damaged or tampered with): any bytes give an item or none, never a crash. A decoded item
// archives again to an archive that decodes to the same values, and its DIDL-Lite description,
// with its own texts as URIs, is a well-formed document whose texts read back as written
// (anything else aborts, so the fuzzer reports it).
#include <algorithm>
#include <cstdint>
#include <optional>
#include <cstdlib>
#include <string>

#include "library/model/BaseMediaItem.h"
#include "didl/UPnPAlbumArtURI.h"
#include "didl/UPnPObject.h"
#include "didl/XmlParser.h"
#include "platform/Url.h"
#include "platform/Utf8.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

// The texts a renderer sees, compared in their escaped form (which drops what XML cannot hold).
bool sameText(const std::string& written, const std::string& read) {
  return BaseMediaItem::xmlEscapedText(written) == BaseMediaItem::xmlEscapedText(read);
}

// What the archive layer keeps of a text: property-list strings end at a NUL character.
std::optional<std::string> kept(std::optional<std::string> text) {
  if (text) text->resize(std::min(text->size(), text->find('\0')));
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto item = BaseMediaItem::unarchivedItem({data, size});
  if (!item) return 0;

  if (const auto again = item->archivedData()) {
    const auto decoded = BaseMediaItem::unarchivedItem(*again);
    require(decoded != nullptr);
    require(std::string(decoded->archiveClassName()) == item->archiveClassName());
    require(kept(decoded->title()) == kept(item->title()));
    require(kept(decoded->artist()) == kept(item->artist()));
    // An Apple Music URL is made from whatever dictionary the archive held, and the archive
    // layer does not keep dictionary keys that are not UTF-8 as they were; other URLs must
    // come back as they went.
    // Other URLs come back as they went, except that a path that is not UTF-8 comes back
    // repaired (malformed parts as U+FFFD), and from then on stays as it is.
    if (item->assetURL().scheme() != "applemusic") {
      if (platform::isValidUTF8(platform::percentDecode(item->assetURL().string()))) {
        require(decoded->assetURL() == item->assetURL());
      } else if (const auto third = decoded->archivedData()) {
        const auto thirdItem = BaseMediaItem::unarchivedItem(*third);
        require(thirdItem != nullptr && thirdItem->assetURL() == decoded->assetURL());
      }
    }
    require(decoded->songCount() == item->songCount());
  }

  const std::string title = item->title().value_or("");
  const UPnPAlbumArtURI art(item->albumTitle().value_or(""), 3);
  const std::string resource = item->artist().value_or("");
  const auto didl = item->metaDataForDLNAWithAlbumArtURI(&art, resource, item->audioFormat());
  require(didl.has_value());
  const auto root = XmlParser::parserWithData(*didl);
  require(root.has_value() && !root->children.empty());
  const UPnPObject object(root->children.front());
  require(sameText(title, object.title()));
  if (!BaseMediaItem::xmlEscapedText(resource).empty()) {
    require(object.resourceURIs().size() == 1 && sameText(resource, object.resourceURIs().front().URI()));
  }
  return 0;
}
