#include "library/metadata/DSDTagReader.h"

#include "engine/dsd/DSDIFFReader.h"
#include "engine/dsd/DSFReader.h"
#include "engine/dsd/OvFileDSDStream.h"
#include "library/metadata/ID3Parser.h"
#include "library/metadata/TagText.h"

namespace {

std::string lowerASCII(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Closes the stream on every path out of a read (the reader over it is gone by then).
struct StreamCloser {
  OvFileDSDStream& stream;
  ~StreamCloser() { stream.close(); }
};

}  // namespace

std::unique_ptr<DSDTagReader> DSDTagReader::create(const platform::Url& url, bool readPicture) {
  try {
    const std::string extension = lowerASCII(url.pathExtension());
    std::unique_ptr<DSDTagReader> reader(new DSDTagReader(readPicture));
    if (extension == "dsf") {
      if (!reader->readDSF(url)) return nullptr;
    } else if (extension == "dff") {
      if (!reader->readDSDIFF(url)) return nullptr;
    } else {
      return nullptr;
    }
    return reader;
  } catch (...) {
    return nullptr;
  }
}

bool DSDTagReader::readDSF(const platform::Url& url) {
  OvFileDSDStream stream;
  if (!stream.open(url)) return false;
  StreamCloser closer{stream};
  DSFReader dsf(&stream);
  if (!dsf.open()) return false;
  setStreamProperties(dsf.getSamplingFrequency(), dsf.getChannelCount(), dsf.getSampleCount());
  std::vector<uint8_t> id3;
  if (dsf.readID3Data(id3)) applyID3(id3);
  return true;
}

bool DSDTagReader::readDSDIFF(const platform::Url& url) {
  OvFileDSDStream stream;
  if (!stream.open(url)) return false;
  StreamCloser closer{stream};
  DSDIFFReader dff(&stream);
  if (!dff.open()) return false;
  setStreamProperties(dff.getSamplingFrequency(), dff.getChannelCount(), dff.getSampleCount());
  // The chunks' texts are ASCII by the format, often UTF-8 in practice.
  _title = TagText::latin1OrUTF8(dff.title());
  _artist = TagText::latin1OrUTF8(dff.artist());
  std::vector<uint8_t> id3;
  if (dff.readID3Data(id3)) applyID3(id3);
  return true;
}

void DSDTagReader::setStreamProperties(uint32_t sampleRate, uint32_t channels, uint64_t sampleCount) {
  _sampleRate = sampleRate;
  _bitCount = 1;
  _channels = channels;
  // In two steps, so that no sample count can overflow the product.
  _durationMs = sampleRate == 0 ? 0 : sampleCount / sampleRate * 1000 + sampleCount % sampleRate * 1000 / sampleRate;
}

void DSDTagReader::applyID3(const std::vector<uint8_t>& bytes) {
  ID3Parser parser;
  if (!parser.parse(bytes.data(), bytes.size())) return;
  _album = parser.album();
  _albumArtist = parser.albumArtist();
  _year = parser.year();
  _track = parser.track();
  _genre = parser.genre();
  _composer = parser.composer();
  _lyrics = parser.lyrics();
  // A tag without a title or artist frame keeps the DSDIFF chunks' texts rather than
  // erasing them.
  if (std::string title = parser.title(); !title.empty()) _title = std::move(title);
  if (std::string artist = parser.artist(); !artist.empty()) _artist = std::move(artist);
  if (_readPicture) parser.picture(_picture);
}
