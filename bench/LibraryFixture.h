// A generated imported-file library of realistic shape for measuring the library lists:
// album artists with several albums each, songs with featured artists, a common set of
// genres, composers on about half of the songs, Latin, kana, kanji and digit-initial names,
// and a share of high-resolution albums. Deterministic for a given seed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace libraryfixture {

struct LibraryShape {
  int songs = 100000;
  int albumArtists = 4000;
  int extraArtists = 3000;   // featured and guest artists beyond the album artists
  int composers = 1500;
  int songsPerAlbumMin = 6;
  int songsPerAlbumMax = 18;
  uint32_t seed = 20261212;
};

struct GeneratedLibrary {
  int64_t songs = 0;
  int64_t albums = 0;
  int64_t albumArtists = 0;
  int64_t artists = 0;
  int64_t genres = 0;
  int64_t composers = 0;
};

// Writes the library into the database at `databasePath`, which must already carry the
// library schema (a copy of the template), in one transaction. Throws std::runtime_error with
// SQLite's message when a statement fails.
GeneratedLibrary generateLibrary(const std::filesystem::path& databasePath,
                                 const LibraryShape& shape = {});

// The display initial the library stores for a name (first character, hiragana, upper case,
// half-width), as the table managers compute it.
std::string initialOf(const std::string& name);

}  // namespace libraryfixture
