/*
 * Fills an existing library database with invented genres, artists, composers, albums and songs,
 * and counts the rows as it goes. generateLibrary() first inserts the rows that others refer to
 * and keeps their ids, which the album and song rows then store. The random choices all come from
 * one Names object, so the seed and the sequence of draws together decide the content: adding,
 * removing or moving a draw changes what follows it. Db and Insert own the SQLite handles, and the
 * inserts share one transaction that is lost if an exception leaves before the commit.
 */
#include "LibraryFixture.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <random>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "library/db/AudioManagerRoot.h"

namespace libraryfixture {
namespace {

// The position matters, because generateLibrary() takes the lower of two draws for an album's
// genre. With 40 entries the first is chosen for 79 of 1,600 albums on average, the last for 1 of
// 1,600.
constexpr std::array kGenres = {
    "Rock",       "Pop",       "Jazz",        "Classical",  "Electronic", "Hip-Hop",
    "R&B",        "Soul",      "Blues",       "Country",    "Folk",       "Metal",
    "Punk",       "Reggae",    "Latin",       "Ambient",    "Soundtrack", "World",
    "Funk",       "Disco",     "House",       "Techno",     "Trance",     "Indie",
    "Alternative", "Gospel",   "Opera",       "Chamber Music", "J-Pop",   "アニメ",
    "演歌",        "歌謡曲",     "ロック",        "ジャズ",       "クラシック",   "80s",
    "90s Dance",  "New Age",   "Bossa Nova",  "Unknown Genre"};

constexpr std::array kFirst = {"John",  "Mary",   "Akira", "Yuki",  "Carlos", "Anna",  "David",
                               "Sofia", "Kenji",  "Laura", "Peter", "Emma",   "Lucas", "Mia",
                               "Oscar", "Chloe",  "Ivan",  "Nina",  "Hugo",   "Zoe",   "Ben",
                               "Ella",  "Victor", "Iris",  "Quinn", "Wanda",  "Xavier", "Ulla"};
constexpr std::array kLast = {"Smith",  "Tanaka",  "Garcia", "Müller", "Rossi",  "Dubois",
                              "Kowalski", "Nakamura", "Silva", "Jensen", "Novak", "Larsen",
                              "Okafor", "Brown",   "Ivanova", "Kim",    "Lopez",  "Yamamoto",
                              "Evans",  "Schmidt", "Fischer", "Moreau", "Haddad", "Quist"};
constexpr std::array kBandWords = {"Echo",  "Velvet",  "Neon",  "Crystal", "Silent", "Golden",
                                   "Midnight", "Electric", "Paper", "Iron",  "Lunar",  "Wild",
                                   "Glass", "Northern", "Solar", "Hollow", "Static", "Violet"};
constexpr std::array kBandNouns = {"Hearts",  "Riders",  "Machines", "Orchestra", "Trio",
                                   "Quartet", "Collective", "Project", "Brothers", "Sisters",
                                   "Society", "Ensemble", "Kids",    "Dreamers"};
constexpr std::array kKana = {"あ", "い", "う", "え", "お", "か", "き", "く", "け", "こ", "さ",
                              "し", "す", "せ", "そ", "た", "ち", "つ", "て", "と", "な", "に",
                              "は", "ひ", "ふ", "ま", "み", "む", "や", "ゆ", "よ", "ら", "り",
                              "る", "れ", "わ", "ん", "が", "ざ", "だ", "ば", "ぱ"};
constexpr std::array kKatakana = {"ア", "イ", "ウ", "カ", "キ", "サ", "シ", "タ", "ナ", "ハ",
                                  "マ", "ミ", "ヤ", "ラ", "リ", "ワ", "ガ", "ジ", "ヴ", "パ"};
constexpr std::array kKanji = {"山田", "佐藤", "鈴木", "高橋", "渡辺", "伊藤", "中村", "小林",
                               "加藤", "吉田", "森", "松本"};
constexpr std::array kTitleWords = {"Love", "Night", "Rain", "Blue", "Road", "Home", "Fire",
                                    "Dream", "Light", "Heart", "Time", "Ocean", "Dance",
                                    "Story", "River", "Summer", "Winter", "Shadow", "Star"};

class Names {
 public:
  explicit Names(uint32_t seed) : rng_(seed) {}
  // n must be at least 1, as the distribution needs a lower bound no greater than the upper one.
  // The standard leaves its algorithm to the implementation, so the same seed can give other names
  // with another standard library.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  template <class A>
  const char* of(const A& a) {
    return a[pick(static_cast<int>(a.size()))];
  }

  // A person or a band, mostly Latin, some kana, kanji or digit names; unique by a suffix.
  std::string artist(int index) {
    std::string name;
    // The bounds share out the hundred values: 45 for personal names, 30 for Latin band names, 10
    // for katakana followed by hiragana, 7 for hiragana, 5 for kanji and 3 for names that begin
    // with a digit.
    const int kind = pick(100);
    if (kind < 45) name = std::string(of(kFirst)) + " " + of(kLast);
    else if (kind < 65) name = std::string("The ") + of(kBandWords) + " " + of(kBandNouns);
    else if (kind < 75) name = std::string(of(kBandWords)) + " " + of(kBandNouns);
    else if (kind < 85) name = std::string(of(kKatakana)) + of(kKatakana) + of(kKana) + of(kKana);
    else if (kind < 92) name = std::string(of(kKana)) + of(kKana) + of(kKana);
    else if (kind < 97) name = std::string(of(kKanji)) + of(kKanji);
    else name = std::to_string(1 + pick(99)) + " " + of(kBandNouns);
    // The index is the last word, so two different indexes cannot give the same name, whatever
    // words were drawn.
    return name + " " + std::to_string(index);
  }
  std::string title(int index) {
    // Out of 100 titles about 70 are two English words, possibly the same word twice, 20 are
    // hiragana and 10 are the bare index. Albums and songs are numbered separately, so a title is
    // unique only among its own sort.
    const int kind = pick(100);
    if (kind < 70) return std::string(of(kTitleWords)) + " " + of(kTitleWords) + " " + std::to_string(index);
    if (kind < 90) return std::string(of(kKana)) + of(kKana) + of(kKana) + " " + std::to_string(index);
    return std::to_string(index);
  }

 private:
  std::mt19937 rng_;
};

// Owns the connection. Closing it while a transaction is open rolls that transaction back, so an
// exception in generateLibrary() leaves no partial library behind.
struct Db {
  sqlite3* db = nullptr;
  ~Db() { sqlite3_close_v2(db); }
  void exec(const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
      // SQLite allocates the message, so it is copied before being freed, and freed before the
      // throw.
      std::string text = message ? message : "unknown";
      sqlite3_free(message);
      throw std::runtime_error(text);
    }
  }
};

// A prepared INSERT used for many rows: text() and integer() bind values by 1-based position and
// return the object for chaining, then run() inserts the row and answers its id. Bindings survive
// the reset in run(), so a parameter not bound again would repeat the previous row's value.
struct Insert {
  sqlite3_stmt* stmt = nullptr;
  Insert(sqlite3* db, const char* sql) {
    // On failure SQLite leaves stmt null, so nothing needs finalizing although the destructor does
    // not run after a throwing constructor.
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db));
  }
  ~Insert() { sqlite3_finalize(stmt); }
  Insert& text(int i, const std::string& v) {
    // SQLITE_TRANSIENT makes SQLite copy the text during the call, so v may be a temporary.
    sqlite3_bind_text(stmt, i, v.c_str(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Insert& integer(int i, int64_t v) {
    sqlite3_bind_int64(stmt, i, v);
    return *this;
  }
  int64_t run() {
    if (sqlite3_step(stmt) != SQLITE_DONE)
      throw std::runtime_error(sqlite3_errmsg(sqlite3_db_handle(stmt)));
    // Without the reset SQLite would refuse the next bindings. The row id read below belongs to
    // the connection, not the statement, so it has to be taken before another insert runs.
    sqlite3_reset(stmt);
    return sqlite3_last_insert_rowid(sqlite3_db_handle(stmt));
  }
};

}  // namespace

std::string initialOf(const std::string& name) { return AudioManagerRoot::sectionInitialOf(name); }

GeneratedLibrary generateLibrary(const std::filesystem::path& databasePath,
                                 const LibraryShape& shape) {
  // Declared before the statements, so it is destroyed after them and they are finalized before
  // the connection closes. Opening without SQLITE_OPEN_CREATE makes a missing file an error
  // instead of a new database without tables.
  Db db;
  if (sqlite3_open_v2(databasePath.c_str(), &db.db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
    throw std::runtime_error("cannot open " + databasePath.string());
  // A single transaction saves a commit for each row, which would dominate the time for this many
  // inserts.
  db.exec("BEGIN");
  Names names(shape.seed);
  GeneratedLibrary out;

  Insert genre(db.db, "INSERT INTO tblGenre (name, initial_key) VALUES (?, ?)");
  std::vector<int64_t> genreIDs;
  for (const char* g : kGenres) genreIDs.push_back(genre.text(1, g).text(2, initialOf(g)).run());
  out.genres = static_cast<int64_t>(genreIDs.size());

  Insert albumArtist(db.db, "INSERT INTO tblAlbumArtist (name, initial_key) VALUES (?, ?)");
  Insert artist(db.db, "INSERT INTO tblArtist (name, initial_key) VALUES (?, ?)");
  std::vector<int64_t> albumArtistIDs, artistIDs;
  // Every album artist is also an artist (of its own songs).
  for (int i = 0; i < shape.albumArtists; ++i) {
    // The name goes into both tables at the same position, so albumArtistIDs[i] and artistIDs[i]
    // mean one artist. The album loop relies on this when it uses artistSlot for both.
    const std::string name = names.artist(i);
    albumArtistIDs.push_back(albumArtist.text(1, name).text(2, initialOf(name)).run());
    artistIDs.push_back(artist.text(1, name).text(2, initialOf(name)).run());
  }
  for (int i = 0; i < shape.extraArtists; ++i) {
    const std::string name = names.artist(shape.albumArtists + i);
    artistIDs.push_back(artist.text(1, name).text(2, initialOf(name)).run());
  }
  // "Various Artists" holds the compilations.
  const int64_t various = albumArtist.text(1, "Various Artists").text(2, "V").run();
  // Appended last, this entry shifts no other, and artistSlot stays below shape.albumArtists and
  // so never lands on it. It is counted, though: 4,000 album artists give an out.albumArtists of
  // 4,001.
  albumArtistIDs.push_back(various);
  out.albumArtists = static_cast<int64_t>(albumArtistIDs.size());
  out.artists = static_cast<int64_t>(artistIDs.size());

  Insert composer(db.db, "INSERT INTO tblComposer (name, initial_key) VALUES (?, ?)");
  std::vector<int64_t> composerIDs;
  const int64_t unknownComposer = composer.text(1, "Unknown Composer").text(2, "U").run();
  for (int i = 0; i < shape.composers; ++i) {
    // Numbering from 100000 keeps composers' names apart from artists' names while there are no
    // more than 100000 artists; the default shape has 7,000.
    const std::string name = names.artist(100000 + i);
    composerIDs.push_back(composer.text(1, name).text(2, initialOf(name)).run());
  }
  out.composers = static_cast<int64_t>(composerIDs.size()) + 1;

  Insert album(db.db,
               "INSERT INTO tblAlbum (name, initial_key, album_artist_id, samplingrate_group) "
               "VALUES (?, ?, ?, ?)");
  Insert song(db.db,
              "INSERT INTO tblSong (storage_type, path, format_type, filesize, file_modified, "
              "date_added, date_modified, date_last_scanned, title, title_initial_key, album_id, "
              "track_no, artist_id, composer_id, compilation_id, genre_id, duration, year, bit, "
              "samplingrate, samplingrate_group, lyrics, favorite) VALUES (1, ?, ?, ?, ?, ?, ?, "
              "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, '', ?)");
  int songIndex = 0;
  int albumIndex = 0;
  // With any songs to make, albumArtists, extraArtists and composers must each be at least 1,
  // since each is handed to pick() as its range.
  while (songIndex < shape.songs) {
    const bool compilation = names.pick(100) < 5;
    const size_t artistSlot = static_cast<size_t>(names.pick(shape.albumArtists));
    const int64_t albumArtistID = compilation ? various : albumArtistIDs[artistSlot];
    const int64_t albumGenre = genreIDs[static_cast<size_t>(
        std::min(names.pick(static_cast<int>(genreIDs.size())), names.pick(static_cast<int>(genreIDs.size()))))];
    const bool hiRes = names.pick(100) < 20;
    const int64_t bit = hiRes ? (names.pick(2) ? 24 : 32) : 16;
    const int64_t rate = hiRes ? std::array<int64_t, 4>{96000, 192000, 88200, 2822400}[names.pick(4)]
                               : (names.pick(4) ? 44100 : 48000);
    // The group holds the bit depth in the top byte above the rate, with 1 in place of the depth
    // when the rate is 2822400. For 24 bits at 96000 it is 0x1800000000017700. Albums that are not
    // high resolution get 0.
    const int64_t group = hiRes ? ((rate == 2822400 ? int64_t{1} : bit) << 56) + rate : 0;
    const std::string albumName = names.title(albumIndex++);
    const int64_t albumID = album.text(1, albumName).text(2, initialOf(albumName))
                                .integer(3, albumArtistID).integer(4, group).run();
    ++out.albums;
    // Both ends are included: 6 and 18 give 6 + pick(13), which is 6 to 18. The maximum must not
    // be below the minimum.
    const int tracks = shape.songsPerAlbumMin +
                       names.pick(shape.songsPerAlbumMax - shape.songsPerAlbumMin + 1);
    // Settled once per album, so its songs all have the same composer or all have the unknown one.
    const int64_t albumComposer = names.pick(2) ? composerIDs[static_cast<size_t>(names.pick(shape.composers))]
                                                : unknownComposer;
    // The second condition cuts the last album short, so the song total is exactly shape.songs.
    for (int t = 1; t <= tracks && songIndex < shape.songs; ++t, ++songIndex) {
      const std::string title = names.title(songIndex);
      // On a compilation each song draws its own artist from the whole list. On other albums it is
      // the album's artist, except for about one song in ten, which goes to an extra artist; those
      // start at position shape.albumArtists in artistIDs.
      int64_t artistID = compilation ? artistIDs[static_cast<size_t>(names.pick(static_cast<int>(artistIDs.size())))]
                                     : artistIDs[artistSlot];
      if (!compilation && names.pick(10) == 0)  // a featured artist
        artistID = artistIDs[static_cast<size_t>(shape.albumArtists + names.pick(shape.extraArtists))];
      const int64_t genreID = names.pick(10) == 0 ? genreIDs[static_cast<size_t>(names.pick(static_cast<int>(genreIDs.size())))]
                                                  : albumGenre;
      // Taken from the song number and not from the clock, so repeated runs agree and later songs
      // have later dates.
      const int64_t now = 1700000000 + songIndex;
      // The numbers count the question marks, not the columns: storage_type and lyrics are
      // literals in the SQL, so parameter 1 is the second column. C++17 evaluates each link of the
      // chain before the next one's arguments, so the draws run from top to bottom. Parameter 20
      // keeps only the low 32 bits of the album's group, which is the rate alone: 96000 for the
      // example above, or 0.
      song.text(1, "/Music/" + std::to_string(albumID) + "/" + std::to_string(t) + " " + title + ".flac")
          .integer(2, 3 + names.pick(4))
          .integer(3, 20000000 + names.pick(80000000))
          .integer(4, now)
          .integer(5, now)
          .integer(6, now)
          .integer(7, now)
          .text(8, title)
          .text(9, initialOf(title))
          .integer(10, albumID)
          .integer(11, t)
          .integer(12, artistID)
          .integer(13, albumComposer)
          .integer(14, compilation ? 2 : 1)
          .integer(15, genreID)
          .integer(16, 120 + names.pick(400))
          .text(17, std::to_string(1960 + names.pick(65)))
          .integer(18, bit)
          .integer(19, rate)
          .integer(20, group & 0xFFFFFFFF)
          .integer(21, names.pick(50) == 0 ? 1 : 0)
          .run();
      ++out.songs;
    }
  }
  db.exec("COMMIT");
  return out;
}

}  // namespace libraryfixture
