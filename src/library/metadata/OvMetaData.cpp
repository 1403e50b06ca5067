#include "library/metadata/OvMetaData.h"

#include <atomic>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <cstdio>
#include <exception>

#include "engine/convert/OvSystemAudioFile.h"
#include "engine/io/OvBufferedReader.h"
#include "engine/io/OvFileHandle.h"
#include "engine/io/OvFileReader.h"
#include "library/metadata/DSDTagReader.h"
#include "library/metadata/OvCustomAVARLDelegate.h"
#include "library/metadata/OvFlacMetaData.h"
#include "library/metadata/OvResourceLoaderStream.h"
#include "library/metadata/ContainerTags.h"
#include "library/metadata/MP4FileReader.h"
#include "library/metadata/MPEGFileReader.h"
#include "library/metadata/PCMFileReader.h"
#include "library/metadata/TagSource.h"
#include "library/metadata/OvWaitClock.h"
#include "library/metadata/TagText.h"
#include "library/util/OVUtility.h"
#include "platform/LocalizedString.h"
#include "storage/facade/OvFileManager.h"
#include "streaming/urls/OvAppleMusicUtil.h"

namespace {

constexpr uint32_t fourCC(const char (&code)[5]) {
  return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 | uint32_t(uint8_t(code[2])) << 8 |
         uint32_t(uint8_t(code[3]));
}

std::string lowercase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return lower;
}

// Lends a reader to the system decoders, which take their reader over: closing it here leaves
// the borrowed one open for its owner.
class BorrowedReader final : public IOvFileReader {
 public:
  explicit BorrowedReader(IOvFileReader& reader) : reader_(&reader) {}
  void detach() override { reader_ = nullptr; }
  uint64_t getFileSize() override { return reader_ ? reader_->getFileSize() : 0; }
  uint64_t read(uint64_t count, void* destination) override { return reader_ ? reader_->read(count, destination) : 0; }
  uint64_t tell() override { return reader_ ? reader_->tell() : 0; }
  bool seek(int64_t offset, int32_t origin) override { return reader_ && reader_->seek(offset, origin); }
  void close() override { reader_ = nullptr; }

 private:
  IOvFileReader* reader_;
};

// ALAC's format flags for the bit depths it stores (0 for any other depth).
uint32_t appleLosslessFormatFlags(uint32_t bits) {
  switch (bits) {
    case 16: return 1;
    case 20: return 2;
    case 24: return 3;
    case 32: return 4;
    default: return 0;
  }
}

// The container readers' view of a storage file: each read a request to the delegate.
class LoaderTagSource final : public TagSource {
 public:
  explicit LoaderTagSource(OvResourceLoaderStream& stream) : stream_(stream), size_(uint64_t(std::max(0L, stream.length()))) {}
  uint64_t size() const override { return size_; }
  size_t readAt(uint64_t offset, void* destination, size_t count) override {
    if (offset >= size_) return 0;
    stream_.seek(long(offset));
    const TagLib::ByteVector bytes = stream_.readBlock(static_cast<unsigned long>(std::min<uint64_t>(count, size_ - offset)));
    std::memcpy(destination, bytes.data(), bytes.size());
    return bytes.size();
  }

 private:
  OvResourceLoaderStream& stream_;
  uint64_t size_;
};

std::atomic<OvWaitClock*> gStorageReadClock{nullptr};
std::atomic<int64_t> gStorageReadLimitMs{OvMetaData::kStorageReadLimit.count()};

std::string repaired(std::string_view text) { return TagText::repairedUTF8(text); }

}  // namespace

std::unique_ptr<OvMetaData> OvMetaData::initWithContentsOfURL(const platform::Url& url, bool readPicture) {
  std::unique_ptr<OvMetaData> metaData(new OvMetaData(url));
  if (!metaData->readContents(readPicture)) return nullptr;
  return metaData;
}

void OvMetaData::setStorageReadClock(OvWaitClock* clock, std::chrono::milliseconds limit) {
  gStorageReadClock = clock;
  gStorageReadLimitMs = clock ? limit.count() : kStorageReadLimit.count();
}

bool OvMetaData::readContents(bool readPicture) {
  if (!_pathURL.isValid() || OvAppleMusicUtil::isAppleMusicURL(_pathURL)) return false;
  auto analyze = [readPicture](OvMetaData& metaData) noexcept {
    try {
      return metaData.analyzeMetaData(readPicture);
    } catch (...) {
      // The standard library and the image decoder may throw (most often
      // std::bad_alloc on a hostile size): the file is then unreadable like any other.
      return false;
    }
  };
  if (OvFileManager::defaultManager().storageTypeForURL(_pathURL) == OvStorageTypeLocal) return analyze(*this);

  // A storage accessory can stall: the read runs on a thread of its own over an object of its own,
  // and the caller waits a bounded time, whatever thread it is on.
  auto work = std::shared_ptr<OvMetaData>(new OvMetaData(_pathURL));
  auto succeeded = std::make_shared<std::atomic<bool>>(false);
  OvWaitClock* clock = gStorageReadClock.load();
  const bool finished = OvRunBounded([work, succeeded, analyze] { *succeeded = analyze(*work); },
                                     std::chrono::milliseconds(gStorageReadLimitMs.load()),
                                     clock ? *clock : OvWaitClock::steady());
  if (!finished || !*succeeded) return false;
  OvMetaData::operator=(*work);
  return true;
}

bool OvMetaData::analyzeMetaData(bool readPicture) {
  const std::string extension = lowercase(_pathURL.pathExtension());
  // "fla" is FLAC too; the system decoders here read no FLAC.
  if (extension == "flac" || extension == "fla") return analyzeMetadataForFlac(readPicture);
  if (extension == "dsf" || extension == "dff") return analyzeMetadataForDSD(readPicture);
  if (OvFileManager::defaultManager().storageTypeForURL(_pathURL) != OvStorageTypeLocal)
    return isSupportedAudioFileExt(extension) && analyzeMetadataForExternalStorage(readPicture);
  if (isDRMAudioFileExt(extension)) return false;
  return analyzeMetadataForGeneric(readPicture);
}

bool OvMetaData::analyzeMetadataForFlac(bool readPicture) {
  const std::unique_ptr<OvFlacMetaData> flac = OvFlacMetaData::create(_pathURL, readPicture);
  if (!flac) return false;
  _samplingRate = flac->sampleRate();
  _bitCount = int32_t(flac->bitsPerSample());
  _channels = int32_t(flac->channels());
  _durationMilliSeconds = flac->duration();
  _audioFormat = OvAudioFormatTypeFLAC;
  _album = repaired(flac->album());
  _artist = repaired(flac->artist());
  _albumArtist = repaired(flac->albumArtist());
  _year = repaired(flac->date());
  _trackNumber = repaired(flac->trackNumber());
  _genre = repaired(flac->genre());
  _title = repaired(flac->title());
  _composer = repaired(flac->composer());
  _lyrics = repaired(flac->lyrics());
  if (readPicture && flac->picture()) setCoverArt(*flac->picture(), true);
  return true;
}

bool OvMetaData::analyzeMetadataForDSD(bool readPicture) {
  const std::unique_ptr<DSDTagReader> dsd = DSDTagReader::create(_pathURL, readPicture);
  if (!dsd) return false;
  _samplingRate = dsd->sampleRate();
  _bitCount = 1;
  _channels = int32_t(dsd->channels());
  _durationMilliSeconds = dsd->duration();
  _audioFormat = OvAudioFormatTypeDSD;
  _album = repaired(dsd->album());
  _albumArtist = repaired(dsd->albumArtist());
  _artist = repaired(dsd->artist());
  _year = repaired(dsd->year());
  _trackNumber = dsd->track().empty() ? std::string() : convertTrackNumber(repaired(dsd->track()));
  _genre = repaired(dsd->genre());
  _title = repaired(dsd->title());
  _composer = repaired(dsd->composer());
  _lyrics = repaired(dsd->lyrics());
  if (readPicture && dsd->picture()) setCoverArt(*dsd->picture(), true);
  return true;
}

bool OvMetaData::analyzeMetadataForGeneric(bool readPicture) {
  if (_pathURL.isFileUrl()) {
    // A local file straight from its descriptor: a few reads, no stdio buffer.
    {
      FileTagSource source;
      if (!source.open(_pathURL.filePath().string())) return false;
      if (readContainer(source, readPicture)) return true;
    }
    OvFileRef handle = OvFileOpen(_pathURL, kOvFileModeRead);
    if (!handle) return false;
    OvFileReader reader(std::move(handle));
    const bool read = readStreamProperties(reader);
    reader.close();
    return read;
  }
  OvFileRef handle = OvFileOpen(_pathURL, kOvFileModeRead);
  if (!handle) return false;
  // The handle buffers its reads; the tag readers and the system decoders share it, one after
  // the other, in the order the storage reader takes too.
  OvFileReader reader(std::move(handle));
  bool read;
  {
    ReaderTagSource source(reader);
    read = readContainer(source, readPicture);
  }
  if (!read) read = readStreamProperties(reader);
  reader.close();
  return read;
}

bool OvMetaData::readContainer(TagSource& source, bool readPicture) {
  uint8_t head[12];
  const size_t got = source.readAt(0, head, sizeof head);
  if (got < 4) return false;
  ContainerTags tags;
  auto at = [&](size_t offset, const char* code) { return got >= offset + 4 && std::memcmp(head + offset, code, 4) == 0; };
  if (std::memcmp(head, "ID3", 3) == 0 || (head[0] == 0xff && (head[1] & 0xe0) == 0xe0)) {
    MPEGFileReader::read(source, readPicture, tags);
  } else if (at(0, "RIFF") || at(0, "FORM")) {
    PCMFileReader::read(source, readPicture, tags);
  } else if (at(4, "ftyp") || at(4, "moov") || at(4, "mdat") || at(4, "wide") || at(4, "free") || at(4, "skip")) {
    MP4FileReader::read(source, readPicture, tags);
  } else {
    return false;
  }
  const std::optional<ContainerStream> stream = tags.stream;
  takeTags(std::move(tags), readPicture);
  if (!stream) return false;
  _audioFormat = stream->audioFormat;
  _samplingRate = stream->samplingRate;
  _bitCount = stream->bitCount;
  _channels = stream->channels;
  _durationMilliSeconds = stream->durationMilliSeconds;
  return true;
}

void OvMetaData::takeTags(ContainerTags&& tags, bool readPicture) {
  _album = std::move(tags.album);
  _albumArtist = std::move(tags.albumArtist);
  _artist = std::move(tags.artist);
  _year = std::move(tags.year);
  _trackNumber = std::move(tags.trackNumber);
  _genre = std::move(tags.genre);
  _title = std::move(tags.title);
  _composer = std::move(tags.composer);
  _compilation = std::move(tags.compilation);
  _lyrics = std::move(tags.lyrics);
  if (tags.hasCoverArt) setCoverArt(std::move(tags.coverArt), readPicture);
}

bool OvMetaData::analyzeMetadataForExternalStorage(bool readPicture) {
  const std::string extension = lowercase(_pathURL.pathExtension());
  std::unique_ptr<OvBufferedReader> reader;
  if (extension == "m4a" || extension == "mp3") {
    // The tags are read through the delegate's requests, which open the file; its reader then
    // serves the stream properties.
    OvCustomAVARLDelegate delegate;
    {
      OvResourceLoaderStream stream(delegate, _pathURL);
      LoaderTagSource source(stream);
      readContainer(source, readPicture);
    }
    reader = delegate.detachAndGetFileReader();
    if (!reader) return false;
  } else {
    // Without the delegate nothing reads the tags of other types on a storage accessory.
    OvFileRef handle = OvFileOpen(_pathURL, kOvFileModeRead);
    if (!handle) return false;
    reader = std::make_unique<OvBufferedReader>(std::move(handle), OvCustomAVARLDelegate::kBlockBytes,
                                                OvCustomAVARLDelegate::kBlockCount);
  }
  // The storage reader takes its stream properties from the system decoders whatever the
  // container said.
  const bool read = readStreamProperties(*reader);
  reader->close();
  return read;
}

bool OvMetaData::readStreamProperties(IOvFileReader& reader) {
  std::unique_ptr<OvSystemAudioFile> file = OvSystemAudioFile::create();
  if (!file) return false;
  reader.seek(0, 0);
  if (file->open(std::make_unique<BorrowedReader>(reader)) != 0) return false;
  const uint32_t rate = file->getSampleRate();
  if (rate == 0) return false;
  _audioFormat = convertFormatIdToOvAudioFormat(file->getFormatID());
  _samplingRate = rate;
  _bitCount = _audioFormat == OvAudioFormatTypeALAC
                  ? appleLosslessBitCount(appleLosslessFormatFlags(file->getBitsPerChannel()))
                  : int32_t(file->getBitsPerChannel());
  _channels = int32_t(file->getChannels());
  _durationMilliSeconds = file->getTotalFrames() * 1000 / rate;
  file->close();
  return true;
}

void OvMetaData::setCoverArt(std::vector<uint8_t> bytes, bool readPicture) {
  _hasCoverArt = true;
  if (!readPicture || bytes.empty()) return;
  auto data = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
  _coverArt = createCoverArtFromData(*data);
  _coverArtData = std::move(data);
}

std::string OvMetaData::getFormatFromTypeID(int32_t formatType) {
  switch (formatType) {
    case OvAudioFormatTypeWAV: return "WAV";
    case OvAudioFormatTypeALAC: return "ALAC";
    case OvAudioFormatTypeAAC: return "AAC";
    case OvAudioFormatTypeMP3: return "MP3";
    case OvAudioFormatTypeFLAC: return "FLAC";
    case OvAudioFormatTypeDSD: return "DSD";
    default: return platform::localizedString("IDS_UNKNOWN_FORMAT");
  }
}

std::string OvMetaData::samplingrateTitleFromBit(int32_t bitCount, uint32_t samplingRate) {
  if (!OVUtility::isHighResoWithSamplingRate(samplingRate, bitCount))
    return platform::localizedString("IDS_SAMPLINGRATE_OTHRER");
  return std::to_string(bitCount == 0 ? 16 : bitCount) + "bit/" + OVUtility::stringFromSamplingRate(samplingRate);
}

int64_t OvMetaData::createSamplingrateGroupWithBit(int32_t bitCount, uint32_t samplingRate) {
  if (!OVUtility::isHighResoWithSamplingRate(samplingRate, bitCount)) return 0;
  return int64_t(uint64_t(uint32_t(bitCount)) << 56) + int64_t(samplingRate);
}

int32_t OvMetaData::convertFormatIdToOvAudioFormat(uint32_t formatId) {
  switch (formatId) {
    case fourCC("lpcm"): return OvAudioFormatTypeWAV;
    case fourCC("alac"): return OvAudioFormatTypeALAC;
    case fourCC("aac "):
    case fourCC("aace"):
    case fourCC("aacf"):
    case fourCC("aacg"):
    case fourCC("aach"):
    case fourCC("aacl"):
    case fourCC("aacp"):
    case fourCC("aacs"): return OvAudioFormatTypeAAC;
    case fourCC(".mp3"): return OvAudioFormatTypeMP3;
    default: return OvAudioFormatTypeUnknown;
  }
}

int32_t OvMetaData::appleLosslessBitCount(uint32_t formatFlags) {
  switch (formatFlags) {
    case 1: return 16;
    case 2: return 20;
    case 3: return 24;
    case 4: return 32;
    default: return 0;
  }
}

platform::Dictionary OvMetaData::dictionaryFromQueryString(std::string_view query) {
  platform::Dictionary dictionary;
  size_t start = 0;
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view part = query.substr(start, end - start);
    if (!part.empty()) {
      const size_t equals = part.find('=');
      const std::string key = repaired(platform::percentDecode(part.substr(0, equals)));
      if (equals == std::string_view::npos) {
        dictionary[key] = true;
      } else {
        std::string_view value = part.substr(equals + 1);
        value = value.substr(0, value.find('='));  // the second piece only
        dictionary[key] = repaired(platform::percentDecode(value));
      }
    }
    start = end + 1;
  }
  return dictionary;
}

std::string OvMetaData::convertGenreIdToString(int64_t genreId) {
  if (genreId >= 0 && genreId <= 147)
    return platform::localizedString("IDS_GENRE_" + std::to_string(genreId), "AudioLibrary");
  // "%d" of the value as the system passes it: its low 32 bits, signed.
  return std::to_string(int32_t(uint32_t(uint64_t(genreId))));
}

std::string OvMetaData::convertTrackNumber(std::string_view track) { return std::string(track.substr(0, track.find('/'))); }

std::string OvMetaData::stringForOSType(uint32_t code) {
  std::string text;
  bool leading = true;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char c = char(code >> shift & 0xff);
    if (leading && c == 0) continue;
    leading = false;
    text.push_back(c);
  }
  return text;
}

std::shared_ptr<const platform::Image> OvMetaData::createCoverArtFromData(const std::vector<uint8_t>& data) {
  if (data.empty()) return nullptr;
  std::optional<platform::Image> image = platform::Image::decode(data);
  if (!image) return nullptr;
  return std::make_shared<const platform::Image>(std::move(*image));
}

bool OvMetaData::isSupportedAudioFileExt(std::string_view extension) {
  static const char* const kSupported[] = {"dff", "dsf", "m4a", "mov", "alac", "flac", "fla",
                                           "wav", "mp3", "aac", "m4p", "mp4"};
  if (isDRMAudioFileExt(extension)) return false;
  const std::string lower = lowercase(extension);
  for (const char* supported : kSupported)
    if (lower == supported) return true;
  return false;
}

std::optional<int64_t> OvMetaData::integerValue(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
  if (i < text.size() && text[i] == '+' && i + 1 < text.size() && text[i + 1] != '-') ++i;
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data() + i, text.data() + text.size(), value);
  if (error == std::errc::result_out_of_range) return text[i] == '-' ? INT64_MIN : INT64_MAX;
  if (error != std::errc()) return std::nullopt;
  return value;
}

bool OvMetaData::isDRMAudioFileExt(std::string_view extension) { return lowercase(extension) == "m4p"; }
