/*
 * Turns a command line into one query on an existing library and prints the result as JSON. The
 * arguments become a list kind and a set of query items; the source then decides which database is
 * opened and which query class reads it, and from there both sources share the same base
 * interface. One load fills the query, and the count, sections and rows are then read from it by
 * index. The kind steers the load, the shape of a row and the list name in the output. Wrong
 * arguments end the command before a database is opened.
 */
#include "ListCommand.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "library/model/BaseMediaQueryFilter.h"
#include "library/model/DocumentMediaQuery.h"
#include "library/model/iTunesMediaQuery.h"
#include "library/music/MusicFolderLibrary.h"
#include "platform/Paths.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

void usage() {
  std::fprintf(stderr,
               "usage: library-cli list songs|albums|artists|album-artists|genres|composers|compilations|playlists\n"
               "                        [--home DIR] [--source documents|music [--folder DIR]]\n"
               "                        [--filter TYPE=VALUE ...]\n"
               "  --source music lists the Music-folder index (library-cli index-music); --folder\n"
               "        names the folder it indexed when that is not the user's Music folder.\n"
               "  TYPE: song, album, artist, album-artist, genre, composer, playlist, format,\n"
               "        samplingrate-group, bit-count (a row id or number); album, artist and\n"
               "        album-artist also take a name part; title (a name part); directory (a\n"
               "        folder relative to Documents); favorite (yes); high-resolution and\n"
               "        compilation (yes|no). A list ignores the filters it does not read.\n");
}

// A new kind needs a name in kKinds, a loader in load() and a row shape in rowOf(); without the
// last two it would fail to load or give null rows.
enum class Kind { Songs, Albums, Artists, AlbumArtists, Genres, Composers, Compilations, Playlists };

struct KindName {
  std::string_view name;
  Kind kind;
};
// Read in both directions: from the argument to the kind, and at the end from the kind back to the
// name printed as "list".
constexpr KindName kKinds[] = {
    {"songs", Kind::Songs},         {"albums", Kind::Albums},
    {"artists", Kind::Artists},     {"album-artists", Kind::AlbumArtists},
    {"genres", Kind::Genres},       {"composers", Kind::Composers},
    {"compilations", Kind::Compilations}, {"playlists", Kind::Playlists},
};

// How a filter's value is read: a row id or number, a number or else a name part, text, a
// yes/no flag, or a flag that only "yes" makes sense for.
enum class ValueKind { Integer, IntegerOrText, Text, Bool, Yes };

struct FilterType {
  std::string_view name;
  ValueKind valueKind;
  QueryItemType type;                // for an integer, a flag or text
  // Defaults to the entry's own type, so the entries without a name-part form can leave it out. It
  // is read for IntegerOrText alone.
  QueryItemType textType = type;     // for a name part where a number is the id
};
// The first entry with a matching name decides, so names must be unique. The value kind must fit
// what the query type expects, as it picks whether a number, a text or a flag is stored in the
// item.
constexpr FilterType kFilterTypes[] = {
    {"song", ValueKind::Integer, QueryItemTypeSongID},
    {"album", ValueKind::IntegerOrText, QueryItemTypeAlbumID, QueryItemTypeAlbumLike},
    {"artist", ValueKind::IntegerOrText, QueryItemTypeArtistID, QueryItemTypeArtistLike},
    {"album-artist", ValueKind::IntegerOrText, QueryItemTypeAlbumArtistID, QueryItemTypeAlbumArtistLike},
    {"genre", ValueKind::Integer, QueryItemTypeGenreID},
    {"composer", ValueKind::Integer, QueryItemTypeComposerID},
    {"playlist", ValueKind::Integer, QueryItemTypePlaylistID},
    {"format", ValueKind::Integer, QueryItemTypeFormat},
    {"samplingrate-group", ValueKind::Integer, QueryItemTypeSamplingrateGroup},
    {"bit-count", ValueKind::Integer, QueryItemTypeBitCount},
    {"title", ValueKind::Text, QueryItemTypeTitleLike},
    {"directory", ValueKind::Text, QueryItemTypeDirectory},
    {"favorite", ValueKind::Yes, QueryItemTypeFavorite},
    {"high-resolution", ValueKind::Bool, QueryItemTypeHighResolution},
    {"compilation", ValueKind::Bool, QueryItemTypeCompilation},
};

// The whole text must be one number that fits 64 bits: "12" and "-3" are read, while "12a", "+5",
// " 5" and the empty text give nothing.
std::optional<int64_t> integerOf(std::string_view text) {
  int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || at != end) return std::nullopt;
  return value;
}

// The words are compared exactly, so "Yes" is no flag. Nothing is returned for an unknown word,
// which lets the caller tell it from a plain "no".
std::optional<bool> flagOf(std::string_view text) {
  if (text == "yes" || text == "true" || text == "1") return true;
  if (text == "no" || text == "false" || text == "0") return false;
  return std::nullopt;
}

// The query item of one TYPE=VALUE argument; an error text when the argument is wrong.
std::variant<std::shared_ptr<QueryItem>, std::string> queryItemOf(std::string_view argument) {
  // The split is at the first equals sign, so "title=a=b" looks for the title part "a=b".
  const size_t equals = argument.find('=');
  if (equals == std::string_view::npos) return "a filter is TYPE=VALUE: " + std::string(argument);
  const std::string_view name = argument.substr(0, equals), value = argument.substr(equals + 1);
  for (const FilterType& type : kFilterTypes) {
    if (type.name != name) continue;
    switch (type.valueKind) {
      case ValueKind::Integer:
        if (const auto number = integerOf(value)) return QueryItem::queryItemWithType(type.type, *number);
        return std::string(name) + " takes a row id or number: " + std::string(value);
      case ValueKind::IntegerOrText:
        if (value.empty()) return std::string(name) + " takes a row id or a name part";
        // A number wins over a name part: "album=1989" asks for the album with row id 1989, while
        // "album=1989 live" searches the names.
        if (const auto number = integerOf(value)) return QueryItem::queryItemWithType(type.type, *number);
        return QueryItem::queryItemWithType(type.textType, std::string(value));
      case ValueKind::Text:
        if (value.empty()) return std::string(name) + " takes a text";
        // A folder is named as the song rows name their files: from the Documents folder,
        // beginning with "/".
        if (type.type == QueryItemTypeDirectory && value.front() != '/')
          return QueryItem::queryItemWithType(type.type, "/" + std::string(value));
        // A directory that already begins with "/" arrives here unchanged; "Jazz" has become
        // "/Jazz" above.
        return QueryItem::queryItemWithType(type.type, std::string(value));
      case ValueKind::Bool:
        if (const auto flag = flagOf(value)) return QueryItem::queryItemWithType(type.type, *flag);
        return std::string(name) + " takes yes or no: " + std::string(value);
      case ValueKind::Yes:
        // An empty optional does not equal true, so "no" and an unreadable word both end in the
        // error below.
        if (flagOf(value) == true) return QueryItem::queryItemWithType(type.type, true);
        return std::string(name) + " takes yes: " + std::string(value);
    }
  }
  // Every case above returns, so this is reached only when no entry has the name.
  return "unknown filter type: " + std::string(name);
}

// A missing value becomes an explicit null, so each row of a list has the same keys whatever its
// tags hold.
json text(const BaseMediaItem::Text& value) { return value ? json(*value) : json(nullptr); }
json number(const BaseMediaItem::Number& value) { return value ? json(*value) : json(nullptr); }

// Builds the JSON row for one index of a loaded query. An index without an item gives null instead
// of being left out, so the position of a row stays the index of its item.
json rowOf(Kind kind, BaseMediaQuery& query, uint64_t index) {
  const std::shared_ptr<BaseMediaItem> item = query.mediaItemAtIndex(index);
  if (!item) return nullptr;
  const uint64_t songs = query.mediaItemInnerCountAtIndex(index);
  switch (kind) {
    case Kind::Songs:
      // A braced list whose elements are all pairs beginning with a string becomes a JSON object,
      // here in the order written. An address that is not valid is given as null.
      return {{"id", number(item->songID())},
              {"title", text(item->title())},
              {"artist", text(item->artist())},
              {"artistID", number(item->artistID())},
              {"albumArtist", text(item->albumArtist())},
              {"album", text(item->albumTitle())},
              {"albumID", number(item->albumID())},
              {"genre", text(item->genre())},
              {"genreID", number(item->genreID())},
              {"trackNumber", item->albumTrackNumber()},
              {"duration", item->playbackDuration()},
              {"format", text(item->format())},
              {"samplingRate", item->samplingRate()},
              {"bitCount", item->bitCount()},
              {"favorite", item->favorite() != 0},
              {"fileSize", item->fileSize()},
              {"url", item->assetURL().isValid() ? json(item->assetURL().string()) : json(nullptr)}};
    // Compilations are listed as albums and so share the album row, including its album id.
    case Kind::Albums:
    case Kind::Compilations:
      return {{"id", number(item->albumID())},
              {"title", text(item->albumTitle())},
              {"albumArtist", text(item->albumArtist())},
              {"albumArtistID", number(item->albumArtistID())},
              {"songCount", songs},
              {"highResolution", item->isHighReso()}};
    case Kind::Artists:
      return {{"id", number(item->artistID())}, {"name", text(item->artist())}, {"songCount", songs}};
    case Kind::AlbumArtists:
      return {{"id", number(item->albumArtistID())}, {"name", text(item->albumArtist())}, {"songCount", songs}};
    case Kind::Genres:
      return {{"id", number(item->genreID())}, {"name", text(item->genre())}, {"songCount", songs}};
    case Kind::Composers:
      return {{"id", number(item->composerID())}, {"name", text(item->composer())}, {"songCount", songs}};
    case Kind::Playlists:
      return {{"id", number(item->playlistID())}, {"name", text(item->playlistTitle())}, {"songCount", songs}};
  }
  // Only a value outside the enumeration gets here; the switch covers every named kind.
  return nullptr;
}

// Runs the loader that belongs to the kind and passes on its result. The query has to be loaded
// here before rowOf() or any count is asked of it.
bool load(Kind kind, BaseMediaQuery& query, BaseMediaQueryFilter& filter) {
  switch (kind) {
    case Kind::Songs: return query.loadSongsWithFilter(filter);
    case Kind::Albums: return query.loadAlbumsWithFilter(filter);
    // Both artist kinds use one loader. What separates them is the grouping item that
    // listCommand() puts at the head of the filter.
    case Kind::Artists:
    case Kind::AlbumArtists: return query.loadArtistsWithFilter(filter);
    case Kind::Genres: return query.loadGenresWithFilter(filter);
    case Kind::Composers: return query.loadComposersWithFilter(filter);
    case Kind::Compilations: return query.loadCompilationWithFilter(filter);
    case Kind::Playlists: return query.loadPlaylistsWithFilter(filter);
  }
  return false;
}

}  // namespace

// Options and the list name may come in any order, since the options are tried first and what
// remains is taken as the name. An unknown option is therefore looked up as a list name, is not
// found and ends in the usage text.
int listCommand(int argc, char** argv) {
  std::optional<Kind> kind;
  std::optional<std::string> home;
  std::optional<std::string> source;
  std::optional<std::string> folder;
  BaseMediaQueryFilter filter;
  json filters = json::array();
  for (int i = 2; i < argc; ++i) {
    const std::string_view argument = argv[i];
    // A repeated --home replaces the earlier one, whereas a second --source or --folder fails its
    // test and ends as a usage error.
    if (argument == "--home" && i + 1 < argc && argv[i + 1][0] != '\0') {
      home = argv[++i];
    } else if (argument == "--source" && i + 1 < argc && !source &&
               (std::string_view(argv[i + 1]) == "documents" || std::string_view(argv[i + 1]) == "music")) {
      source = argv[++i];
    } else if (argument == "--folder" && i + 1 < argc && argv[i + 1][0] != '\0' && !folder) {
      folder = argv[++i];
    } else if (argument == "--filter" && i + 1 < argc) {
      auto item = queryItemOf(argv[++i]);
      if (const auto* error = std::get_if<std::string>(&item)) {
        std::fprintf(stderr, "library-cli: %s\n", error->c_str());
        usage();
        return 2;
      }
      auto& queryItem = std::get<std::shared_ptr<QueryItem>>(item);
      // Repeats are judged by the query type, not by the name typed: "album=3" with "album=4" is
      // refused, but "album=3" with "album=Blue" gives an id item and a name item, and both are
      // kept.
      if (filter.queryItemOfQueryType(queryItem->type())) {
        std::fprintf(stderr, "library-cli: a filter type given twice: %s\n", argv[i]);
        return 2;
      }
      filter.addQueryItem(queryItem);
      // The index already stands on the value, so this keeps the filter as typed for the output,
      // for example "directory=Jazz" without the added slash.
      filters.push_back(argv[i]);
    } else if (!kind) {
      for (const KindName& name : kKinds)
        if (name.name == argument) kind = name.kind;
      if (!kind) {
        usage();
        return 2;
      }
    } else {
      usage();
      return 2;
    }
  }
  // An unset source does not equal "music" either, so --folder is refused unless --source music is
  // given with it.
  if (!kind || (folder && source != "music")) {
    usage();
    return 2;
  }
  const bool music = source == "music";
  // The list reads the artist table only when asked for track artists: a grouping placed
  // before every other item decides the table.
  if (kind == Kind::Artists || kind == Kind::AlbumArtists) {
    // The grouping goes into a fresh filter first and the user's items follow in their old order;
    // adding it to the existing filter would place it after them.
    BaseMediaQueryFilter grouped;
    grouped.setGroupingType(kind == Kind::Artists ? QueryItemTypeGroupingArtist : QueryItemTypeGroupingAlbumArtist);
    for (const auto& item : filter.queryArray()) grouped.addQueryItem(item);
    filter = grouped;
  }

  // The home must be set before either branch below asks for its folders.
  if (home && ::setenv("ORVALO_HOME", home->c_str(), 1) != 0) {
    std::fprintf(stderr, "library-cli: cannot use %s as home\n", home->c_str());
    return 1;
  }
  // Listing never makes a library: without a database there is nothing to list.
  std::unique_ptr<MusicFolderLibrary> musicLibrary;
  // The query is built on a reference to one of these two owners. Locals are destroyed in reverse
  // order, so the query must stay declared after them to go first.
  std::unique_ptr<DatabaseManager> database;
  std::unique_ptr<BaseMediaQuery> query;
  if (music) {
    MusicFolderLibraryConfig config = MusicFolderLibraryConfig::userMusicFolder();
    if (folder) config.musicFolder = fs::absolute(*folder).lexically_normal();
    const fs::path databaseFile = config.databaseFolder / DatabaseManager::kUserDatabaseName;
    std::error_code error;
    // The file is tested before the library object is made, because index-music relies on that
    // same constructor to create a missing database.
    if (config.databaseFolder.empty() || !fs::is_regular_file(databaseFile, error)) {
      std::fprintf(stderr, "library-cli: no Music-folder index at %s (run library-cli index-music)\n",
                   databaseFile.c_str());
      return 1;
    }
    musicLibrary = std::make_unique<MusicFolderLibrary>(config);
    query = std::make_unique<iTunesMediaQuery>(*musicLibrary);
  } else {
    const fs::path documents = platform::Paths::documents();
  const fs::path databaseFile = documents / DatabaseManager::kUserDatabaseName;
  std::error_code error;
  // Opening the manager with a template could create the file, so this test has to come first here
  // too.
  if (!fs::is_regular_file(databaseFile, error)) {
    std::fprintf(stderr, "library-cli: no library at %s (run library-cli build)\n", databaseFile.c_str());
    return 1;
  }
    database = std::make_unique<DatabaseManager>(documents, DatabaseManager::templatePath());
    query = std::make_unique<DocumentMediaQuery>(*database);
  }
  // An empty list is not a failure here: a load that succeeds without items goes on and prints a
  // count of 0.
  if (!load(*kind, *query, filter)) {
    std::fprintf(stderr, "library-cli: the list could not be loaded\n");
    return 1;
  }

  json out;
  for (const KindName& name : kKinds)
    if (name.kind == *kind) out["list"] = name.name;
  if (music) out["source"] = "music";
  out["filters"] = filters;
  out["count"] = query->mediaItemCount();
  json sections = json::array();
  for (uint64_t i = 0; i < query->mediaQuerySectionCount(); ++i) {
    const auto section = query->mediaQuerySectionAtIndex(i);
    // A section that cannot be had is left out, so this array may be shorter than the section
    // count, unlike the rows.
    if (!section) continue;
    sections.push_back({{"title", section->title()},
                        {"location", section->range().location},
                        {"length", section->range().length}});
  }
  out["sections"] = sections;
  json rows = json::array();
  // One row is added per item, nulls included, so the length of "rows" agrees with "count".
  for (uint64_t i = 0; i < query->mediaItemCount(); ++i) rows.push_back(rowOf(*kind, *query, i));
  out["rows"] = rows;
  // Names come from tags: text that is not UTF-8 is replaced rather than thrown on.
  std::cout << out.dump(2, ' ', false, json::error_handler_t::replace) << '\n';
  // A write error the stream has noticed by now turns into status 1, so a cut output is not
  // reported as success.
  return std::cout.good() ? 0 : 1;
}
