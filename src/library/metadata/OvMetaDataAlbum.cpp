#include "library/metadata/OvMetaDataAlbum.h"

#include "platform/LocalizedString.h"
#include "platform/Paths.h"

namespace {

bool hasText(const std::optional<std::string>& text) { return text && !text->empty(); }

bool isBlank(std::string_view text) {
  return text.find_first_not_of(" \t\n\r\v\f") == std::string_view::npos;
}

// The last component of a path ("b" of "a/b/"), empty when there is none.
std::string lastComponent(std::string_view path) {
  const size_t end = path.find_last_not_of('/');
  if (end == std::string_view::npos) return {};
  path = path.substr(0, end + 1);
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The folder part of a path ("a" of "a/b"), empty for a bare name.
std::string_view parentOf(std::string_view path) {
  const size_t end = path.find_last_not_of('/');
  if (end == std::string_view::npos) return {};
  const size_t slash = path.substr(0, end + 1).rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

}  // namespace

std::unique_ptr<OvMetaDataAlbum> OvMetaDataAlbum::initWithContentsOfURL(const platform::Url& url, bool readPicture) {
  std::unique_ptr<OvMetaDataAlbum> metaData(new OvMetaDataAlbum(url));
  if (!metaData->readContents(readPicture)) return nullptr;
  return metaData;
}

std::string OvMetaDataAlbum::visibleTitle() const {
  if (hasText(title())) return *title();
  std::string name = pathURL().lastPathComponent();
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot != 0) name.resize(dot);
  return name;
}

std::string OvMetaDataAlbum::visibleAlbum() const {
  if (hasText(album())) return *album();
  std::string documents = platform::Url::fileUrl(platform::Paths::documents()).string();
  if (documents.empty() || documents.back() != '/') documents += '/';
  const std::string& absolute = pathURL().string();
  std::string folder;
  if (absolute.compare(0, documents.size(), documents) == 0) {
    // Inside Documents: the folder below it, none for a file at its top.
    folder = platform::percentDecode(lastComponent(parentOf(std::string_view(absolute).substr(documents.size()))));
  } else {
    // Elsewhere (a storage accessory, the Music folder): the parent folder of the URL's path,
    // none at the top of the storage.
    const std::string path = pathURL().path();
    folder = lastComponent(parentOf(path));
  }
  if (!folder.empty() && folder != "/") return folder;
  return platform::localizedString("IDS_UNKNOWN_ALBUM");
}

std::string OvMetaDataAlbum::visibleArtist() const {
  return hasText(artist()) ? *artist() : platform::localizedString("IDS_UNKNOWN_ARTIST");
}

std::string OvMetaDataAlbum::visibleAlbumArtist() const {
  if (hasText(albumArtist())) return *albumArtist();
  if (hasText(artist()) && compilation() != std::optional<std::string>("1")) return *artist();
  return platform::localizedString("IDS_UNKNOWN_ALBUMARTIST");
}

std::string OvMetaDataAlbum::visibleGenre() const {
  return genre() && !isBlank(*genre()) ? *genre() : platform::localizedString("IDS_UNKNOWN_GENRE");
}

std::string OvMetaDataAlbum::visibleComposer() const {
  return composer() && !isBlank(*composer()) ? *composer() : platform::localizedString("IDS_UNKNOWN_COMPOSER");
}

int32_t OvMetaDataAlbum::visibleCompilation() const {
  return hasText(compilation()) && integerValue(*compilation()) == std::optional<int64_t>(1) ? 2 : 1;
}
