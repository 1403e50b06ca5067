// What the five category lists (genre, format, sampling rate, composer, compilation) do
// differently, as one table of members: which query loads the groups, which library sources
// have groups to show, how the rows look, and the filter, title and repeat/shuffle row a tap
// hands to the next screen. Plain rules over items and filters, without widgets.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>

#include "shell/vocabulary/ViewType.h"

class BaseMediaItem;
class BaseMediaQuery;
class BaseMediaQueryFilter;

namespace screens {

enum class CategoryKind { Genre, Format, SamplingRate, Composer, Compilation };

struct CategoryMember {
  CategoryKind kind;
  ViewType viewType;
  bool sectioned;        // section headers and index
  bool albumRows;        // album rows (artwork, counts and time) in place of title and info
};

const CategoryMember& categoryMember(CategoryKind kind);
// The member a screen type names; none for any other type.
const CategoryMember* categoryMemberOfViewType(int64_t viewType);

// Whether the source has groups of this kind: no streaming service has any, and the Music
// folder keeps no format or sampling-rate groups.
bool categoryHasContent(CategoryKind kind, int64_t deviceType);
// Loads the groups of `filter` into `query`.
bool loadCategory(CategoryKind kind, BaseMediaQuery& query, const BaseMediaQueryFilter& filter);

// What a tapped group opens: the screen's filter (none: empty) with the group's items and grouping.
std::shared_ptr<BaseMediaQueryFilter> categoryFilter(CategoryKind kind, const BaseMediaQueryFilter* screenFilter,
                                                     const BaseMediaItem& group);
QString categoryNextTitle(CategoryKind kind, const BaseMediaItem& group);
// The repeat/shuffle row of the next screen: only outside the pickers, never for an album.
bool categoryShowsShuffleRow(CategoryKind kind, int64_t vcMode);

// The row's title and icon ("" for none).
QString categoryRowTitle(CategoryKind kind, const BaseMediaItem& group);
QString categoryRowIcon(CategoryKind kind, const BaseMediaItem& group);
// "n songs" in the current language.
QString songUnitText(uint64_t songs);
// "n albums, m songs" in the current language.
QString albumSongText(uint64_t albums, uint64_t songs);

}  // namespace screens
