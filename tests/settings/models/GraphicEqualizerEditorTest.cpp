// The graphic editor's rules against a recording play controller and a real preset store:
// interpolation and truncation, band counts, labels, snapshots, flat, undo and save.
#include <gtest/gtest.h>

#include <map>

#include "settings/models/EqualizerEditorsTestSupport.h"
#include "settings/models/GraphicEqualizerEditor.h"

using namespace eqtest;

namespace {

// Wires an editor to a session, a recording player and a store holding the two fixed presets. A
// test first places settings in player.current, then calls startEditing, because the editor reads
// what plays and not the preset at the path. Edits then show up in player.applied, snapshots in
// gainHistories, and saves in the store and player.selections.
class GraphicEditor : public testing::Test {
 protected:
  GraphicEditor()
      : store(writeFixedPresets(), testsupport::makeTempDir("eq-documents")),
        player(store),
        session(store, player),
        editor(session) {}

  // Keys drop the fraction, so 62.5 Hz is found under 62, and two bands with the same whole
  // frequency would leave only the later one. Looking up an absent frequency with [] gives 0, the
  // same as a flat band.
  std::map<int64_t, float> bandsOf(const OvEqualizerSettings& s) {
    std::map<int64_t, float> bands;
    for (const auto& b : s.bandData()) bands[int64_t(b->frequency())] = b->gain();
    return bands;
  }

  // Declaration order is construction order: the player takes the store, the session takes both,
  // and the editor takes the session. Reordering these would bind references to objects not yet
  // built.
  EqualizerManager store;
  RecordingPlayer player;
  EqualizerEditSession session;
  GraphicEqualizerEditor editor;
};

}  // namespace

TEST(GraphicEqualizerRules, SliderTitlesFromFrequencies) {
  const std::map<int64_t, std::string> cases{{25, "25"},   {630, "630"},   {999, "999"},  {1000, "1K"},
                                             {16000, "16K"}, {1600, "1.6K"}, {2500, "2.5K"}, {6300, "6.3K"}};
  for (const auto& [hz, title] : cases) EXPECT_EQ(GraphicEqualizerEditor::titleFromTag(hz), title) << hz;
}

TEST(GraphicEqualizerRules, InterpolationBetweenNeighbouringBands) {
  // Ten bands, 32 Hz at +6 and the rest at 0, seen on the fifteen-band row.
  auto tenBands = settingsOf({{32, 6}, {64, 0}, {125, 0}, {250, 0}, {500, 0}, {1000, 0}, {2000, 0}, {4000, 0},
                              {8000, 0}, {16000, 0}});
  struct Case {
    std::shared_ptr<OvEqualizerSettings> settings;
    int64_t hz;
    double gain;
  };
  // Interpolation is linear in Hz and the result is cut to a tenth toward zero. For 25 Hz that is
  // 6 × 25 / 32 = 4.6875, so 4.6; for 40 Hz it is 6 − 6 × 8 / 32 = 4.5. The mirrored pair at 150
  // Hz gives −0.23 and must become −0.2, where rounding down would give −0.3.
  const Case cases[] = {
      {tenBands, 25, 4.6},                             // between 0 dB at 0 Hz and +6 at 32 Hz
      {tenBands, 40, 4.5},                             // between +6 at 32 and 0 at 64
      {tenBands, 32, 6},                               // its own band
      {settingsOf({{1000, 3}, {500, -3}}), 2000, 3},  // nothing above: the band below
      {settingsOf({{100, -3}, {200, 3.46f}}), 150, 0.2},  // −3 + 6.46/2 = 0.23 → 0.2
      {settingsOf({{100, 3}, {200, -3.46f}}), 150, -0.2},
      {settingsOf({{62.5f, 5}}), 62, 5},              // a band matches by its integer frequency
      {settingsOf({}), 1000, 0},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(GraphicEqualizerEditor::interpolatedGain(*c.settings, c.hz), c.gain, 1e-6) << c.hz;
}

TEST(GraphicEqualizerRules, TruncationAndLabels) {
  EXPECT_DOUBLE_EQ(truncateToTenth(3.46), 3.4);
  EXPECT_DOUBLE_EQ(truncateToTenth(-3.46), -3.4);
  EXPECT_DOUBLE_EQ(truncateToTenth(2.3), 2.3);
  EXPECT_DOUBLE_EQ(truncateToTenth(-0.04), 0);
  // The sign is chosen from the shortened value, so −0.04 at one decimal reads "0.0" and not
  // "-0.0". Zero carries no sign, and positive values carry a plus.
  const std::map<std::pair<double, int>, std::string> labels{
      {{-0.004, 2}, "0.00"}, {{0.0, 1}, "0.0"}, {{-0.04, 1}, "0.0"}, {{3.25, 1}, "+3.2"}, {{-0.5, 2}, "-0.50"}};
  for (const auto& [input, text] : labels) EXPECT_EQ(signedValueText(input.first, input.second), text);

  // Every tenth a slider takes stays itself once a preset has kept it as a float.
  for (int tenths = -120; tenths <= 120; ++tenths) {
    const double shown = tenths / 10.0;
    // The trip through float is the hard part: 2.3 comes back as about 2.29999995, which a bare
    // truncation would turn into 2.2.
    const double kept = truncateToTenth(double(float(shown)));
    EXPECT_NEAR(kept, shown, 1e-9) << tenths;
    EXPECT_EQ(signedValueText(kept, 1), signedValueText(shown, 1)) << tenths;
  }
}

TEST_F(GraphicEditor, ABandKeepsTheValueItShowsThroughSaveAndReload) {
  player.current = store.getSettingsWithIndexPath({0, 0});
  editor.startEditing({0, 0});
  // Slider 5 of the ten-band row is 1000 Hz. As a float 9.2 is slightly below 9.2, so a plain cut
  // on reload would show +9.1.
  editor.setSliderValue(5, 9.2, true);
  const EqualizerIndexPath saved = editor.save("Mine");
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    player.current = store.getSettingsWithIndexPath(saved);
    editor.startEditing(saved);
    EXPECT_EQ(signedValueText(editor.sliderValue(5), 1), "+9.2");
    EXPECT_FLOAT_EQ(bandsOf(*editor.currentSettings())[1000], 9.2f);
    editor.save("Mine");
  }
}

TEST_F(GraphicEditor, BandCountFollowsTheSettingsThatPlay) {
  struct Case {
    size_t bands;
    int64_t type;
  };
  // Ten bands is the last count that fits the short row; eleven already needs fifteen sliders, and
  // no bands at all falls back to ten.
  for (const Case& c : {Case{0, 10}, Case{10, 10}, Case{11, 15}, Case{15, 15}}) {
    std::vector<std::pair<float, float>> bands;
    // The frequencies run 100, 200, 300 and so on, mostly off the slider rows, so the count alone
    // decides the row.
    for (size_t i = 0; i < c.bands; ++i) bands.push_back({float(100 + i * 100), 1});
    player.current = settingsOf(bands);
    editor.startEditing({0, 0});
    EXPECT_EQ(editor.bandType(), c.type) << c.bands;
    EXPECT_EQ(editor.rowValues().size(), size_t(c.type));
  }
}

TEST_F(GraphicEditor, EveryStepIsHeardAndEachGestureLeavesOneSnapshot) {
  player.current = store.getSettingsWithIndexPath({0, 0});
  editor.startEditing({0, 0});
  EXPECT_EQ(session.title(), "Bass");
  // Opening a preset records its starting state as the first snapshot, and undo stays disabled
  // while that is the only one.
  EXPECT_EQ(editor.gainHistories().size(), 1u);
  EXPECT_FALSE(editor.isUndoEnabled());

  // The last argument marks the end of a gesture. All three calls reach the player, but only the
  // one passing true adds a snapshot.
  editor.setSliderValue(5, 2.0, false);
  editor.setSliderValue(5, 3.46, false);
  editor.setSliderValue(5, 3.46, true);
  EXPECT_EQ(player.applied.size(), 3u);
  EXPECT_EQ(editor.gainHistories().size(), 2u);
  EXPECT_TRUE(editor.isUndoEnabled());
  auto bands = bandsOf(*player.current);
  EXPECT_FLOAT_EQ(bands[1000], 3.4f);
  EXPECT_FLOAT_EQ(bands[32], 6.0f);
  EXPECT_EQ(player.current->bandData().size(), 10u);
  EXPECT_FLOAT_EQ(player.current->bandData()[0]->bandwidth(), 2.0f);

  // Knobs go in as their labels show them.
  editor.setGain(-3.25, true);
  editor.setBalance(-0.004, true);
  EXPECT_FLOAT_EQ(player.current->gain(), -3.2f);
  EXPECT_FLOAT_EQ(player.current->balance(), 0.0f);
  EXPECT_EQ(editor.balanceLabel(), "0.00");

  // A snapshot does not follow later changes.
  const float kept = bandsOf(*editor.gainHistories()[1])[1000];
  editor.setSliderValue(5, -6, true);
  EXPECT_FLOAT_EQ(bandsOf(*editor.gainHistories()[1])[1000], kept);
}

TEST_F(GraphicEditor, FlatTakesNoSnapshotAndUndoReturnsToTheStoredPreset) {
  player.current = store.getSettingsWithIndexPath({0, 1});
  editor.startEditing({0, 1});
  ASSERT_EQ(editor.bandType(), 15);
  // Slider 0 is 25 Hz here, stored at +1, so the later undo can be told apart from a return to
  // this edit's 9.
  editor.setSliderValue(0, 9, true);
  const size_t snapshots = editor.gainHistories().size();

  editor.flat();
  EXPECT_EQ(editor.gainHistories().size(), snapshots);
  EXPECT_EQ(player.current->bandData().size(), 15u);
  for (const auto& band : player.current->bandData()) EXPECT_EQ(band->gain(), 0);
  EXPECT_EQ(player.current->gain(), 0);

  // Undo goes straight to the stored preset, overall gain included, instead of back one gesture,
  // and it records a snapshot of its own.
  editor.undo();
  auto bands = bandsOf(*player.current);
  EXPECT_FLOAT_EQ(bands[25], 1);
  EXPECT_FLOAT_EQ(bands[250], 6);
  EXPECT_FLOAT_EQ(player.current->gain(), -1.5f);
  EXPECT_FLOAT_EQ(editor.sliderValue(0), 1);
  EXPECT_EQ(editor.gainHistories().size(), snapshots + 1);
  // The selection was never changed by editing.
  EXPECT_TRUE(player.selections.empty());
}

TEST_F(GraphicEditor, SwitchingBandsInterpolatesButDoesNotApply) {
  player.current = store.getSettingsWithIndexPath({0, 0});
  editor.startEditing({0, 0});
  const size_t applied = player.applied.size();
  editor.switchBandType();
  EXPECT_EQ(editor.bandType(), 15);
  // The new row is filled from Bass, whose lowest band is +6 at 32 Hz, so the sliders move
  // although the player has been sent nothing.
  EXPECT_NEAR(editor.sliderValue(0), 4.6, 1e-9);  // 25 Hz
  EXPECT_NEAR(editor.sliderValue(1), 4.5, 1e-9);  // 40 Hz
  EXPECT_EQ(player.applied.size(), applied);
  editor.switchBandType();
  EXPECT_EQ(editor.bandType(), 10);
}

TEST_F(GraphicEditor, SavingTwiceWithTheDefaultNameMakesTwoPresetsAndSelectsEach) {
  player.current = store.getSettingsWithIndexPath({0, 0});
  editor.startEditing({0, 0});
  // Slider 9 is the last of the ten, 16000 Hz, which is the band read back from the second saved
  // preset below.
  editor.setSliderValue(9, -4, true);
  EXPECT_EQ(editor.save("User Made"), (EqualizerIndexPath{1, 0}));
  // A repeated default name does not overwrite: the second save appends a row to section 1, where
  // the user presets live, and selects it.
  EXPECT_EQ(editor.save("User Made"), (EqualizerIndexPath{1, 1}));
  EXPECT_EQ(store.getRowCountInSection(1), 2);
  EXPECT_EQ(store.getNameWithIndexPath({1, 0}), "User Made");
  EXPECT_EQ(store.getNameWithIndexPath({1, 1}), "User Made");
  EXPECT_EQ(player.selections, (std::vector<EqualizerIndexPath>{{1, 0}, {1, 1}}));
  EXPECT_EQ(session.selectedIndex(), (EqualizerIndexPath{1, 1}));
  EXPECT_EQ(session.edittingID(), 1);
  EXPECT_FLOAT_EQ(bandsOf(*store.getSettingsWithIndexPath({1, 1}))[16000], -4);
}

TEST_F(GraphicEditor, NoSettingsStartsFlatOnTenBands) {
  // The path still names Bass, with its +6 at 32 Hz. All zeros therefore shows that the values
  // come from the player's settings, with null read as flat.
  player.current = nullptr;
  editor.startEditing({0, 0});
  EXPECT_EQ(editor.bandType(), 10);
  for (double v : editor.rowValues()) EXPECT_EQ(v, 0);
  EXPECT_EQ(editor.gain(), 0);
}
