// The metadata reader's choice of reader by extension and URL kind, its class functions, and
// OvMetaDataAlbum's display values.
#include <gtest/gtest.h>

#include <filesystem>

#include "fakes/FakeStorage.h"
#include "library/metadata/MetaDataTestSupport.h"
#include "library/metadata/OvMetaData.h"
#include "library/metadata/OvMetaDataAlbum.h"
#include "library/metadata/TagFixtures.h"
#include "platform/LocalizedString.h"
#include "platform/Paths.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using namespace metadatatest;

namespace {

// Several expectations compare localized texts, so the language is set before each test body, and
// set again afterwards so that the choice of one test does not carry over into the next.
class OvMetaDataTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::setPreferredLanguage("en"); }
  void TearDown() override { platform::setPreferredLanguage(""); }
};

// A FLAC file of metadata blocks only (what the FLAC reader processes) with the comments.
fs::path writeFlac(const fs::path& path, const std::vector<std::string>& comments) {
  using namespace tagfixtures;
  // STREAMINFO (type 0) comes first, as FLAC requires, then the Vorbis comment block (type 4).
  // 96000 * 3 samples at 96000 Hz make a duration of 3 seconds.
  writeFile(path, flacFile({{0, flacStreamInfo(96000, 2, 24, 96000 * 3)}, {4, flacVorbisComment(comments)}}));
  return path;
}

TEST_F(OvMetaDataTest, ReaderIsChosenByExtensionAndURLKind) {
  REQUIRE_FFMPEG_TOOLS();
  const fs::path dir = testsupport::makeTempDir("choice");
  // Half a second of 16-bit PCM. The same bytes are copied under several names below, so the cases
  // differ only in extension and URL kind.
  const fs::path wav = ffmpegFixture("choice.wav", toneInput(44100, 0.5) + " -c:a pcm_s16le");
  ASSERT_FALSE(wav.empty());

  // FLAC in capitals goes to the FLAC reader (a FLAC file the system decoders could not read).
  auto flac = OvMetaData::initWithContentsOfURL(fileURL(writeFlac(dir / "Song.FLAC", {"TITLE=t"})), false);
  ASSERT_TRUE(flac);
  EXPECT_EQ(flac->audioFormat(), OvAudioFormatTypeFLAC);
  // Rate and duration can only come from STREAMINFO, as the file has no audio frames: 288000
  // samples / 96000 Hz = 3 s = 3000 ms.
  EXPECT_EQ(flac->samplingRate(), 96000u);
  EXPECT_EQ(flac->durationMilliSeconds(), 3000u);

  // A local file of an unlisted extension is read by the generic reader when it decodes.
  fs::copy_file(wav, dir / "tone.snd");
  auto renamed = OvMetaData::initWithContentsOfURL(fileURL(dir / "tone.snd"), false);
  ASSERT_TRUE(renamed);
  // The format is taken from the content: the name ends in .snd, yet the result is WAV.
  EXPECT_EQ(renamed->audioFormat(), OvAudioFormatTypeWAV);

  // A DRM extension is refused before reading, whatever the bytes.
  fs::copy_file(wav, dir / "tone.m4p");
  // These are the bytes that were just read successfully as tone.snd, so the refusal can only come
  // from the extension.
  EXPECT_FALSE(OvMetaData::initWithContentsOfURL(fileURL(dir / "tone.m4p"), false));

  // A storage file of an unsupported extension is refused without opening it; a supported one
  // is read.
  FakeStorage storage(dir);
  fs::copy_file(wav, dir / "tone.ogg");
  EXPECT_FALSE(OvMetaData::initWithContentsOfURL(FakeStorage::storageURL("tone.ogg"), false));
  // The same tone.snd was accepted as a local file above. On storage the generic fallback does not
  // apply, so the extension alone rules it out.
  EXPECT_FALSE(OvMetaData::initWithContentsOfURL(FakeStorage::storageURL("tone.snd"), false));
  // Has to be checked before the supported file is read, because the counter runs on: 0 after two
  // refusals, then 1 after tone.wav.
  EXPECT_EQ(storage.opens(), 0);
  fs::copy_file(wav, dir / "tone.wav");
  auto onStorage = OvMetaData::initWithContentsOfURL(FakeStorage::storageURL("tone.wav"), false);
  ASSERT_TRUE(onStorage);
  EXPECT_EQ(onStorage->audioFormat(), OvAudioFormatTypeWAV);
  // One open has to serve the whole read; a reader that opened the file again for a second pass
  // would make this 2.
  EXPECT_EQ(storage.opens(), 1);

  // No reader for these.
  EXPECT_FALSE(OvMetaData::initWithContentsOfURL(platform::Url(), false));
  // Neither a file URL nor a storage URL, so no reader takes it.
  EXPECT_FALSE(OvMetaData::initWithContentsOfURL(platform::Url::parse("applemusic:///e30="), false));
  EXPECT_FALSE(OvMetaData::initWithContentsOfURL(fileURL(dir / "missing.wav"), false));
  // Unlike the cases above, the extension is supported and the file exists; the reader has to fail
  // on the content.
  tagfixtures::writeFile(dir / "noise.mp3", tagfixtures::bytes("not audio at all, just text"));
  EXPECT_FALSE(OvMetaData::initWithContentsOfURL(fileURL(dir / "noise.mp3"), false));
}

TEST_F(OvMetaDataTest, FormatNamesGroupsAndTitles) {
  const char* names[] = {"WAV", "ALAC", "AAC", "MP3", "FLAC", "DSD"};
  // Codes start at 1 while the array starts at 0, hence code - 1. Codes 0 and 7, checked next, lie
  // just outside the range on either side.
  for (int32_t code = 1; code <= 6; ++code) EXPECT_EQ(OvMetaData::getFormatFromTypeID(code), names[code - 1]);
  EXPECT_EQ(OvMetaData::getFormatFromTypeID(0), platform::localizedString("IDS_UNKNOWN_FORMAT"));
  EXPECT_EQ(OvMetaData::getFormatFromTypeID(7), platform::localizedString("IDS_UNKNOWN_FORMAT"));

  // A group packs the bit count into the top byte and the rate into the bits below, so 24 bits at
  // 96000 Hz is (24 << 56) + 96000. Sorting by this number orders by bit count first, then by
  // rate. Group 0 goes together with the shared "other" title.
  struct Case {
    int32_t bits;
    uint32_t rate;
    int64_t group;
    std::string title;
  };
  const std::string other = platform::localizedString("IDS_SAMPLINGRATE_OTHRER");
  // 16 bits at 44100 or 48000 Hz falls into group 0, but either a higher rate (16/88200) or more
  // bits (24/44100) gives a group of its own. Titles show a decimal only where there is one to
  // show: 44100 becomes 44.1kHz and 384000 becomes 384kHz, while 2822400 is cut to 2.8MHz.
  const Case cases[] = {
      {24, 96000, (int64_t{24} << 56) + 96000, "24bit/96kHz"},
      {16, 44100, 0, other},
      {1, 2822400, (int64_t{1} << 56) + 2822400, "1bit/2.8MHz"},
      {24, 44100, (int64_t{24} << 56) + 44100, "24bit/44.1kHz"},
      {16, 48000, 0, other},
      {16, 88200, (int64_t{16} << 56) + 88200, "16bit/88.2kHz"},
      {0, 96000, 0, other},  // lossy: no bit count
      {32, 384000, (int64_t{32} << 56) + 384000, "32bit/384kHz"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OvMetaData::createSamplingrateGroupWithBit(c.bits, c.rate), c.group) << c.bits << "/" << c.rate;
    EXPECT_EQ(OvMetaData::samplingrateTitleFromBit(c.bits, c.rate), c.title) << c.bits << "/" << c.rate;
  }
}

// Calls the class functions directly with plain values, so a failure here points at one conversion
// and not at a whole file read.
TEST_F(OvMetaDataTest, ReaderSteps) {
  // Packs the first character into the top byte, so "lpcm" is 0x6C70636D. The uint8_t casts keep a
  // negative char from spreading its sign over the other bytes.
  auto fourCC = [](const char* code) {
    return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 | uint32_t(uint8_t(code[2])) << 8 |
           uint32_t(uint8_t(code[3]));
  };
  EXPECT_EQ(OvMetaData::convertFormatIdToOvAudioFormat(fourCC("lpcm")), 1);
  EXPECT_EQ(OvMetaData::convertFormatIdToOvAudioFormat(fourCC("alac")), 2);
  for (const char* aac : {"aac ", "aace", "aacf", "aacg", "aach", "aacl", "aacp", "aacs"})
    EXPECT_EQ(OvMetaData::convertFormatIdToOvAudioFormat(fourCC(aac)), 3) << aac;
  EXPECT_EQ(OvMetaData::convertFormatIdToOvAudioFormat(fourCC(".mp3")), 4);
  // The whole code has to match; starting with "aac" is not enough.
  EXPECT_EQ(OvMetaData::convertFormatIdToOvAudioFormat(fourCC("aacx")), 0);
  EXPECT_EQ(OvMetaData::convertFormatIdToOvAudioFormat(0), 0);

  // The index is the flag value: 1 to 4 stand for 16, 20, 24 and 32 bits, and the values on either
  // side give 0, meaning no known bit count.
  const int32_t alacBits[] = {0, 16, 20, 24, 32, 0};
  for (uint32_t flags = 0; flags < 6; ++flags) EXPECT_EQ(OvMetaData::appleLosslessBitCount(flags), alacBits[flags]);

  EXPECT_EQ(OvMetaData::convertTrackNumber("5/12"), "5");
  EXPECT_EQ(OvMetaData::convertTrackNumber("7"), "7");
  // Only the part before the slash counts, so a total without a track number leaves an empty
  // string.
  EXPECT_EQ(OvMetaData::convertTrackNumber("/3"), "");

  EXPECT_EQ(OvMetaData::stringForOSType(fourCC("TIT2")), "TIT2");
  // A three-character code sits in the low bytes: fourCC reads the terminating zero as the fourth
  // byte, giving 0x54543200, and the shift makes it 0x00545432. The zero top byte must not show up
  // in the text.
  EXPECT_EQ(OvMetaData::stringForOSType(fourCC("TT2") >> 8), "TT2");
  EXPECT_EQ(OvMetaData::stringForOSType(0), "");

  EXPECT_EQ(OvMetaData::convertGenreIdToString(17), platform::localizedString("IDS_GENRE_17", "AudioLibrary"));
  // Guards the comparison above, which would also hold if both sides merely returned the key for
  // want of a translation.
  EXPECT_NE(OvMetaData::convertGenreIdToString(17), "IDS_GENRE_17");
  EXPECT_EQ(OvMetaData::convertGenreIdToString(147), platform::localizedString("IDS_GENRE_147", "AudioLibrary"));
  // 147 is the last genre with a name. Numbers outside the range, negative ones included, come
  // back as decimal text.
  EXPECT_EQ(OvMetaData::convertGenreIdToString(148), "148");
  EXPECT_EQ(OvMetaData::convertGenreIdToString(-1), "-1");

  // One query holds the odd cases together: an empty piece between two ampersands, a key without a
  // value, a percent escape, a repeated key and a value with a second equals sign.
  const platform::Dictionary query = OvMetaData::dictionaryFromQueryString("id=123&&flag&name=a%20b&id=456&x=1=2");
  EXPECT_EQ(query.at("id"), platform::Value("456"));  // a later key wins
  EXPECT_EQ(query.at("flag"), platform::Value(true));
  EXPECT_EQ(query.at("name"), platform::Value("a b"));
  // The value ends at the second equals sign; the "2" is dropped.
  EXPECT_EQ(query.at("x"), platform::Value("1"));
  // id, flag, name and x: the repeated id counts once and the empty piece adds no key.
  EXPECT_EQ(query.size(), 4u);
  EXPECT_TRUE(OvMetaData::dictionaryFromQueryString("").empty());

  for (const char* extension : {"dff", "DSF", "m4a", "mov", "alac", "flac", "fla", "wav", "mp3", "aac", "mp4"})
    EXPECT_TRUE(OvMetaData::isSupportedAudioFileExt(extension)) << extension;
  // "flac2" shows that a supported extension must match in full and not just as a prefix. "m4p" is
  // refused here in either case and is also what isDRMAudioFileExt reports.
  for (const char* extension : {"m4p", "M4P", "ogg", "", "flac2"})
    EXPECT_FALSE(OvMetaData::isSupportedAudioFileExt(extension)) << extension;
  EXPECT_TRUE(OvMetaData::isDRMAudioFileExt("M4p"));
  EXPECT_FALSE(OvMetaData::isDRMAudioFileExt("m4a"));

  EXPECT_FALSE(OvMetaData::createCoverArtFromData({}));
  // Bytes that are no image give no cover art, just like empty data.
  EXPECT_FALSE(OvMetaData::createCoverArtFromData({1, 2, 3}));
}

TEST_F(OvMetaDataTest, AlbumDisplayValuesFallBackToFileAndFolder) {
  const fs::path documents = platform::Paths::documents();
  // The percent sign has to survive the trip through the file URL, since the folder name is shown
  // as the album below.
  const fs::path folder = documents / "My Album%";
  fs::create_directories(folder);

  // A FLAC file without tags: empty texts; the display values fall back.
  auto untagged = OvMetaDataAlbum::initWithContentsOfURL(fileURL(writeFlac(folder / "01 First Song.flac", {})), false);
  ASSERT_TRUE(untagged);
  // The title is present but empty, not missing, so the fallback has to test for empty text as
  // well as for no value.
  EXPECT_EQ(untagged->title(), std::optional<std::string>(""));
  // The file name loses its extension but keeps its leading number.
  EXPECT_EQ(untagged->visibleTitle(), "01 First Song");
  EXPECT_EQ(untagged->visibleAlbum(), "My Album%");
  EXPECT_EQ(untagged->visibleArtist(), platform::localizedString("IDS_UNKNOWN_ARTIST"));
  EXPECT_EQ(untagged->visibleAlbumArtist(), platform::localizedString("IDS_UNKNOWN_ALBUMARTIST"));
  EXPECT_EQ(untagged->visibleGenre(), platform::localizedString("IDS_UNKNOWN_GENRE"));
  EXPECT_EQ(untagged->visibleComposer(), platform::localizedString("IDS_UNKNOWN_COMPOSER"));
  EXPECT_EQ(untagged->visibleCompilation(), 1);
  // 24 bits and 96000 Hz come from the STREAMINFO block in writeFlac, packed as
  // createSamplingrateGroupWithBit does it.
  EXPECT_EQ(untagged->samplingrate_group(), (int64_t{24} << 56) + 96000);

  // Directly in Documents: no folder name to show.
  auto atRoot = OvMetaDataAlbum::initWithContentsOfURL(fileURL(writeFlac(documents / "loose.flac", {})), false);
  ASSERT_TRUE(atRoot);
  // The file has the same missing album tag as before; only its place differs. The name of the
  // Documents folder itself must not appear as an album.
  EXPECT_EQ(atRoot->visibleAlbum(), platform::localizedString("IDS_UNKNOWN_ALBUM"));

  // Tags win; the album artist falls back to the artist unless the file is a compilation;
  // white space alone is no genre, but a genre is shown untrimmed.
  auto tagged = OvMetaDataAlbum::initWithContentsOfURL(
      fileURL(writeFlac(folder / "02.flac", {"TITLE=Real", "ALBUM=The Album", "ARTIST=Singer", "GENRE= Jazz ",
                                             "COMPOSER= \n\t "})),
      false);
  ASSERT_TRUE(tagged);
  EXPECT_EQ(tagged->visibleTitle(), "Real");
  EXPECT_EQ(tagged->visibleAlbum(), "The Album");
  // No album artist comment was written, so this value comes from ARTIST.
  EXPECT_EQ(tagged->visibleAlbumArtist(), "Singer");
  EXPECT_EQ(tagged->visibleGenre(), " Jazz ");
  // Space, newline and tab count as white space too, so this composer is treated as missing.
  EXPECT_EQ(tagged->visibleComposer(), platform::localizedString("IDS_UNKNOWN_COMPOSER"));
}

}  // namespace
