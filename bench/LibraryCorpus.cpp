/*
 * Builds numbered audio files by copying a few small prototypes and overwriting fixed-width
 * placeholder texts in their tags. The constructor does the slow work: it makes one prototype for
 * each entry of kKinds, with ffmpeg or the DSD writers, and records the byte offset of every
 * placeholder it finds. After that the const methods derive everything from a file's index and the
 * shape: fieldsOf() gives the names, prototypeOf() the format, relativePathOf() the place, and
 * write() joins them. Names and placeholders must share the widths in kWidths, since patching
 * moves no bytes.
 */
#include "LibraryCorpus.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>

#include "library/metadata/TagFixtures.h"

namespace librarycorpus {

namespace {

namespace fs = std::filesystem;
using tagfixtures::Bytes;

// The order is shared by kWidths, kMarks, the constructor's keys array and the vector from
// fieldsOf(), so a new field has to take the same position in each.
enum Field { kTitle, kArtist, kAlbum, kGenre, kComposer, kFieldCount };
// Artist, album and composer spend six of these characters on a number, which leaves an artist 14
// for words. Those three widths must stay above six.
constexpr std::array<size_t, kFieldCount> kWidths = {24, 20, 24, 10, 20};
constexpr std::array<char, kFieldCount> kMarks = {'T', 'A', 'L', 'G', 'C'};
constexpr int kGenres = 12;
constexpr int kComposers = 40;

// "@T@@@@…": no placeholder is found inside another one, nor in audio data by chance.
std::string placeholder(int field) {
  std::string text(kWidths[size_t(field)], '@');
  text[1] = kMarks[size_t(field)];
  return text;
}

// Invented words of two-letter syllables: no real name comes out except by a long chance.
constexpr std::array<const char*, 24> kSyllables = {"ka", "lo", "mi", "re", "su", "ta", "vo", "ne",
                                                    "ri", "sa", "el", "or", "an", "is", "ul", "zu",
                                                    "pe", "da", "go", "fi", "ba", "ve", "to", "ny"};

// At least one syllable is needed, as the first letter is raised by ASCII arithmetic. The plain
// remainder of std::mt19937, whose output the standard fixes, gives the same word with every
// standard library.
std::string word(std::mt19937& random, int syllables) {
  std::string text;
  for (int i = 0; i < syllables; ++i) text += kSyllables[random() % kSyllables.size()];
  text[0] = char(text[0] - 'a' + 'A');
  return text;
}

// Words filling exactly `width` characters; with a number, the last six are " NNNNN".
std::string fixedName(uint32_t seed, size_t width, int number = -1) {
  // A generator of its own makes the name depend on the arguments alone, whatever names were made
  // before.
  std::mt19937 random(seed);
  const size_t textWidth = number >= 0 ? width - 6 : width;
  std::string text;
  while (text.size() < textWidth) {
    if (!text.empty()) text += ' ';
    text += word(random, 2 + int(random() % 3));
  }
  // The last word may run past the width and is cut here. The cut can fall just after a separating
  // space, which then becomes 'o' so that no name ends in a blank.
  text.resize(textWidth);
  if (text.back() == ' ') text.back() = 'o';
  if (number >= 0) {
    char suffix[8];
    // Number 3 gives " 00003". It wraps at 100000 to keep the suffix at six characters, so beyond
    // that only the seeded words tell two names apart.
    std::snprintf(suffix, sizeof suffix, " %05d", number % 100000);
    text += suffix;
  }
  return text;
}

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

Bytes readAll(const fs::path& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) throw std::runtime_error("cannot read " + path.string());
  Bytes bytes;
  uint8_t buffer[65536];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(file);
  return bytes;
}

// An ID3v2.3 tag whose texts are the placeholders, for the DSD files.
Bytes placeholderID3() {
  using namespace tagfixtures;
  // Each text has to end up as an unbroken run of single bytes, because the constructor finds the
  // placeholders by a byte search.
  auto text = [](const char* id, int field) { return id3Frame(3, id, textData(0, bytes(placeholder(field)))); };
  return id3Tag(3, text("TIT2", kTitle) + text("TPE1", kArtist) + text("TPE2", kArtist) + text("TALB", kAlbum) +
                       text("TCON", kGenre) + text("TCOM", kComposer) +
                       id3Frame(3, "TYER", textData(0, bytes("2021"))));
}

// How a collection leans: mostly FLAC, then the lossy formats, some DSD and WAV. One kind per
// album, as rips and downloads come.
struct Kind {
  const char* name;
  const char* extension;
  int weight;  // albums in every 20
};
// The weights add up to 20, the modulus in prototypeOf(). The constructor fills prototypes_ in
// this order, so a position here is also an index there.
constexpr Kind kKinds[] = {
    {"FLAC", "flac", 5}, {"FLAC 96/24", "flac", 2}, {"MP3", "mp3", 4}, {"AAC", "m4a", 3},
    {"ALAC", "m4a", 2},  {"WAV", "wav", 1},         {"DSF", "dsf", 2}, {"DSDIFF", "dff", 1},
};

}  // namespace

LibraryCorpus::LibraryCorpus(fs::path workFolder, CorpusShape shape)
    : workFolder_(std::move(workFolder)), shape_(shape) {
  fs::create_directories(workFolder_);
  std::string tags;
  const char* keys[] = {"title", "artist", "album", "genre", "composer"};
  for (int field = 0; field < kFieldCount; ++field)
    tags += std::string(" -metadata ") + keys[field] + "='" + placeholder(field) + "'";
  tags += " -metadata album_artist='" + placeholder(kArtist) + "' -metadata date=2021";
  auto tone = [](int rate, double seconds) {
    return "-f lavfi -i 'sine=frequency=440:sample_rate=" + std::to_string(rate) +
           ":duration=" + std::to_string(seconds) + "' -ac 2";
  };
  const std::map<std::string, std::string> encodings = {
      {"FLAC", tone(44100, 1) + " -c:a flac"},
      {"FLAC 96/24", tone(96000, 1) + " -c:a flac -sample_fmt s32 -bits_per_raw_sample 24"},
      {"MP3", tone(44100, 1) + " -c:a libmp3lame -b:a 96k"},
      {"AAC", tone(44100, 1) + " -c:a aac -b:a 96k"},
      {"ALAC", tone(44100, 1) + " -c:a alac -sample_fmt s16p"},
      {"WAV", tone(44100, 0.25) + " -c:a pcm_s16le"},
  };
  constexpr uint32_t kDsdRate = 2822400;
  // One-bit samples fill each 4096-byte block with 4096 * 8 of them, so this is 131072 samples,
  // about 46 ms at kDsdRate.
  constexpr uint64_t kDsdSamples = 4 * 4096 * 8;  // four DSF blocks per channel
  for (const Kind& kind : kKinds) {
    Prototype prototype{kind.name, kind.extension, {}, {}};
    // The number keeps apart kinds with the same extension, such as AAC and ALAC, which are both
    // m4a.
    const fs::path file =
        workFolder_ / ("prototype-" + std::to_string(prototypes_.size()) + "." + kind.extension);
    // A kind listed in encodings goes through ffmpeg, DSF is matched by name, and anything else is
    // made as DSDIFF. A new ffmpeg format therefore needs an entry in encodings as well as in
    // kKinds.
    if (const auto encoding = encodings.find(kind.name); encoding != encodings.end()) {
      run("ffmpeg -nostdin -v error -y " + encoding->second + tags + " '" + file.string() + "'");
      prototype.bytes = readAll(file);
    } else if (prototype.kind == "DSF") {
      prototype.bytes = tagfixtures::dsfFile(kDsdRate, 2, kDsdSamples, placeholderID3());
    } else {
      tagfixtures::DsdiffTexts texts{true, true, placeholder(kArtist), placeholder(kTitle)};
      prototype.bytes = tagfixtures::dsdiffFile(kDsdRate, 2, kDsdSamples, texts, placeholderID3());
    }
    for (int field = 0; field < kFieldCount; ++field) {
      const std::string mark = placeholder(field);
      // One text can stand in several places, as the artist does for artist and album artist, so
      // the search goes on behind each hit until the end of the file.
      for (auto at = prototype.bytes.begin();
           (at = std::search(at, prototype.bytes.end(), mark.begin(), mark.end())) != prototype.bytes.end();
           at += ptrdiff_t(mark.size()))
        prototype.placements.push_back({size_t(at - prototype.bytes.begin()), field});
    }
    // Genre and composer may be absent from a prototype: without a placement, write() has nothing
    // to patch for them.
    for (int field : {kTitle, kArtist, kAlbum})
      if (std::none_of(prototype.placements.begin(), prototype.placements.end(),
                       [field](const Placement& p) { return p.field == field; }))
        throw std::runtime_error(std::string("the ") + kind.name + " prototype lacks a placeholder");
    prototypes_.push_back(std::move(prototype));
  }
}

const LibraryCorpus::Prototype& LibraryCorpus::prototypeOf(int index) const {
  // The album number picks the format, so all tracks of an album share it. With ten tracks per
  // album, file 123 is in album 12: taking off 5, 2 and 4 leaves 1, which is below 3, so it is
  // AAC.
  int slot = (index / shape_.tracksPerAlbum) % 20;
  for (size_t kind = 0; kind < std::size(kKinds); ++kind) {
    if (slot < kKinds[kind].weight) return prototypes_[kind];
    slot -= kKinds[kind].weight;
  }
  return prototypes_.front();
}

std::vector<std::string> LibraryCorpus::fieldsOf(int index) const {
  // With the default shape, file 123 has album 12, artist 3, genre 3 and composer 12. An artist's
  // albums share one genre, and an album has one composer.
  const int album = index / shape_.tracksPerAlbum;
  const int artist = album / shape_.albumsPerArtist;
  std::vector<std::string> fields(kFieldCount);
  // The leading digit of the seed gives each field its own range, so title 3 and artist 3 do not
  // start from the same random sequence.
  fields[kTitle] = fixedName(0x10000000u + uint32_t(index), kWidths[kTitle]);
  fields[kArtist] = fixedName(0x20000000u + uint32_t(artist), kWidths[kArtist], artist);
  fields[kAlbum] = fixedName(0x30000000u + uint32_t(album), kWidths[kAlbum], album);
  fields[kGenre] = fixedName(0x40000000u + uint32_t(artist % kGenres), kWidths[kGenre]);
  fields[kComposer] = fixedName(0x50000000u + uint32_t(album % kComposers), kWidths[kComposer], album % kComposers);
  return fields;
}

fs::path LibraryCorpus::relativePathOf(int index) const {
  const std::vector<std::string> fields = fieldsOf(index);
  char track[16];
  // Two digits keep tracks 1 to 99 in order when sorted by name. File 123 starts with "04 " in the
  // default shape.
  std::snprintf(track, sizeof track, "%02d ", index % shape_.tracksPerAlbum + 1);
  return fs::path(fields[kArtist]) / fields[kAlbum] / (track + fields[kTitle] + "." + prototypeOf(index).extension);
}

std::string LibraryCorpus::kindOf(int index) const { return prototypeOf(index).kind; }

std::map<std::string, int> LibraryCorpus::kindsOf(int files) const {
  std::map<std::string, int> kinds;
  for (int i = 0; i < files; ++i) ++kinds[kindOf(i)];
  return kinds;
}

uint64_t LibraryCorpus::write(const fs::path& root, int from, int to) const {
  uint64_t total = 0;
  Bytes bytes;
  for (int index = from; index < to; ++index) {
    const Prototype& prototype = prototypeOf(index);
    const std::vector<std::string> fields = fieldsOf(index);
    bytes = prototype.bytes;
    // Each name is exactly as long as its placeholder, so the lengths stored in the tags stay
    // right and no neighbouring byte is touched.
    for (const Placement& p : prototype.placements)
      std::memcpy(bytes.data() + p.offset, fields[size_t(p.field)].data(), kWidths[size_t(p.field)]);
    const fs::path path = root / relativePathOf(index);
    fs::create_directories(path.parent_path());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot write " + path.string());
    // A short count is treated as a failure and not continued.
    const bool written = ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    // close() stands first so that the descriptor is released even when the write failed.
    if (::close(fd) != 0 || !written) throw std::runtime_error("cannot write " + path.string());
    total += bytes.size();
  }
  return total;
}

}  // namespace librarycorpus
