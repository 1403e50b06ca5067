/*
 * Turns a storage directory entry and its optional tags into the values a media item shows. Text
 * getters for songs prefer a non-empty tag and fall back to something cut from the URL or to a
 * localised label, while numeric getters answer 0 when the entry or the metadata is absent.
 * Nothing derived is kept, so fallbacks are worked out again on each call. Artwork goes its own
 * way: it opens the file anew instead of using the stored metadata.
 */
#include "library/model/StorageItem.h"

#include "library/util/OVUtility.h"
#include "library/util/OVUtilityString.h"
#include "platform/LocalizedString.h"
#include "storage/facade/OvFileManager.h"

namespace {

bool hasText(const std::optional<std::string>& text) { return text && !text->empty(); }

// The name of the folder holding a storage file; empty in the storage's root folder.
std::string folderNameOfFile(const platform::Url& url) {
  OvFileManager& files = OvFileManager::defaultManager();
  const platform::Url root = files.URLForUserDirectory(files.storageTypeForURL(url));
  std::string path = url.path();
  if (root.isValid() && !root.string().empty()) OVUtility::replaceAll(path, root.string(), "");
  // Delete the last component, then take the last component of the rest.
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // With "/Music/Live/a.flac" the parent is "/Music/Live" and the result "Live". "/a.flac" gives
  // "/", which albumTitle() treats as no folder. A parent without a slash is returned whole,
  // because npos + 1 wraps to 0.
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  std::string parent = path.substr(0, slash == 0 ? 1 : slash);
  if (parent == "/") return "/";
  return parent.substr(parent.rfind('/') + 1);
}

}  // namespace

StorageItem::StorageItem(OvFileInfo fileInfo, std::shared_ptr<const OvMetaData> metadata)
    : BaseMediaItem(std::any()), fileInfo_(std::move(fileInfo)), metadata_(std::move(metadata)) {
  // Reads the member, not the parameter: `fileInfo` has already been moved from here.
  if (fileInfo_->isDirectory) directoryName_ = fileInfo_->url.lastPathComponent();
}

bool StorageItem::isDirectory() const { return fileInfo_ && fileInfo_->isDirectory; }

platform::Url StorageItem::assetURL() const { return fileInfo_ ? fileInfo_->url : platform::Url(); }

BaseMediaItem::Text StorageItem::title() const {
  if (isDirectory()) return directoryName_;
  if (metadata_ && hasText(metadata_->title())) return metadata_->title();
  if (!fileInfo_) return std::nullopt;
  std::string_view name = fileInfo_->url.string();
  // The last component of the URL text, without its extension, then decoded.
  while (name.size() > 1 && name.back() == '/') name.remove_suffix(1);
  if (const size_t slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  // Only the last dot cuts, and not a leading one: "My%20Song.v2.flac" becomes "My Song.v2" and
  // ".hidden" stays whole. Decoding comes last, so an encoded slash or dot inside the name cannot
  // split it.
  if (const size_t dot = name.rfind('.'); dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  return platform::percentDecode(name);
}

BaseMediaItem::Text StorageItem::artist() const {
  if (metadata_ && hasText(metadata_->artist())) return metadata_->artist();
  return platform::localizedString("IDS_UNKNOWN_ARTIST");
}

BaseMediaItem::Text StorageItem::albumTitle() const {
  if (metadata_ && hasText(metadata_->album())) return metadata_->album();
  if (fileInfo_) {
    // The URL's path is decoded already; decoding it again would turn a literal "%41" into "A".
    const std::string folder = folderNameOfFile(fileInfo_->url);
    if (!folder.empty() && folder != "/") return folder;
  }
  return platform::localizedString("IDS_UNKNOWN_ALBUM");
}

double StorageItem::playbackDuration() const {
  return metadata_ ? double(metadata_->durationMilliSeconds()) / 1000.0 : 0;
}

uint32_t StorageItem::samplingRate() const { return metadata_ ? metadata_->samplingRate() : 0; }

int32_t StorageItem::audioFormat() const { return metadata_ ? metadata_->audioFormat() : 0; }

int32_t StorageItem::bitCount() const {
  if (!metadata_) return 0;
  // isHighReso() judges by this value, so a format outside the list counts as 0 bits there.
  switch (audioFormat()) {
    case 0: case 1: case 2: case 5: case 6: return metadata_->bitCount();
    case 3: case 4: return 16;  // AAC and MP3 decode to 16 bits
    default: return 0;
  }
}

bool StorageItem::isHighReso() const { return OVUtility::isHighResoWithSamplingRate(samplingRate(), bitCount()); }

BaseMediaItem::Text StorageItem::lyrics() const { return metadata_ ? metadata_->lyrics() : std::nullopt; }

uint64_t StorageItem::fileSize() const { return fileInfo_ ? fileInfo_->fileSize : 0; }

std::optional<platform::Image> StorageItem::artworkImageWithSize(double width, double height) const {
  const platform::Url url = assetURL();
  if (!url.isValid()) return std::nullopt;
  const auto metadata = OvMetaData::initWithContentsOfURL(url, true);
  if (!metadata || !metadata->coverArt()) return std::nullopt;
  // `cover` refers into the local `metadata`, so its pixels are copied into an image of their own
  // before resizing.
  const platform::Image& cover = *metadata->coverArt();
  const auto pixels = cover.pixels();
  return resizeArtworkImage(platform::Image::fromPixels(cover.width(), cover.height(), {pixels.begin(), pixels.end()}),
                            width, height);
}
