// Tag reading speed: files per second read by our own readers (OvFlacMetaData for FLAC, the
// ID3v2 reader for MP3 files' tags, DSDTagReader for DSF) against TagLib's own reading of the
// same files (FLAC::File with its stream properties, MPEG::File's ID3v2 tag), in the same run.
// No pictures are asked for. Each iteration reads every file of a format once, after a first
// pass that warms the page cache; after the runs the program prints files per second and our
// rate over TagLib's (goal: at least 1, and at least 5,000 FLAC files per second). TagLib of
// this Debian release has no DSF reader, so DSF is measured alone.
//
// The corpus (kFiles of each format, each with its own texts, a 4 KiB cover and padding in
// front of real audio frames) is written at start-up into a temporary folder: one short
// stream made by the flac and ffmpeg tools, its metadata written here per file.
#include <benchmark/benchmark.h>
#include <taglib/flacfile.h>
#include <taglib/flacproperties.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/xiphcomment.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "engine/io/OvFileHandle.h"
#include "library/metadata/DSDTagReader.h"
#include "library/metadata/ID3Parser.h"
#include "library/metadata/ID3TagReader.h"
#include "library/metadata/OvFlacMetaData.h"
#include "platform/Url.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The length of each list in Corpus. One benchmark iteration is one pass over such a list, and
// main turns the time of a pass into files per second with this same number, so the two must stay
// equal.
constexpr int kFiles = 2000;
constexpr size_t kCoverBytes = 4096;
// Written into a 24-bit FLAC block length, so it must stay below 16 MiB. The same holds for the
// cover together with its picture header.
constexpr size_t kPaddingBytes = 4096;

// The left side is taken by value and returned, so in a chain of + the temporary result is moved
// along and only the right side is copied.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
Bytes be24(uint32_t v) { return {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
Bytes le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
Bytes le64(uint64_t v) { return le32(uint32_t(v)) + le32(uint32_t(v >> 32)); }
// ID3v2 sizes carry seven bits per byte with the top bit clear, which limits them to 28 bits. 5000
// becomes 0, 0, 39, 8, as 39 * 128 + 8 = 5000.
Bytes synchsafe(uint32_t v) { return {uint8_t(v >> 21 & 127), uint8_t(v >> 14 & 127), uint8_t(v >> 7 & 127), uint8_t(v & 127)}; }

Bytes readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}
void writeBytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}
void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
}

// A fixed byte pattern, not a decodable image, although both tag formats label it image/jpeg.
Bytes cover() {
  Bytes c(kCoverBytes);
  for (size_t i = 0; i < c.size(); ++i) c[i] = uint8_t(i * 37 + 11);
  return c;
}

// Gives the texts of file i by Vorbis comment name. For i = 25 they include Album 2, date 2020,
// track 2/12 and Genre 4. A new entry here also needs a frame id in id3Tag, where at() throws for
// an unknown name, and a higher comment count in corpus().
std::vector<std::pair<std::string, std::string>> textsOf(int i) {
  const std::string n = std::to_string(i);
  return {{"TITLE", "Title of song " + n},     {"ARTIST", "Artist " + std::to_string(i % 97)},
          {"ALBUM", "Album " + std::to_string(i / 12)}, {"ALBUMARTIST", "Album artist " + std::to_string(i % 31)},
          {"DATE", "20" + std::to_string(10 + i % 15)}, {"TRACKNUMBER", std::to_string(i % 12 + 1) + "/12"},
          {"GENRE", "Genre " + std::to_string(i % 7)},  {"COMPOSER", "Composer " + std::to_string(i % 53)}};
}

// Builds a complete ID3v2.3 tag: header, eight text frames, a picture frame and 1024 bytes of
// padding. The MP3 files carry it in front, the DSF files at the end.
Bytes id3Tag(int i) {
  static const std::map<std::string, std::string> ids = {{"TITLE", "TIT2"}, {"ARTIST", "TPE1"}, {"ALBUM", "TALB"},
                                                         {"ALBUMARTIST", "TPE2"}, {"DATE", "TYER"},
                                                         {"TRACKNUMBER", "TRCK"}, {"GENRE", "TCON"},
                                                         {"COMPOSER", "TCOM"}};
  Bytes frames;
  bool wide = false;
  for (const auto& [name, value] : textsOf(i)) {
    Bytes data;
    if (wide) {  // every other frame in UTF-16 with a byte-order mark
      // Encoding byte 1 announces UTF-16, and FF FE marks it little-endian. Adding a zero byte
      // after each character is enough because the texts are plain ASCII.
      data = {1, 0xFF, 0xFE};
      for (char c : value) data.insert(data.end(), {uint8_t(c), 0});
    } else {
      // The braces make one byte of value 0, the Latin-1 encoding mark. Bytes(0) would be empty
      // and the first letter would be taken for the encoding.
      data = Bytes{0} + text(value);
    }
    wide = !wide;
    // In version 2.3 a frame size is a plain big-endian number, unlike the synchsafe size in the
    // tag header. It leaves out the ten bytes of id, size and flags.
    frames = frames + text(ids.at(name)) + be32(uint32_t(data.size())) + Bytes{0, 0} + data;
  }
  // After the encoding byte and the MIME type come its terminator, picture type 3 (front cover)
  // and the terminator of an empty description.
  const Bytes apic = Bytes{0} + text("image/jpeg") + Bytes{0, 3, 0} + cover();
  frames = frames + text("APIC") + be32(uint32_t(apic.size())) + Bytes{0, 0} + apic;
  // The bytes 3, 0, 0 are major version, revision and flags. The size counts frames and padding
  // but not the ten-byte header itself.
  return text("ID3") + Bytes{3, 0, 0} + synchsafe(uint32_t(frames.size() + 1024)) + frames + Bytes(1024, 0);
}

struct Corpus {
  fs::path folder;
  std::vector<fs::path> flac, mp3, dsf;
};

// Built on the first call and kept in a static, so later calls, including the one main makes to
// delete the folder, get the same corpus. The process id in the folder name keeps benches running
// at the same time apart.
const Corpus& corpus() {
  static const Corpus c = [] {
    Corpus k;
    k.folder = fs::temp_directory_path() / ("orvalo-tag-bench-" + std::to_string(::getpid()));
    fs::create_directories(k.folder);
    const std::string f = k.folder.string();
    run("ffmpeg -nostdin -v error -y -f lavfi -i 'sine=f=440:r=44100:d=0.25' -ac 2 -map_metadata -1 -fflags +bitexact -c:a pcm_s16le '" + f + "/s.wav'");
    run("flac -s -f --no-padding -o '" + f + "/base.flac' '" + f + "/s.wav'");
    // The MP3 is encoded without any tag of its own, because id3Tag's bytes are put directly in
    // front of it.
    run("ffmpeg -nostdin -v error -y -i '" + f + "/s.wav' -c:a libmp3lame -b:a 128k -id3v2_version 0 "
        "-write_id3v1 0 -map_metadata -1 '" + f + "/base.mp3'");

    // FLAC: the tool's STREAMINFO and frames, our comments, cover and padding between them.
    const Bytes base = readBytes(k.folder / "base.flac");
    // Skips the four-byte fLaC marker; from here pos stands on a metadata block header.
    size_t pos = 4;
    Bytes streamInfo;
    // Walks the metadata blocks. In a header the top bit marks the last block, the low seven bits
    // give the type and the next three bytes the length. A STREAMINFO block of 34 bytes at 4 moves
    // pos to 42. When the loop ends, pos is at the first audio frame.
    for (bool last = false; !last;) {
      last = base[pos] & 0x80;
      const size_t length = size_t(base[pos + 1]) << 16 | size_t(base[pos + 2]) << 8 | base[pos + 3];
      if ((base[pos] & 0x7F) == 0) streamInfo = Bytes(base.begin() + pos + 4, base.begin() + pos + 4 + length);
      pos += 4 + length;
    }
    const Bytes frames(base.begin() + pos, base.end());
    const Bytes mp3Audio = readBytes(k.folder / "base.mp3");
    // The fields of a FLAC picture block: type 3, MIME length and text, an empty description,
    // width 1, height 1, 24 bits of depth, no palette, then the data length and the data.
    const Bytes picture = be32(3) + be32(10) + text("image/jpeg") + be32(0) + be32(1) + be32(1) + be32(24) + be32(0) +
                          be32(kCoverBytes) + cover();
    for (int i = 0; i < kFiles; ++i) {
      const std::string vendor = "reference libFLAC 1.4.2";
      // Lengths inside a Vorbis comment are little-endian, unlike the rest of FLAC metadata. The 8
      // is the number of entries and must match what textsOf returns.
      Bytes comments = le32(uint32_t(vendor.size())) + text(vendor) + le32(8);
      for (const auto& [name, value] : textsOf(i)) {
        const std::string entry = name + "=" + value;
        comments = comments + le32(uint32_t(entry.size())) + text(entry);
      }
      // Block types 0, 4 and 6 are STREAMINFO, comments and picture. 0x81 is padding (type 1) with
      // the last-block bit set, so a block added after it would not be seen. STREAMINFO can be
      // reused as it is because the audio frames are unchanged.
      const Bytes flac = text("fLaC") + Bytes{0} + be24(uint32_t(streamInfo.size())) + streamInfo + Bytes{4} +
                         be24(uint32_t(comments.size())) + comments + Bytes{6} + be24(uint32_t(picture.size())) +
                         picture + Bytes{0x81} + be24(kPaddingBytes) + Bytes(kPaddingBytes, 0) + frames;
      k.flac.push_back(k.folder / std::string("t").append(std::to_string(i)).append(".flac"));
      writeBytes(k.flac.back(), flac);

      k.mp3.push_back(k.folder / std::string("t").append(std::to_string(i)).append(".mp3"));
      writeBytes(k.mp3.back(), id3Tag(i) + mp3Audio);

      // DSF: stereo, two 4 KiB blocks of silence per channel, the tag at the end.
      const Bytes id3 = id3Tag(i);
      const Bytes sound(2 * 2 * 4096, 0x69);
      // The sound starts after three headers, 28 + 52 + 12 = 92 bytes. With 16384 bytes of sound
      // the tag begins at 16476, and the first chunk stores that as its metadata offset.
      const uint64_t soundEnd = 92 + sound.size();
      // DSF numbers are little-endian, and each chunk size includes the chunk's own header, hence
      // 12 + sound.size(). The sample count is per channel: two blocks of 4096 bytes with 8
      // one-bit samples each, 65536.
      const Bytes dsf = text("DSD ") + le64(28) + le64(soundEnd + id3.size()) + le64(soundEnd) + text("fmt ") +
                        le64(52) + le32(1) + le32(0) + le32(2) + le32(2) + le32(2822400) + le32(1) +
                        le64(2 * 4096 * 8) + le32(4096) + le32(0) + text("data") + le64(12 + sound.size()) + sound + id3;
      k.dsf.push_back(k.folder / std::string("t").append(std::to_string(i)).append(".dsf"));
      writeBytes(k.dsf.back(), dsf);
    }
    return k;
  }();
  return c;
}

// What each reader hands back, summed so that nothing is optimised away.
size_t gSink = 0;

// Asks for the same eight texts and the lyrics as readTagLibFlac, so both sides do comparable
// work. The corpus holds no lyrics, so that field is a lookup that finds nothing. A field added on
// one side belongs on the other too.
bool readOurFlac(const fs::path& path) {
  const auto flac = OvFlacMetaData::create(platform::Url::fileUrl(path), false);
  if (!flac) return false;
  gSink += flac->sampleRate() + flac->duration() + flac->title().size() + flac->artist().size() +
           flac->album().size() + flac->albumArtist().size() + flac->date().size() + flac->trackNumber().size() +
           flac->genre().size() + flac->composer().size() + flac->lyrics().size();
  return true;
}

bool readTagLibFlac(const fs::path& path) {
  TagLib::FLAC::File file(path.c_str(), true, TagLib::AudioProperties::Fast);
  if (!file.isValid() || !file.audioProperties()) return false;
  TagLib::Ogg::XiphComment* xiph = file.xiphComment();
  if (!xiph) return false;
  const auto& fields = xiph->fieldListMap();
  for (const char* name : {"TITLE", "ARTIST", "ALBUM", "ALBUMARTIST", "DATE", "TRACKNUMBER", "GENRE", "COMPOSER",
                           "LYRICS"}) {
    const auto it = fields.find(name);
    // front() needs a non-empty list, so a name that is present without a value is passed over.
    if (it != fields.end() && !it->second.isEmpty()) gSink += it->second.front().to8Bit(true).size();
  }
  gSink += file.audioProperties()->sampleRate() + file.audioProperties()->lengthInMilliseconds();
  return true;
}

// The ID3v2 tag at the start of a file, through the byte streams, into our reader.
bool readOurID3(const fs::path& path) {
  OvFileRef file = OvFileOpen(platform::Url::fileUrl(path), kOvFileModeRead);
  if (!file) return false;
  uint8_t header[10];
  bool ok = false;
  if (OvFileRead(file, sizeof header, header) == sizeof header) {
    // The total includes the ten header bytes already read. The check below keeps the later
    // subtraction from wrapping around when no tag is found.
    const size_t total = ID3TagTotalSize(header, sizeof header);
    if (total > sizeof header) {
      std::vector<uint8_t> tag(total);
      // The parser wants the tag in one piece from its first byte, so the header is copied in
      // front and the second read carries on where the first stopped.
      std::copy(header, header + sizeof header, tag.begin());
      if (OvFileRead(file, total - sizeof header, tag.data() + sizeof header) == total - sizeof header) {
        ID3Parser parser;
        if (parser.parse(tag.data(), tag.size())) {
          gSink += parser.title().size() + parser.artist().size() + parser.album().size() +
                   parser.albumArtist().size() + parser.year().size() + parser.track().size() +
                   parser.genre().size() + parser.composer().size() + parser.lyrics().size();
          ok = true;
        }
      }
    }
  }
  // Failures after the open leave ok false and fall through to here instead of returning, so the
  // handle is closed on each of those paths.
  OvFileClose(file);
  return ok;
}

// The false leaves out the stream properties, which readOurID3 does not read either. The tag
// belongs to file, so it must not be used after this function returns.
bool readTagLibID3(const fs::path& path) {
  TagLib::MPEG::File file(path.c_str(), false);
  TagLib::ID3v2::Tag* tag = file.isValid() ? file.ID3v2Tag() : nullptr;
  if (!tag) return false;
  const auto& frames = tag->frameListMap();
  for (const char* id : {"TIT2", "TPE1", "TALB", "TPE2", "TYER", "TRCK", "TCON", "TCOM", "USLT"}) {
    const auto it = frames.find(id);
    if (it != frames.end() && !it->second.isEmpty()) gSink += it->second.front()->toString().to8Bit(true).size();
  }
  return true;
}

bool readOurDsf(const fs::path& path) {
  const auto dsd = DSDTagReader::create(platform::Url::fileUrl(path), false);
  if (!dsd) return false;
  gSink += dsd->sampleRate() + dsd->duration() + dsd->title().size() + dsd->artist().size() + dsd->album().size() +
           dsd->albumArtist().size() + dsd->year().size() + dsd->track().size() + dsd->genre().size() +
           dsd->composer().size() + dsd->lyrics().size();
  return true;
}

// Shared by all five benchmarks, which differ only in file list and reader. The first pass is
// untimed; one unreadable file ends the benchmark with an error, so a failing reader never gets a
// speed. The timed loop can therefore ignore the results.
void readAll(benchmark::State& state, const std::vector<fs::path>& files, bool (*read)(const fs::path&)) {
  for (const fs::path& f : files) {  // warm the page cache, and check every file reads
    if (!read(f)) {
      state.SkipWithError(("cannot read " + f.string()).c_str());
      return;
    }
  }
  for (auto _ : state) {
    for (const fs::path& f : files) read(f);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(files.size()));
}

// corpus() is evaluated before readAll starts, so building the files never falls into the timed
// loop.
void BM_OurFlac(benchmark::State& s) { readAll(s, corpus().flac, readOurFlac); }
void BM_TagLibFlac(benchmark::State& s) { readAll(s, corpus().flac, readTagLibFlac); }
void BM_OurID3(benchmark::State& s) { readAll(s, corpus().mp3, readOurID3); }
void BM_TagLibID3(benchmark::State& s) { readAll(s, corpus().mp3, readTagLibID3); }
void BM_OurDsf(benchmark::State& s) { readAll(s, corpus().dsf, readOurDsf); }
// UseRealTime adds /real_time to the reported name, which rate() in main looks up, and the
// millisecond unit is what its formula expects. Change them together.
BENCHMARK(BM_OurFlac)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TagLibFlac)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OurID3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TagLibID3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OurDsf)->Unit(benchmark::kMillisecond)->UseRealTime();


}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchsupport::MedianTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Times are milliseconds per pass over kFiles files.
  auto rate = [&](const std::string& name) {
    const auto it = reporter.times.find(name + "/real_time");
    // A pass of 250 ms gives 2000 * 1000 / 250 = 8000 files per second. A benchmark that did not
    // run, or has no usable time, gives 0.
    return it == reporter.times.end() || it->second <= 0 ? 0.0 : kFiles * 1000.0 / it->second;
  };
  std::printf("\n%-6s %14s %14s %8s\n", "format", "ours files/s", "TagLib files/s", "ratio");
  for (const auto& [format, ours, taglib] : {std::tuple{"FLAC", "BM_OurFlac", "BM_TagLibFlac"},
                                             std::tuple{"MP3", "BM_OurID3", "BM_TagLibID3"},
                                             std::tuple{"DSF", "BM_OurDsf", ""}}) {
    // An empty TagLib name, as for DSF, gives rate 0, and the row is printed with dashes. If our
    // own benchmark was filtered out, the row is left out altogether.
    const double o = rate(ours), t = *taglib ? rate(taglib) : 0.0;
    if (o <= 0) continue;
    if (t > 0)
      std::printf("%-6s %14.0f %14.0f %8.2f\n", format, o, t, o / t);
    else
      std::printf("%-6s %14.0f %14s %8s\n", format, o, "-", "-");
  }
  // Printing a digit of the sum makes it an observable result, so the compiler cannot drop the
  // reads that feed it.
  std::printf("(checksum %zu)\n", gSink % 10);
  std::error_code ec;
  fs::remove_all(corpus().folder, ec);
  benchmark::Shutdown();
  return 0;
}
