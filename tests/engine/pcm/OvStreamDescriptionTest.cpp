/*
 * Checks the value helpers for stream descriptions: format ids mapped to a type, bit depths,
 * conversion between sample-format words and full descriptions, text conversion, and allocation of
 * buffer lists. The tests share no state. Most compare a helper's result with a literal table, and
 * the word tests also go back from the built description to the word, so a change to one direction
 * alone shows up. Null and unsupported input must give 0, false or an empty string.
 */
#include "engine/pcm/OvStreamDescription.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/pcm/OvAudioBufferList.h"

namespace {

TEST(StreamDescription, FormatTypeFromFormatID) {
  struct Case {
    const char* id;
    OvAudioFormatType type;
  } cases[] = {{"lpcm", OvAudioFormatTypePCM}, {"alac", OvAudioFormatTypeALAC}, {"aac ", OvAudioFormatTypeAAC},
               {"aace", OvAudioFormatTypeAAC}, {"aacf", OvAudioFormatTypeAAC},  {"aacg", OvAudioFormatTypeAAC},
               {"aach", OvAudioFormatTypeAAC}, {"aacl", OvAudioFormatTypeAAC},  {"aacp", OvAudioFormatTypeAAC},
               {"aacs", OvAudioFormatTypeAAC}, {".mp3", OvAudioFormatTypeMP3},  {"aacd", OvAudioFormatTypeUnknown},
               {"ima4", OvAudioFormatTypeUnknown}, {"flac", OvAudioFormatTypeUnknown}};
  for (const auto& c : cases) {
    // The first character lands in the top byte, so "lpcm" becomes 0x6C70636D. The uint8_t casts
    // keep a negative char from spreading sign bits over the other bytes.
    uint32_t id = (uint32_t(uint8_t(c.id[0])) << 24) | (uint32_t(uint8_t(c.id[1])) << 16) |
                  (uint32_t(uint8_t(c.id[2])) << 8) | uint8_t(c.id[3]);
    EXPECT_EQ(OvAudioFormatTypeFromFormatID(id), c.type) << c.id;
  }
}

TEST(StreamDescription, BitsPerChannelReadsALACFlags) {
  EXPECT_EQ(OvBitsPerChannel(nullptr), 0u);
  OvStreamDescription alac;
  alac.mFormatID = kOvAudioFormatAppleLossless;
  alac.mFormatFlags = 3;
  // With the field at 0, the expected 24 can only come from the format flags.
  alac.mBitsPerChannel = 0;
  EXPECT_EQ(OvBitsPerChannel(&alac), 24u);
  // The index is the flag value: 1 to 4 name a depth, while 0 and 5 lie outside that range and
  // give 0.
  const uint32_t expected[] = {0, 16, 20, 24, 32, 0};
  for (uint32_t flags = 0; flags < 6; ++flags) EXPECT_EQ(OvALACBitDepth(flags), expected[flags]);
  OvStreamDescription pcm;
  OvMakeIntegerPCMDescription(&pcm, 44100, 16, 2);
  EXPECT_EQ(OvBitsPerChannel(&pcm), 16u);
}

TEST(StreamDescription, SampleFormatWordsRoundTrip) {
  struct Case {
    OvSampleFormat word;
    uint32_t flags;
    uint32_t bytesPerFrameStereo;
  } cases[] = {{kOvSampleFormatInt8, 0x8, 2},
               {kOvSampleFormatInt16, 0xC, 4},
               {kOvSampleFormatInt24, 0xC, 6},
               {kOvSampleFormatInt32, 0xC, 8},
               {kOvSampleFormatFloat32Planar, 0x29, 4}};
  for (const auto& c : cases) {
    OvStreamDescription d;
    OvDescriptionFromSampleFormat(d, 96000, c.word, 2);
    EXPECT_EQ(d.mFormatID, kOvAudioFormatLinearPCM);
    EXPECT_EQ(d.mFormatFlags, c.flags) << std::hex << c.word;
    EXPECT_EQ(d.mBytesPerFrame, c.bytesPerFrameStereo);
    EXPECT_EQ(d.mBytesPerPacket, c.bytesPerFrameStereo);
    EXPECT_EQ(d.mFramesPerPacket, 1u);
    EXPECT_EQ(d.mBitsPerChannel, OvSampleFormatBits(c.word));
    EXPECT_EQ(OvSampleFormatOfDescription(&d), c.word);
  }
  EXPECT_EQ(OvSampleFormatOfDescription(nullptr), 0u);
  OvStreamDescription odd;
  OvMakeIntegerPCMDescription(&odd, 44100, 20, 2);
  EXPECT_EQ(OvSampleFormatOfDescription(&odd), 0u) << "no word for 20 bits";
  EXPECT_EQ(OvIntegerSampleFormat(12), 0u);
  EXPECT_EQ(OvIntegerSampleFormat(24), kOvSampleFormatInt24);
}

TEST(StreamDescription, WorkingFormatMatchesTheFloatWord) {
  OvStreamDescription planar, fromWord;
  EXPECT_FALSE(OvMakeFloatPlanarDescription(nullptr, 44100, 2));
  ASSERT_TRUE(OvMakeFloatPlanarDescription(&planar, 44100, 2));
  EXPECT_EQ(planar.mFormatFlags, 0x29u);
  EXPECT_EQ(planar.mBytesPerFrame, 4u);
  EXPECT_EQ(planar.mChannelsPerFrame, 2u);
  OvDescriptionFromSampleFormat(fromWord, 44100, kOvSampleFormatFloat32Planar, 2);
  // A byte comparison covers every field, so both builders must agree on all of them, even those
  // not checked above.
  EXPECT_EQ(std::memcmp(&planar, &fromWord, sizeof planar), 0);
  EXPECT_FALSE(OvMakeIntegerPCMDescription(nullptr, 44100, 16, 2));
}

TEST(StreamDescription, StringConversion) {
  EXPECT_EQ(OvStringFromCFString("audio/flac", "UTF-8"), "audio/flac");
  // The two UTF-8 bytes of the last letter become the single byte E9.
  EXPECT_EQ(OvStringFromCFString("caf\xC3\xA9", "ISO-8859-1"), "caf\xE9");
  EXPECT_EQ(OvStringFromCFString("\xE3\x81\x82", "ASCII"), "") << "unconvertible text";
  EXPECT_EQ(OvStringFromCFString("x", "NO-SUCH-ENCODING"), "");
}

TEST(AudioBufferList, AllocatesZeroedEntries) {
  auto list = OvAllocateAudioBufferList(6);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->mNumberBuffers, 6u);
  for (uint32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(list->mBuffers[i].mData, nullptr);
    EXPECT_EQ(list->mBuffers[i].mDataByteSize, 0u);
  }
}

}  // namespace
