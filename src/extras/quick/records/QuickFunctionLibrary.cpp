/*
 * Converts between library objects and the short texts that quick functions store for them.
 * quickLocationValue makes the text from an object's record, and objectForValue reads it back;
 * both choose the format by view type, so a format changed in one must change in the other.
 * Numbers are looked up through the shared data managers, while a directory is checked on disk.
 * Found records are wrapped in a DocumentItem, and null stands for anything malformed or missing.
 * Callers reach the lookups through current(), which prefers an installed library over the
 * built-in one.
 */
#include "extras/quick/records/QuickFunctionLibrary.h"

#include <charconv>
#include <filesystem>
#include <vector>

#include "library/db/AlbumArtistItemDataManager.h"
#include "library/db/AlbumItemDataManager.h"
#include "library/db/ComposerItemDataManager.h"
#include "library/db/FormatItemDataManager.h"
#include "library/db/GenreItemDataManager.h"
#include "library/db/PlaylistItemDataManager.h"
#include "library/db/SamplingrateItemDataManager.h"
#include "library/db/SongItemDataManager.h"
#include "library/model/DirectoryItemData.h"
#include "library/model/DocumentItem.h"
#include "platform/Paths.h"
#include "shell/vocabulary/ViewType.h"

namespace {

// Not owned: whoever installs a library must keep it alive until another one, or null, is
// installed. Null selects the built-in one.
QuickFunctionLibrary* installedLibrary = nullptr;

std::shared_ptr<DatabaseObjectRoot> recordOf(const BaseMediaItem& item) {
  // The pointer form of any_cast gives null on another type instead of throwing. It matches only
  // this exact shared_ptr type, so a pointer to a derived record stored as such is not found.
  if (const auto* row = std::any_cast<std::shared_ptr<DatabaseObjectRoot>>(&item.data())) return *row;
  return nullptr;
}

template <class Record>
std::shared_ptr<Record> recordAs(const BaseMediaItem& item) {
  // Null when the item has no record or one of another class, which makes this the type test in
  // quickLocationValue.
  return std::dynamic_pointer_cast<Record>(recordOf(item));
}

// A whole decimal number, nothing else.
std::optional<int64_t> parseQuickNumber(std::string_view text) {
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it cannot use, so "12a" parses as 12 and is refused
  // only by the end test. Numbers too large for int64_t set ec; a leading minus is accepted.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::shared_ptr<BaseMediaItem> wrap(std::shared_ptr<DatabaseObjectRoot> record) {
  // A missing record stays null rather than becoming an item with nothing in it, so callers can
  // test the result.
  if (!record) return nullptr;
  return std::make_shared<DocumentItem>(std::move(record));
}

// A relative path that stays inside Documents: no "..", not absolute.
bool isInsideDocuments(const std::filesystem::path& relative) {
  if (relative.empty() || relative.is_absolute()) return false;
  // Whole components are compared, so "a/../b" is refused while a folder named "a..b" passes.
  for (const auto& part : relative)
    if (part == "..") return false;
  return true;
}

}  // namespace

QuickFunctionLibrary& QuickFunctionLibrary::current() {
  static QuickFunctionLibrary live;
  return installedLibrary ? *installedLibrary : live;
}

void QuickFunctionLibrary::install(QuickFunctionLibrary* library) { installedLibrary = library; }

std::optional<std::string> quickLocationValue(int64_t viewType, const BaseMediaItem& mediaItem) {
  // The view type decides which record class is expected. An item of another class, or a view type
  // not listed, gives nullopt.
  switch (viewType) {
    case ViewTypePlaylist:
      if (auto r = recordAs<PlaylistItemData>(mediaItem)) return std::to_string(r->itemID);
      break;
    case ViewTypeAlbumList:
    case ViewTypeCompilation:
      if (auto r = recordAs<AlbumItemData>(mediaItem)) return std::to_string(r->itemID);
      break;
    case ViewTypeGenre:
      if (auto r = recordAs<GenreItemData>(mediaItem)) return std::to_string(r->itemID);
      break;
    case ViewTypeFormat:
      if (auto r = recordAs<FormatItemData>(mediaItem)) return std::to_string(r->format_type);
      break;
    case ViewTypeArtist:
      if (auto r = recordAs<AlbumArtistItemData>(mediaItem)) return std::to_string(r->itemID);
      break;
    case ViewTypeSampling:
      // This record is found by three numbers together: a rate of 44100, group 2 and 16 bits give
      // "44100,2,16", which objectForValue splits at the commas.
      if (auto r = recordAs<SamplingrateItemData>(mediaItem))
        return std::to_string(r->samplingrate) + "," + std::to_string(r->samplingrate_group) + "," +
               std::to_string(r->bit);
      break;
    case ViewTypeComposer:
      if (auto r = recordAs<ComposerItemData>(mediaItem)) return std::to_string(r->itemID);
      break;
    case ViewTypeDirectory:
      if (auto r = recordAs<DirectoryItemData>(mediaItem)) return r->relativePath;
      break;
    default: break;
  }
  return std::nullopt;
}

std::shared_ptr<BaseMediaItem> QuickFunctionLibrary::objectForValue(int64_t viewType, const std::string& value) {
  if (value.empty()) return nullptr;
  if (viewType == ViewTypeSampling) {
    std::vector<std::string_view> parts;
    std::string_view rest(value);
    // For "44100,2,16" the loop takes "44100" and "2", and the rest, "16", is added after it. A
    // trailing comma leaves an empty last part, which parseQuickNumber refuses.
    for (size_t comma; (comma = rest.find(',')) != std::string_view::npos; rest.remove_prefix(comma + 1))
      parts.push_back(rest.substr(0, comma));
    parts.push_back(rest);
    if (parts.size() != 3) return nullptr;
    const auto rate = parseQuickNumber(parts[0]), group = parseQuickNumber(parts[1]), bits = parseQuickNumber(parts[2]);
    if (!rate || !group || !bits) return nullptr;
    return wrap(SamplingrateItemDataManager::sharedManager().selectSamplingrateDataWithSamplingrate(*rate, *group, *bits));
  }
  if (viewType == ViewTypeDirectory) {
    // The leading "/" has to go first, since joining an absolute path to the Documents folder
    // would discard that folder. "/Rock/Live" becomes "Rock/Live"; "/" alone becomes empty and is
    // refused below.
    const std::filesystem::path relative = std::filesystem::path(value).relative_path();
    if (!isInsideDocuments(relative)) return nullptr;
    std::error_code ec;
    // With the error code given, a failed check does not throw; it counts as a folder that is not
    // there.
    if (!std::filesystem::exists(platform::Paths::documents() / relative, ec)) return nullptr;
    // The record gets the stored text as it was, with any leading slash, not the stripped path.
    return wrap(std::make_shared<DirectoryItemData>(value));
  }
  // The remaining view types store a single number: the format type for ViewTypeFormat, the
  // record's itemID for the others.
  const std::optional<int64_t> id = parseQuickNumber(value);
  if (!id) return nullptr;
  switch (viewType) {
    case ViewTypePlaylist: return wrap(PlaylistItemDataManager::sharedManager().selectIncludesListDataPlaylistDataWithID(*id));
    case ViewTypeAlbumList:
    case ViewTypeCompilation: return wrap(AlbumItemDataManager::sharedManager().selectAlbumDataWithID(*id));
    case ViewTypeGenre: return wrap(GenreItemDataManager::sharedManager().selectGenreDataWithID(*id));
    case ViewTypeFormat: return wrap(FormatItemDataManager::sharedManager().selectFormatDataWithFormatType(*id));
    case ViewTypeArtist: return wrap(AlbumArtistItemDataManager::sharedManager().selectArtistDataWithID(*id));
    case ViewTypeComposer: return wrap(ComposerItemDataManager::sharedManager().selectComposerDataWithID(*id));
    default: return nullptr;
  }
}

std::shared_ptr<BaseMediaItem> QuickFunctionLibrary::songForPath(const std::string& path, bool forPlay) {
  if (path.empty()) return nullptr;
  SongItemDataManager& songs = SongItemDataManager::sharedManager();
  // The two queries differ only in the record they load; either way a path without a song gives
  // null through wrap.
  return wrap(forPlay ? songs.selectSongDataForPlayFromPath(path) : songs.selectSongDataFromPath(path));
}
