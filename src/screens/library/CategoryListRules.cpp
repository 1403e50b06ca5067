/*
 * Decides how the five category lists differ, mostly by a switch on the kind and partly from one
 * constant table. A list screen finds its member, asks whether the source has groups at all, loads
 * them through the query and gets row texts and icons from here. When a group is tapped, the same
 * kind and item give the next screen its filter, title and shuffle row. Nothing is kept between
 * calls, so the functions can be called in any order.
 */
#include "screens/library/CategoryListRules.h"

#include <array>

#include "library/db/QueryItem.h"
#include "library/model/BaseMediaItem.h"
#include "library/model/BaseMediaQuery.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "shell/vocabulary/ShellTypes.h"
#include "ui/stores/Strings.h"

namespace screens {

namespace {

// The entries stand in the order of CategoryKind, because categoryMember() uses the kind as an
// index. A kind added or moved in the enum needs the same change here, or a list would get another
// list's view type and row style.
constexpr std::array<CategoryMember, 5> kMembers{{
    {CategoryKind::Genre, ViewTypeGenre, true, false},
    {CategoryKind::Format, ViewTypeFormat, false, false},
    {CategoryKind::SamplingRate, ViewTypeSampling, false, false},
    {CategoryKind::Composer, ViewTypeComposer, true, false},
    {CategoryKind::Compilation, ViewTypeCompilation, true, true},
}};

QString qs(const std::optional<std::string>& text) { return QString::fromStdString(text.value_or("")); }

// Trimming serves only the test: a name of three spaces becomes the text for the key, while "
// Jazz" comes back with its space kept.
QString orUnknown(QString name, const char* unknownKey) {
  return name.trimmed().isEmpty() ? ui::Strings::ids(unknownKey) : name;
}

// A group without an id is filtered by id 0 instead of leaving the item out, since a filter
// without it would not be narrowed to the group.
void addId(BaseMediaQueryFilter& filter, QueryItemType type, std::optional<int64_t> id) {
  filter.addQueryItem(QueryItem::queryItemWithType(type, platform::Value(id.value_or(0))));
}

}  // namespace

const CategoryMember& categoryMember(CategoryKind kind) { return kMembers[size_t(kind)]; }

// Searches by view type instead of indexing, so a number that belongs to no category ends in
// nullptr, which callers have to check.
const CategoryMember* categoryMemberOfViewType(int64_t viewType) {
  for (const auto& member : kMembers)
    if (member.viewType == viewType) return &member;
  return nullptr;
}

// The streaming types 5 and 6 are ruled out first, for every kind. Of the rest only type 0 is
// special: Genre with 0 gives true, Format with 0 gives false, Format with 1 gives true.
bool categoryHasContent(CategoryKind kind, int64_t deviceType) {
  if (deviceType == 5 || deviceType == 6) return false;
  if (kind == CategoryKind::Format || kind == CategoryKind::SamplingRate) return deviceType != 0;
  return true;
}

bool loadCategory(CategoryKind kind, BaseMediaQuery& query, const BaseMediaQueryFilter& filter) {
  switch (kind) {
    case CategoryKind::Genre: return query.loadGenresWithFilter(filter);
    case CategoryKind::Format: return query.loadFormatsWithFilter(filter);
    case CategoryKind::SamplingRate: return query.loadSamplingratesWithFilter(filter);
    case CategoryKind::Composer: return query.loadComposersWithFilter(filter);
    case CategoryKind::Compilation: return query.loadCompilationWithFilter(filter);
  }
  // Reached only by a value outside the enum, and reported like a load that failed.
  return false;
}

std::shared_ptr<BaseMediaQueryFilter> categoryFilter(CategoryKind kind, const BaseMediaQueryFilter* screenFilter,
                                                     const BaseMediaItem& group) {
  // Works on a filter made here, so the narrowing below does not touch the one the list screen
  // goes on using.
  auto filter = screenFilter ? BaseMediaQueryFilter::filterWithFilter(*screenFilter) : BaseMediaQueryFilter::filter();
  switch (kind) {
    case CategoryKind::Genre:
      addId(*filter, QueryItemTypeGenreID, group.genreID());
      filter->setGroupingType(QueryItemTypeGroupingAlbumArtist);
      break;
    case CategoryKind::Format:
      addId(*filter, QueryItemTypeFormat, group.formatID());
      // Format id and hi-res flag go in together, so the next screen is narrowed by both, matching
      // the flag that chose the row's icon.
      filter->addQueryItem(QueryItem::queryItemWithType(QueryItemTypeHighResolution, group.isHighReso()));
      break;
    case CategoryKind::SamplingRate:
      addId(*filter, QueryItemTypeSamplingrateGroup, group.samplingrateID());
      // The rate group alone names every song that is not hi-res, whatever its depth.
      if (group.isHighReso()) addId(*filter, QueryItemTypeBitCount, group.bitCountID());
      break;
    case CategoryKind::Composer:
      addId(*filter, QueryItemTypeComposerID, group.composerID());
      filter->setGroupingType(QueryItemTypeGroupingAlbum);
      break;
    case CategoryKind::Compilation:
      addId(*filter, QueryItemTypeAlbumID, group.albumID());
      filter->addQueryItem(QueryItem::queryItemWithType(QueryItemTypeCompilation, true));
      filter->setGroupingType(QueryItemTypeGroupingTrackOrder);
      break;
  }
  return filter;
}

QString categoryNextTitle(CategoryKind kind, const BaseMediaItem& group) {
  switch (kind) {
    case CategoryKind::Genre: return orUnknown(qs(group.genre()), "IDS_UNKNOWN_GENRE");
    case CategoryKind::Format:
    case CategoryKind::SamplingRate: return qs(group.title());
    case CategoryKind::Composer: return orUnknown(qs(group.composer()), "IDS_UNKNOWN_COMPOSER");
    case CategoryKind::Compilation: return qs(group.albumTitle());
  }
  return {};
}

// The kind is tested before the mode, so a compilation has no such row even in normal mode.
bool categoryShowsShuffleRow(CategoryKind kind, int64_t vcMode) {
  if (kind == CategoryKind::Compilation) return false;
  return vcMode != VCModeAddSong && vcMode != VCModeAlarmSong && vcMode != VCModeQuickLocation;
}

QString categoryRowTitle(CategoryKind kind, const BaseMediaItem& group) {
  switch (kind) {
    // The Music folder leaves an untagged group's name empty; a blank row would name nothing.
    case CategoryKind::Genre: return orUnknown(qs(group.genre()), "IDS_UNKNOWN_GENRE");
    case CategoryKind::Composer: return orUnknown(qs(group.composer()), "IDS_UNKNOWN_COMPOSER");
    case CategoryKind::Compilation: return qs(group.albumTitle());
    default: return qs(group.title());
  }
}

// An empty string tells the row to draw no icon; only the two sound quality lists have one.
QString categoryRowIcon(CategoryKind kind, const BaseMediaItem& group) {
  if (kind != CategoryKind::Format && kind != CategoryKind::SamplingRate) return {};
  return group.isHighReso() ? QStringLiteral("sound_highreso") : QStringLiteral("sound_low");
}

QString songUnitText(uint64_t songs) { return ui::Strings::pluralIds("IDS_LBL_SONG_UNIT", {songs}); }

QString albumSongText(uint64_t albums, uint64_t songs) {
  return ui::Strings::pluralIds("IDS_LBL_ALBUM_SONG", {albums, songs});
}

}  // namespace screens
