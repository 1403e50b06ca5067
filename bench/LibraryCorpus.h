// A generated Music folder for measuring library builds: short, small, valid audio files of
// every format the library imports (FLAC at CD and high resolution, DSF, DSDIFF, WAV, ALAC and
// AAC in MP4, MP3), laid out as a user's collection is (artist/album/"NN title.ext"), each with
// its own invented title, artist, album artist, album, genre and composer.
//
// One prototype file per format is made once (the ffmpeg tool for the PCM and compressed
// formats, the tests' DSD writers for DSF and DSDIFF) with fixed-width placeholder texts in
// its tags; every corpus file is a copy with the placeholders overwritten in place by names of
// the same width, so writing 20,000 files costs little more than copying them. Deterministic:
// file i is the same file in every corpus, so a corpus grows by writing the files it lacks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace librarycorpus {

struct CorpusShape {
  int tracksPerAlbum = 10;
  int albumsPerArtist = 4;
};

class LibraryCorpus {
 public:
  // Makes the prototypes in `workFolder` (created). Throws std::runtime_error when a tool
  // fails or a prototype lacks its placeholders.
  explicit LibraryCorpus(std::filesystem::path workFolder, CorpusShape shape = {});

  // Writes files [from, to) under `root`; answers their total size in bytes.
  uint64_t write(const std::filesystem::path& root, int from, int to) const;
  // Where file i goes, relative to the root.
  std::filesystem::path relativePathOf(int index) const;
  // The file extension ("flac", "dsf" ...) and kind ("FLAC 96/24", "AAC" ...) of file i.
  std::string kindOf(int index) const;
  // How many of the first `files` files each kind has.
  std::map<std::string, int> kindsOf(int files) const;

 private:
  struct Placement {
    size_t offset;
    int field;
  };
  struct Prototype {
    std::string kind;
    std::string extension;
    std::vector<uint8_t> bytes;
    std::vector<Placement> placements;
  };
  const Prototype& prototypeOf(int index) const;
  std::vector<std::string> fieldsOf(int index) const;

  std::filesystem::path workFolder_;
  CorpusShape shape_;
  std::vector<Prototype> prototypes_;
};

}  // namespace librarycorpus
