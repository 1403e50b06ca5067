/*
 * Checks the engine's decisions about output rate and format as plain functions, without playing
 * anything. Tables of cases feed chooseOutputSampleRate and computeOutputFormat; each row becomes
 * a test of its own, and deviceRates turns its listed rates into the engine's list type. The
 * format cases run on a fake converter that also answers the DSD interface, followed by a plain
 * one and by none at all. A separate test pins how a rate and a sample format share one list
 * entry.
 */
#include <gtest/gtest.h>

#include "engine/core/OvAudioEngine.h"

namespace {

// Keeps the order given and uses one sample format throughout, so rows differ only in their rates.
// No rates give an empty list, which is a case of its own.
OvRateList deviceRates(const std::vector<uint32_t>& rates) {
  OvRateList list;
  for (uint32_t r : rates) list.push_back(OvRateListEntryMake(r, kOvDeviceRateSampleFormat));
  return list;
}

// One row: the arguments of the choice and the rate it must return. `name` becomes the test's
// suffix, so it has to be unique and made of letters, digits and underscores.
struct RateCase {
  const char* name;
  uint32_t inputHz;
  int mode;
  std::vector<uint32_t> listed;
  uint32_t maxHz;
  uint32_t expectedHz;
};

class ChooseOutputSampleRate : public ::testing::TestWithParam<RateCase> {};

TEST_P(ChooseOutputSampleRate, PicksTheRateOfTheRules) {
  const RateCase& c = GetParam();
  EXPECT_EQ(OvAudioEngine::chooseOutputSampleRate(c.inputHz, c.mode, deviceRates(c.listed), c.maxHz),
            c.expectedHz);
}

// Some rows traced: in mode 2 a 44100 source with 176400 and 88200 listed gets 176400 under a
// limit of 192000, but 88200 under 96000. In mode 1 a source of 11025 takes the highest listed
// rate, 96000, while 11024 falls back to 44100. An empty list gives 44100 even for a 48000 source.
INSTANTIATE_TEST_SUITE_P(
    Table, ChooseOutputSampleRate,
    ::testing::Values(
        RateCase{"hi_res_on_48k_device_mode0", 192000, 0, {96000, 48000}, 768000, 96000},
        RateCase{"hi_res_on_48k_device_mode1", 192000, 1, {96000, 48000}, 768000, 96000},
        RateCase{"hi_res_on_48k_device_mode2", 192000, 2, {96000, 48000}, 768000, 96000},
        RateCase{"empty_list_mode0", 44100, 0, {}, 768000, 44100},
        RateCase{"empty_list_mode1", 96000, 1, {}, 768000, 44100},
        RateCase{"empty_list_mode2", 48000, 2, {}, 768000, 44100},
        RateCase{"source_rate_listed", 44100, 0, {96000, 44100}, 768000, 44100},
        RateCase{"below_mode_threshold_goes_to_fallback", 11024, 1, {96000}, 768000, 44100},
        RateCase{"at_mode_threshold_uses_mode", 11025, 1, {96000}, 768000, 96000},
        RateCase{"low_rate_listed_is_kept", 8000, 1, {96000, 8000}, 768000, 8000},
        RateCase{"power_of_two_up_to_max", 44100, 2, {176400, 88200}, 192000, 176400},
        RateCase{"power_of_two_limited_by_max", 44100, 2, {176400, 88200}, 96000, 88200},
        RateCase{"power_of_two_source_above_max", 192000, 2, {192000, 96000}, 96000, 96000},
        RateCase{"power_of_two_ignores_other_families", 44100, 2, {192000, 96000, 48000}, 768000, 44100},
        RateCase{"highest_within_max", 44100, 1, {384000, 192000, 96000}, 200000, 192000},
        RateCase{"highest_all_above_max_falls_back", 176400, 1, {192000, 96000}, 88200, 44100},
        RateCase{"fallback_respects_max", 96000, 0, {96000, 48000}, 50000, 48000},
        RateCase{"forced_96k_is_max_and_mode1", 44100, 1, {96000, 48000}, 96000, 96000},
        RateCase{"zero_rate", 0, 0, {44100}, 768000, 44100}),
    [](const ::testing::TestParamInfo<RateCase>& info) { return std::string(info.param.name); });

TEST(RateListEntry, KeepsRateAndFormatInTheirHalves) {
  OvRateListEntry e = OvRateListEntryMake(352800, 0x07040020);
  EXPECT_EQ(OvRateListEntryRate(e), 352800u);
  EXPECT_EQ(OvRateListEntrySampleFormat(e), 0x07040020u);
  // The rate fills the low 32 bits and the format the high ones. The constant is widened before
  // the shift, as shifting a 32-bit value by 32 is undefined.
  EXPECT_EQ(e, (uint64_t{0x07040020} << 32) | 352800u);
}

}  // namespace

#include "engine/FakeConverter.h"
#include "engine/convert/IOvDSDAudioConverter.h"

namespace {

class FakeDSD : public FakeConverter, public IOvDSDAudioConverter {
 public:
  // The base class is built first, so source() is static and takes the rate as an argument instead
  // of reading dsdRateHz_, which is not set yet.
  explicit FakeDSD(uint32_t dsdRateHz, uint32_t channels = 2)
      : FakeConverter(source(dsdRateHz, channels)), dsdRateHz_(dsdRateHz) {}
  // A DoP frame carries 16 DSD bits per channel: 2822400 becomes 176400, and 5644800 becomes
  // 352800.
  uint32_t getDoPRate() override { return dsdRateHz_ / 16; }
  // The same for every DSD rate, which is why each row without DoP expects 352800 as its graph
  // input.
  uint32_t getPCMRate() override { return 352800; }
  OvDSDMode getDSDMode() override { return mode_; }
  void setDSDMode(OvDSDMode mode) override { mode_ = mode; }
  OvDSDQualityMode getDSDQualityMode() override { return OvDSDQualityModeNormal; }
  void setDSDQualityMode(OvDSDQualityMode) override {}

 private:
  static std::shared_ptr<FakeSource> source(uint32_t rate, uint32_t channels) {
    auto s = std::make_shared<FakeSource>();
    s->rateHz = rate;
    s->bits = 1;
    // The number of vectors sets the channel count; one sample each will do, as only formats are
    // asked for.
    s->channels.assign(channels, std::vector<float>(1));
    return s;
  }
  uint32_t dsdRateHz_;
  OvDSDMode mode_ = OvDSDModePCM;
};

struct FormatCase {
  const char* name;
  uint32_t dsdRateHz;
  OvDSDMode dsdMode;
  std::vector<uint32_t> listed;
  uint32_t maxHz;
  bool dop;
  uint32_t graphInputHz;
  uint32_t outputHz;
  // Last and with a default, so that stereo rows can leave it out.
  uint32_t channels = 2;
};

class ComputeOutputFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(ComputeOutputFormat, DecidesDoPAndTheGraphFormats) {
  const FormatCase& c = GetParam();
  FakeDSD dsd(c.dsdRateHz, c.channels);
  // The mode under test goes in as an argument; the fake's own mode stays at PCM.
  const OvOutputFormats f = OvAudioEngine::computeOutputFormat(&dsd, c.dsdMode, 0, deviceRates(c.listed), c.maxHz);
  EXPECT_EQ(f.dop, c.dop);
  EXPECT_EQ(f.graphInput.mSampleRate, c.graphInputHz);
  EXPECT_EQ(f.graphOutput.mSampleRate, c.outputHz);
  // Compares every byte, so the engine's output must match the graph's in all fields.
  EXPECT_EQ(std::memcmp(&f.engineOutput, &f.graphOutput, sizeof(OvStreamDescription)), 0);
  if (c.dop) {
    EXPECT_EQ(f.graphOutput.mBitsPerChannel, 24u);
    // Packed 24-bit samples take 3 bytes a channel: 6 a frame in stereo, 3 in the mono row.
    EXPECT_EQ(f.graphOutput.mBytesPerFrame, 3u * c.channels);
    EXPECT_EQ(f.graphOutput.mFormatFlags, kOvAudioFormatFlagIsSignedInteger | kOvAudioFormatFlagIsPacked);
  } else {
    // Holds for the six-channel row as well: without DoP the graph always gives two planar
    // channels.
    EXPECT_EQ(f.graphOutput.mChannelsPerFrame, 2u);
    EXPECT_TRUE(f.graphOutput.mFormatFlags & kOvAudioFormatFlagIsNonInterleaved);
  }
}

// DoP needs its own rate both listed and within the limit. In dsd64_dop_above_max 176400 is listed
// but exceeds 96000, so the source goes in as PCM at 352800 and comes out at 44100.
INSTANTIATE_TEST_SUITE_P(
    Table, ComputeOutputFormat,
    ::testing::Values(
        FormatCase{"dsd64_dop_listed", 2822400, OvDSDModeDoP, {176400, 44100}, 768000, true, 176400, 176400},
        FormatCase{"dsd64_dop_not_listed", 2822400, OvDSDModeDoP, {352800, 44100}, 768000, false, 352800, 352800},
        FormatCase{"dsd64_dop_above_max", 2822400, OvDSDModeDoP, {176400, 44100}, 96000, false, 352800, 44100},
        FormatCase{"dsd128_needs_352k8", 5644800, OvDSDModeDoP, {352800}, 768000, true, 352800, 352800},
        FormatCase{"dsd128_with_only_176k4", 5644800, OvDSDModeDoP, {176400}, 768000, false, 352800, 176400},
        FormatCase{"pcm_mode_never_dop", 2822400, OvDSDModePCM, {176400, 352800}, 768000, false, 352800, 352800},
        FormatCase{"mono_dop", 2822400, OvDSDModeDoP, {176400}, 768000, true, 176400, 176400, 1},
        // DoP carries at most two channels.
        FormatCase{"six_channels_never_dop", 2822400, OvDSDModeDoP, {176400, 352800}, 768000, false, 352800, 352800,
                   6}),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

// DoP is requested here, yet a converter without the DSD interface must still be treated as PCM.
// Its 96000 is not listed, so mode 0 settles on 48000, and six channels become two.
TEST(ComputeOutputFormatPcm, GraphTakesTheSourceAndGivesTwoChannelsAtTheChosenRate) {
  auto s = std::make_shared<FakeSource>();
  s->rateHz = 96000;
  s->channels.assign(6, std::vector<float>(1));
  FakeConverter c(s);
  const OvOutputFormats f =
      OvAudioEngine::computeOutputFormat(&c, OvDSDModeDoP, 0, deviceRates({48000, 44100}), 768000);
  EXPECT_FALSE(f.dop);
  EXPECT_EQ(f.graphInput.mSampleRate, 96000);
  EXPECT_EQ(f.graphInput.mChannelsPerFrame, 6u);
  EXPECT_EQ(f.graphOutput.mSampleRate, 48000);
  EXPECT_EQ(f.graphOutput.mChannelsPerFrame, 2u);
  // Without a converter the call must still return, with an input format of zero channels.
  const OvOutputFormats none = OvAudioEngine::computeOutputFormat(nullptr, OvDSDModePCM, 0, {}, 768000);
  EXPECT_EQ(none.graphInput.mChannelsPerFrame, 0u);
}

}  // namespace
