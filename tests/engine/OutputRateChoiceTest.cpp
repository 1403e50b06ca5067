/*
 * Checks how the engine chooses an output sample rate, from a table of cases, and how a rate list
 * entry is packed. Each case gives a source rate, a mode, the rates a device lists and an upper
 * limit; the list is turned into packed entries and passed to the static chooser, whose answer
 * must equal the expected rate. The last test covers the packing by itself.
 */
#include <gtest/gtest.h>

#include "engine/OvAudioEngine.h"

namespace {

// The entries share one sample format and keep the order given, so a list varies in its rates
// alone.
OvRateList deviceRates(const std::vector<uint32_t>& rates) {
  OvRateList list;
  for (uint32_t r : rates) list.push_back(OvRateListEntryMake(r, kOvDeviceRateSampleFormat));
  return list;
}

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

// In the power-of-two cases 44100 Hz with a limit of 192000 gives 176400, four times the source,
// while a limit of 96000 leaves 88200, twice the source. Some expected rates, such as 44100 for
// the empty lists, are not in the case's list at all.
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
  EXPECT_EQ(e, (uint64_t{0x07040020} << 32) | 352800u);
}

}  // namespace
