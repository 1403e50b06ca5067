// The generic and storage readers' tags: TagLib parses the file, and the first key space that
// holds any item gives the tags: MP4 atoms (the iTunes key space), else ID3v2 frames (v2.2
// frames come with the ids of v2.3/v2.4 from TagLib), else the format's generic properties
// (RIFF INFO, APE, ID3v1).
#include <taglib/aifffile.h>
#include <taglib/aiffproperties.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tpropertymap.h>
#include <taglib/unsynchronizedlyricsframe.h>
#include <taglib/wavfile.h>
#include <taglib/wavproperties.h>

#include <charconv>
#include <cstring>

#include "library/metadata/OvMetaData.h"
#include "library/metadata/TagText.h"

namespace {

std::string utf8(const TagLib::String& text) { return TagText::repairedUTF8(text.to8Bit(true)); }

std::vector<uint8_t> bytesOf(const TagLib::ByteVector& data) {
  return std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(data.data()),
                              reinterpret_cast<const uint8_t*>(data.data()) + data.size());
}

bool allDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// Versions 2.2 and 2.3 refer to ID3v1 genres as "(17)"; TagLib rewrites such a TCON text to
// version 2.4's bare number and drops a reference it does not know ("(200)"). The reader wants
// the text as written, so those frames come under an id of their own, which TagLib leaves as
// it is.
constexpr const char* kRawGenreFrame = "TCNR";

template <class Result, class Class, class Argument>
Argument argumentOf(Result (Class::*)(Argument) const);

// TagLib keeps the frame header's class protected; its type is taken from the hook's own
// signature.
struct FrameHeaderProbe : TagLib::ID3v2::FrameFactory {
  using HeaderPointer = decltype(argumentOf(&FrameHeaderProbe::updateFrame));
};

class RawGenreFrameFactory final : public TagLib::ID3v2::FrameFactory {
 public:
  static RawGenreFrameFactory& instance() {
    static RawGenreFrameFactory factory;
    return factory;
  }

 protected:
  bool updateFrame(FrameHeaderProbe::HeaderPointer header) const override {
    if (!FrameFactory::updateFrame(header)) return false;
    if (header->version() < 4 && header->frameID() == "TCON") header->setFrameID(kRawGenreFrame);
    return true;
  }
};

enum class Container { Unknown, MPEG, MP4, WAV, AIFF };

// The container from the first bytes, as the tag parser needs it (the stream properties come
// from the system decoders, which decide what they read).
Container sniff(TagLib::IOStream& stream) {
  stream.seek(0);
  const TagLib::ByteVector head = stream.readBlock(12);
  stream.seek(0);
  if (head.size() < 4) return Container::Unknown;
  const char* b = head.data();
  if (std::memcmp(b, "ID3", 3) == 0) return Container::MPEG;
  if (head.size() >= 12 && std::memcmp(b, "RIFF", 4) == 0 && std::memcmp(b + 8, "WAVE", 4) == 0)
    return Container::WAV;
  if (head.size() >= 12 && std::memcmp(b, "FORM", 4) == 0 &&
      (std::memcmp(b + 8, "AIFF", 4) == 0 || std::memcmp(b + 8, "AIFC", 4) == 0))
    return Container::AIFF;
  if (head.size() >= 8) {
    static const char* const kAtoms[] = {"ftyp", "moov", "mdat", "wide", "free", "skip"};
    for (const char* atom : kAtoms)
      if (std::memcmp(b + 4, atom, 4) == 0) return Container::MP4;
  }
  // MPEG audio or ADTS frame sync.
  if (uint8_t(b[0]) == 0xff && (uint8_t(b[1]) & 0xe0) == 0xe0) return Container::MPEG;
  return Container::Unknown;
}

// The first frame of an id in tag order.
const TagLib::ID3v2::Frame* firstFrame(const TagLib::ID3v2::Tag& tag, const char* id) {
  const TagLib::ID3v2::FrameListMap& frames = tag.frameListMap();
  const auto it = frames.find(TagLib::ByteVector(id));
  if (it == frames.end() || it->second.isEmpty()) return nullptr;
  return it->second.front();
}

// A frame's text: the first of a text frame's values, else the frame's own text.
std::optional<std::string> frameText(const TagLib::ID3v2::Tag& tag, const char* id) {
  const TagLib::ID3v2::Frame* frame = firstFrame(tag, id);
  if (!frame) return std::nullopt;
  if (const auto* text = dynamic_cast<const TagLib::ID3v2::TextIdentificationFrame*>(frame)) {
    const TagLib::StringList fields = text->fieldList();
    return fields.isEmpty() ? std::string() : utf8(fields.front());
  }
  return utf8(frame->toString());
}

std::optional<std::string> mp4Text(const TagLib::MP4::Tag& tag, const char* key) {
  if (!tag.contains(key)) return std::nullopt;
  const TagLib::StringList values = tag.item(key).toStringList();
  return values.isEmpty() ? std::string() : utf8(values.front());
}

// A PCM header's properties; none when it lacks any (the system decoders then decide).
template <class Properties>
std::optional<OvMetaData::PCMProperties> pcmProperties(const Properties& properties) {
  if (properties.sampleRate() <= 0 || properties.channels() <= 0 || properties.bitsPerSample() <= 0 ||
      properties.sampleFrames() == 0)
    return std::nullopt;
  return OvMetaData::PCMProperties{uint32_t(properties.sampleRate()), properties.channels(),
                                   properties.bitsPerSample(), properties.sampleFrames()};
}

}  // namespace

std::optional<OvMetaData::PCMProperties> OvMetaData::readTags(TagLib::IOStream& stream, bool readPicture) {
  switch (sniff(stream)) {
    case Container::MP4: {
      TagLib::MP4::File file(&stream, false);
      if (!file.isValid() || !file.tag()) return std::nullopt;
      if (!extractiTunesMetadata(*file.tag(), readPicture)) extractCommonMetadata(*file.tag());
      return std::nullopt;
    }
    case Container::MPEG: {
      TagLib::MPEG::File file(&stream, &RawGenreFrameFactory::instance(), false);
      if (!file.isValid()) return std::nullopt;
      if (!(file.hasID3v2Tag() && extractID3Metadata(*file.ID3v2Tag(), readPicture)) && file.tag())
        extractCommonMetadata(*file.tag());
      return std::nullopt;
    }
    case Container::WAV: {
      TagLib::RIFF::WAV::File file(&stream, true);
      if (!file.isValid()) return std::nullopt;
      if (!(file.hasID3v2Tag() && extractID3Metadata(*file.ID3v2Tag(), readPicture)) && file.hasInfoTag())
        extractCommonMetadata(*file.InfoTag());
      // Integer PCM or floating point (TagLib gives an extensible header's sub-format).
      const TagLib::RIFF::WAV::Properties* properties = file.audioProperties();
      if (!properties || (properties->format() != 1 && properties->format() != 3)) return std::nullopt;
      return pcmProperties(*properties);
    }
    case Container::AIFF: {
      TagLib::RIFF::AIFF::File file(&stream, true);
      if (!file.isValid()) return std::nullopt;
      if (file.hasID3v2Tag() && file.tag()) extractID3Metadata(*file.tag(), readPicture);
      // AIFF, or AIFF-C holding plain samples of either byte order.
      const TagLib::RIFF::AIFF::Properties* properties = file.audioProperties();
      if (!properties) return std::nullopt;
      if (properties->isAiffC() && properties->compressionType() != "NONE" && properties->compressionType() != "sowt")
        return std::nullopt;
      return pcmProperties(*properties);
    }
    case Container::Unknown: return std::nullopt;
  }
  return std::nullopt;
}

bool OvMetaData::extractiTunesMetadata(const TagLib::MP4::Tag& tag, bool readPicture) {
  if (tag.itemMap().isEmpty()) return false;
  _album = mp4Text(tag, "\251alb");
  _albumArtist = mp4Text(tag, "aART");
  _artist = mp4Text(tag, "\251ART");
  _year = mp4Text(tag, "\251day");
  if (tag.contains("trkn")) {
    // The track number; a zero number stands for none.
    const int track = tag.item("trkn").toIntPair().first;
    if (track != 0) _trackNumber = std::to_string(track);
  }
  // TagLib gives a predefined genre ("gnre") as its name under the user genre's key.
  _genre = mp4Text(tag, "\251gen");
  _title = mp4Text(tag, "\251nam");
  _composer = mp4Text(tag, "\251wrt");
  if (tag.contains("cpil")) _compilation = tag.item("cpil").toBool() ? "1" : "0";
  _lyrics = mp4Text(tag, "\251lyr");
  if (tag.contains("covr")) {
    const TagLib::MP4::CoverArtList covers = tag.item("covr").toCoverArtList();
    setCoverArt(covers.isEmpty() ? std::vector<uint8_t>() : bytesOf(covers.front().data()), readPicture);
  }
  return true;
}

bool OvMetaData::extractID3Metadata(const TagLib::ID3v2::Tag& tag, bool readPicture) {
  if (tag.frameList().isEmpty()) return false;
  _album = frameText(tag, "TALB");
  _albumArtist = frameText(tag, "TPE2");
  _artist = frameText(tag, "TPE1");
  // Version 2.4 keeps the year in the recording time; TagLib moves a v2.3 year there too.
  _year = frameText(tag, "TYER");
  if (!_year) _year = frameText(tag, "TDRC");
  if (std::optional<std::string> track = frameText(tag, "TRCK")) _trackNumber = convertTrackNumber(*track);
  // Only tags before version 2.4 have their genre frames renamed.
  std::optional<std::string> genre;
  if (tag.header() && tag.header()->majorVersion() < 4) genre = frameText(tag, kRawGenreFrame);
  if (!genre) genre = frameText(tag, "TCON");
  if (genre) {
    // "(17)" refers to genre 17 of the ID3v1 list; version 2.4 writes the bare number.
    std::optional<int64_t> index;
    if (genre->size() >= 3 && (*genre)[0] == '(' && genre->find(')') != std::string::npos)
      index = integerValue(std::string_view(*genre).substr(1));
    else if (allDigits(*genre) && genre->size() <= 3)
      index = integerValue(*genre);
    if (index && *index >= 0 && *index < 148) *genre = convertGenreIdToString(*index);
    _genre = std::move(genre);
  }
  _title = frameText(tag, "TIT2");
  _composer = frameText(tag, "TCOM");
  _compilation = frameText(tag, "TCMP");
  if (const auto* lyrics = dynamic_cast<const TagLib::ID3v2::UnsynchronizedLyricsFrame*>(firstFrame(tag, "USLT")))
    _lyrics = utf8(lyrics->text());
  if (const TagLib::ID3v2::Frame* frame = firstFrame(tag, "APIC")) {
    const auto* picture = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(frame);
    setCoverArt(picture ? bytesOf(picture->picture()) : std::vector<uint8_t>(), readPicture);
  }
  return true;
}

bool OvMetaData::extractCommonMetadata(const TagLib::Tag& tag) {
  const TagLib::PropertyMap properties = tag.properties();
  if (properties.isEmpty()) return false;
  auto value = [&properties](const char* key) -> std::optional<std::string> {
    const auto it = properties.find(key);
    if (it == properties.end() || it->second.isEmpty()) return std::nullopt;
    return utf8(it->second.front());
  };
  _title = value("TITLE");
  _artist = value("ARTIST");
  _album = value("ALBUM");
  _year = value("DATE");
  if (std::optional<std::string> genre = value("GENRE")) {
    // A genre number names an ID3v1 genre; a genre text stays as it is.
    if (allDigits(*genre) && genre->size() <= 3) *genre = convertGenreIdToString(*integerValue(*genre));
    _genre = std::move(genre);
  }
  _composer = value("COMPOSER");
  return true;
}
