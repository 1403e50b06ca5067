// What the now-playing screen shows of the source and the output: the format badge, the rates
// and the bit depth for each kind of source the engine reports, DoP showing the source's own
// rate, the output badge by DAC, renderer and transmitter, the level meter's source type and
// the choice of visualiser.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "screens/meters/RateMeterView.h"
#include "screens/meters/VisualizerView.h"
#include "screens/nowplaying/MusicViewDisplay.h"
#include "screens/nowplaying/NowPlayingTestSupport.h"
#include "shell/FormFactor.h"
#include "ui/kit/Settle.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "platform/LocalizedString.h"
#include "platform/UserDefaults.h"
#include "library/model/OVUtilityMediaItem.h"
#include "ui/controls/TickerLabel.h"

using namespace nowplayingtest;

namespace {

// One source as the fake engine reports it, followed by the texts the screen and its information
// panel must show for it. The first group is copied into the engine before playback; the second is
// only compared.
struct SourceCase {
  const char* name;
  int formatType;
  // Rates are in hertz. A bits value of 0, as in the MP3 and AAC rows, means the engine reports no
  // depth, and the panel is still expected to read "16bit".
  uint32_t rateHz, bits, outputRateHz;
  int outputMode;  // 1: DSD sent as DoP
  const char* format;
  const char* input;
  bool hiRes;
  // The expected text of the panel's bit depth row. The output text that follows is checked twice,
  // on the screen itself and in the panel's output section.
  const char* bitRow;
  const char* output;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in its
// messages; without it a failing parameter would appear as a dump of raw bytes.
void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.name; }

class SourceFormats : public NowPlayingFixture, public ::testing::WithParamInterface<SourceCase> {};

// Gives the value of one panel row for EXPECT_STREQ. The pointer leads into a single static string
// that the next call overwrites, so compare each result before asking for another. Section and
// index are not checked and must exist.
const char* row(const PlayMusicInfoView& panel, int section, int index) {
  static std::string value;
  value = panel.dataSource()[size_t(section)].rows[size_t(index)].value;
  return value.c_str();
}

}  // namespace

// Follows one source from the engine to the places that show it: the screen's labels, the panel's
// rows and the visualiser's model. They are checked together because a change that reaches only
// one of them would leave the screen contradicting itself.
TEST_P(SourceFormats, BadgeRatesAndBitDepth) {
  const SourceCase& c = GetParam();
  environment.device = {"HD-DAC1", "USB", OvDeviceTypeUSBAudio, true};
  // The device is called "HD-DAC1" and its model "HD-DAC1 Reference". The two differ so that the
  // checks below can tell a badge built from the model from one that merely repeats the device
  // name.
  environment.dacModels["HD-DAC1"] = "HD-DAC1 Reference";
  // The engine's values are in place before playback starts and the screen opens, so this test
  // covers what a newly opened screen reads. Later changes are the next test's subject.
  controller.engine->formatType = c.formatType;
  controller.engine->rateHz = c.rateHz;
  controller.engine->bits = c.bits;
  controller.engine->outputRateHz = c.outputRateHz;
  controller.engine->outputMode = c.outputMode;
  playAlbum(2);
  MusicViewController& view = open();

  EXPECT_EQ(view.formatBadgeText(), c.format);
  EXPECT_EQ(view.inputSamplingText(), c.input);
  EXPECT_EQ(view.inputIsHiRes(), c.hiRes);
  EXPECT_EQ(view.outputSamplingText(), c.output);
  EXPECT_EQ(view.outputBadgeText(), "HD-DAC1 Reference");
  EXPECT_TRUE(view.outputIsKnown());
  const PlayMusicInfoView& panel = *view.playMusicInfoView();
  EXPECT_STREQ(row(panel, 0, 0), c.format);
  EXPECT_STREQ(row(panel, 0, 4), c.bitRow);
  EXPECT_STREQ(row(panel, 0, 5), c.input);
  EXPECT_STREQ(row(panel, 1, 0), "HD-DAC1 Reference") << "the device row names the DAC model";
  EXPECT_STREQ(row(panel, 1, 1), c.output);
  // The visualiser follows the same rule as the label. In mode 1 the DSD64 row must give the model
  // 2822400, the source's rate, while the same source in mode 0 gives it 176400, the rate really
  // sent out.
  EXPECT_EQ(view.visualizerView()->model().outputSamplingRate(), c.outputMode == 1 ? c.rateHz : c.outputRateHz);
}

// The two DSD rows differ only in the output mode, which proves that the mode, not the rates,
// selects the output text. Their output rate is 2822400 / 16 = 176400. Each row's name becomes
// part of its test's name, so it must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    NowPlaying, SourceFormats,
    ::testing::Values(SourceCase{"Flac16_44k", 5, 44100, 16, 44100, 0, "FLAC", "44.1kHz", false, "16bit", "44.1kHz"},
                      SourceCase{"Flac24_96k", 5, 96000, 24, 96000, 0, "FLAC", "96kHz", true, "24bit", "96kHz"},
                      SourceCase{"Flac24_192k", 5, 192000, 24, 192000, 0, "FLAC", "192kHz", true, "24bit", "192kHz"},
                      // DoP carries DSD64 at 176.4 kHz; the output shows the source's 2.8 MHz.
                      SourceCase{"Dsd64AsDoP", 6, 2822400, 1, 176400, 1, "DSD", "2.8MHz", true, "1bit", "2.8MHz"},
                      SourceCase{"Dsd64AsPcm", 6, 2822400, 1, 176400, 0, "DSD", "2.8MHz", true, "1bit", "176.4kHz"},
                      SourceCase{"Mp3", 4, 44100, 0, 44100, 0, "MP3", "44.1kHz", false, "16bit", "44.1kHz"},
                      SourceCase{"Aac", 3, 48000, 0, 48000, 0, "AAC", "48kHz", false, "16bit", "48kHz"}),
    [](const auto& info) { return std::string(info.param.name); });

// An open screen has two ways to learn of new rates: the manager's report in the middle of a
// track, and a track change. Both are driven here on one screen, without opening it again.
TEST_F(NowPlayingFixture, OutputRateReportsAndTrackChangesRedrawTheRates) {
  controller.engine->formatType = 5;
  controller.engine->rateHz = 96000;
  controller.engine->bits = 24;
  controller.engine->outputRateHz = 96000;
  playAlbum(2);
  MusicViewController& view = open();
  ASSERT_EQ(view.outputSamplingText(), "96kHz");
  // The engine moved to the device's rate.
  controller.engine->outputRateHz = 192000;
  // The engine's field was changed first, so the argument and the engine agree whichever of them a
  // listener reads. The labels are checked straight after the call, without draining the main
  // queue.
  controller.manager->audioPlayerDidUpdateOutputSamplingrate(192000);
  EXPECT_EQ(view.outputSamplingText(), "192kHz");
  EXPECT_EQ(view.playMusicInfoView()->outputSamplingRate(), 192000u);
  // The next track is a 16/44.1 file.
  controller.engine->rateHz = 44100;
  controller.engine->bits = 16;
  controller.engine->outputRateHz = 44100;
  controller.engine->finishSongAndAdvance();
  // Unlike the direct report above, the track change is checked only after the main queue has been
  // drained; the work it posts there has to run before the labels can be compared.
  controltest::drainMainQueue();
  EXPECT_EQ(view.inputSamplingText(), "44.1kHz");
  EXPECT_FALSE(view.inputIsHiRes());
  EXPECT_EQ(view.outputSamplingText(), "44.1kHz");
  EXPECT_EQ(child<TickerLabel>("oSongTitleLbl")->text(), "Track 2");
  EXPECT_EQ(child<TickerLabel>("oAlbumTitleLbl")->text(), "Amara Quinn/Harbour Lights");
}

// Tests the badge rule as a plain function, with no screen. Each row gives, in order, whether a
// renderer plays, that renderer, the local device, the model found in the DAC table and whether a
// wireless transmitter is in use, then the expected text and whether the output counts as known.
TEST(NowPlayingOutputBadge, DecisionTable) {
  using nowplaying::OutputFacts;
  // Fills in the port and a default name, so that a row spells out only the type and the flag its
  // outcome depends on.
  auto device = [](int type, bool brevant, const char* name = "DAC") {
    return nowplaying::OutputDevice{name, "port", type, brevant};
  };
  // The maker's renderer must be shown by its model, "NA-1", and not by its longer name. The other
  // one has a name too, "Living Room", yet the badge reads "Other".
  nowplaying::RendererInfo makerRenderer{true, "NA-1", "brevant NA-1"};
  nowplaying::RendererInfo otherRenderer{false, "", "Living Room"};
  struct Case {
    const char* name;
    OutputFacts facts;
    const char* text;
    bool known;
  };
  // The rows also pin which fact wins. A table model counts only together with the maker's flag,
  // and not on a speaker: "X" becomes "Other". A playing renderer outranks the local device, so
  // the last row reads "Other" although the sound server's own name would otherwise be shown.
  const std::vector<Case> cases = {
      {"maker's network DAC", {true, makerRenderer, device(OvDeviceTypeBuiltInSpeaker, false), {}, false}, "NA-1", true},
      {"another renderer", {true, otherRenderer, device(OvDeviceTypeBuiltInSpeaker, false), {}, false}, "Other", false},
      {"Lightning", {false, {}, device(OvDeviceTypeUSBAudio, false, "Lightning"), {}, false}, "Lightning", true},
      {"maker's Bluetooth", {false, {}, device(OvDeviceTypeBluetooth, true, "BT-7"), {}, false}, "BT-7", true},
      {"other Bluetooth", {false, {}, device(OvDeviceTypeBluetooth, false, "Buds"), {}, false}, "Other", false},
      {"maker's USB DAC in the table", {false, {}, device(OvDeviceTypeUSBAudio, true), "DA-300", false}, "DA-300", true},
      {"USB DAC in the table, other maker", {false, {}, device(OvDeviceTypeUSBAudio, false), "DA-300", false}, "Other", false},
      {"maker's headphones in the table", {false, {}, device(OvDeviceTypeHeadphones, true), "HP-2", false}, "HP-2", true},
      {"table model on a speaker", {false, {}, device(OvDeviceTypeBuiltInSpeaker, true), "X", false}, "Other", false},
      {"wireless transmitter", {false, {}, device(OvDeviceTypeBuiltInSpeaker, false), {}, true}, "LHDC", true},
      {"desktop sound server",
       {false, {}, nowplaying::OutputDevice{"Desktop Sound (PipeWire)", "default", OvDeviceTypeOther, false, true}, {}, false},
       "Desktop Sound (PipeWire)", false},
      {"sound server, playing on a renderer",
       {true, otherRenderer, nowplaying::OutputDevice{"Desktop Sound", "default", OvDeviceTypeOther, false, true}, {}, false},
       "Other", false},
  };
  for (const Case& c : cases) {
    const auto badge = nowplaying::outputBadge(c.facts);
    EXPECT_EQ(badge.text, c.text) << c.name;
    EXPECT_EQ(badge.known, c.known) << c.name;
    // otherDAC is the exact opposite of known and does not follow from the text: the desktop sound
    // server is shown by its name and still has otherDAC set.
    EXPECT_EQ(badge.otherDAC, !c.known) << c.name;
  }
}

// Two more plain functions. The first visualiser case sets the other conditions as well, so it
// shows that a streaming URL wins over the renderer, the storage type and DoP together.
TEST(NowPlayingOutputBadge, LevelMeterSourceTypeAndVisualiserChoice) {
  // (item, media server, storage type, renderer) -> source type
  EXPECT_EQ(nowplaying::dsdSourceType(false, false, 0, false), 0);
  EXPECT_EQ(nowplaying::dsdSourceType(false, false, 0, true), 3);
  // For a media server the renderer flag turns 1 into 2, where a plain item goes from 0 to 3.
  EXPECT_EQ(nowplaying::dsdSourceType(true, true, 0, false), 1);
  EXPECT_EQ(nowplaying::dsdSourceType(true, true, 0, true), 2);
  EXPECT_EQ(nowplaying::dsdSourceType(true, false, 0, false), 0);
  EXPECT_EQ(nowplaying::dsdSourceType(true, false, 0, true), 3);
  EXPECT_EQ(nowplaying::dsdSourceType(true, false, 1, false), 4);
  // Storage type 2 gives 5 even with the renderer flag set, so the storage type is decided before
  // the renderer is looked at.
  EXPECT_EQ(nowplaying::dsdSourceType(true, false, 2, true), 5);

  using V = nowplaying::VisualizerChoice;
  // (streaming URL, renderer, network URL, storage type, DSD playing, output mode)
  EXPECT_EQ(nowplaying::visualizerChoice(true, true, true, 2, true, 1), V::Streaming);
  // Here a renderer, a network URL and storage type 2 are tried one at a time, with the rest off;
  // each is enough to choose the level meter.
  EXPECT_EQ(nowplaying::visualizerChoice(false, true, false, 0, false, 0), V::LevelMeter);
  EXPECT_EQ(nowplaying::visualizerChoice(false, false, true, 0, false, 0), V::LevelMeter);
  EXPECT_EQ(nowplaying::visualizerChoice(false, false, false, 2, false, 0), V::LevelMeter);
  // For local DSD the output mode decides: 1 gives the level meter, 0 the spectrum, and 5 no
  // visualiser at all.
  EXPECT_EQ(nowplaying::visualizerChoice(false, false, false, 0, true, 1), V::LevelMeter);
  EXPECT_EQ(nowplaying::visualizerChoice(false, false, false, 0, true, 0), V::Spectrum);
  EXPECT_EQ(nowplaying::visualizerChoice(false, false, false, 0, true, 5), V::None);
  // Storage type 1 keeps the spectrum, unlike type 2 above, although the source type function
  // gives both a number of their own.
  EXPECT_EQ(nowplaying::visualizerChoice(false, false, false, 1, false, 0), V::Spectrum);
}

TEST_F(NowPlayingFixture, DoPShowsTheLevelMeterAndPcmTheSpectrum) {
  controller.engine->formatType = 6;
  controller.engine->rateHz = 2822400;
  controller.engine->bits = 1;
  controller.engine->outputMode = 1;
  playAlbum(1);
  MusicViewController& view = open();
  view.show();
  // isVisibleTo asks whether the widget would show if the screen did, so the answer does not
  // depend on the state of the window around it.
  EXPECT_TRUE(view.dsdVisualizerView()->isVisibleTo(&view));
  EXPECT_FALSE(view.visualizerView()->isVisibleTo(&view));
  controller.engine->outputMode = 0;
  // The open screen has to swap its visualisers on this report alone; no track starts and the
  // screen is not opened again.
  controller.manager->audioPlayerDidUpdateOutputMode(0);
  EXPECT_FALSE(view.dsdVisualizerView()->isVisibleTo(&view));
  EXPECT_TRUE(view.visualizerView()->isVisibleTo(&view));
  EXPECT_EQ(view.dsdVisualizerView()->model().sourceType(), 0) << "a local file on the device";
}

// DSD converted to PCM shows the spectrum with a "PCM" badge at the gauge's top-left corner; a
// PCM source shows the spectrum without it, in the narrow and the wide layout alike.
TEST_F(NowPlayingFixture, DSDConvertedToPCMShowsThePCMBadgeOverTheSpectrumOnly) {
  struct Case {
    const char* name;
    int formatType;
    uint32_t rateHz, bits, outputRateHz;
    bool pad;
    bool badge;
  };
  const Case cases[] = {
      {"DSD64 as PCM", 6, 2822400, 1, 176400, false, true},
      {"DSD64 as PCM, wide", 6, 2822400, 1, 176400, true, true},
      {"FLAC 24/96", 5, 96000, 24, 96000, false, false},
      {"FLAC 24/96, wide", 5, 96000, 24, 96000, true, false},
  };
  // Levels run from -40 down to -46 and start over every seven entries, so neighbouring entries
  // differ and the gauge has bars to draw beneath the badge.
  std::vector<float> spectrum(1025);
  for (size_t i = 0; i < spectrum.size(); ++i) spectrum[i] = -40.0f - float(i % 7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set before the screen is created, so that the screen is built in the layout under test.
    shell::setPad(c.pad);
    controller.engine->formatType = c.formatType;
    controller.engine->rateHz = c.rateHz;
    controller.engine->bits = c.bits;
    controller.engine->outputRateHz = c.outputRateHz;
    // Mode 0 for each case: the DSD rows are therefore conversions to PCM, not DoP, which would
    // bring up the level meter instead.
    controller.engine->outputMode = 0;
    album.clear();
    playAlbum(1);
    MusicViewController& view = open();
    view.resize(c.pad ? QSize(1024, 700) : QSize(375, 667));
    view.show();
    ui::settle();
    meters::VisualizerView* spectrumView = view.visualizerView();
    ASSERT_TRUE(spectrumView->isVisibleTo(&view));
    controller.manager->audioPlayerDidUpdateAnalyzeData(spectrum, spectrum);
    spectrumView->fire();
    QImage image(spectrumView->size(), QImage::Format_ARGB32);
    // A new QImage holds undefined pixels. Black makes whatever the view leaves unpainted fail the
    // grey test below, which wants red above 100.
    image.fill(Qt::black);
    spectrumView->render(&image);
    // The badge's grey text near the gauge's top-left corner: the bars there are blue, and the
    // window's light background shows only at the gauge's rounded corners.
    const double gauge = image.width() * meters::VisualizerView::kGaugePixelHeight / meters::VisualizerView::kGaugePixelWidth;
    // The gauge spans the full width and is centred vertically, so this is the margin above it.
    // With an image 300 high and a gauge of 200 the margin is 50, and the scan covers rows 0 to
    // 99: the margin and the gauge's top quarter.
    const double top = (image.height() - gauge) / 2;
    int text = 0;
    for (int y = 0; y < std::min(image.height(), int(top + gauge / 4)); ++y)
      for (int x = 0; x < image.width() / 5; ++x) {
        const QColor p = image.pixelColor(x, y);
        // Adds 1 for a mid-grey pixel: red between 100 and 200 and neighbouring channels less than
        // 12 apart. (150, 150, 150) counts; black, a near-white background and a strongly blue bar
        // do not.
        text += p.red() > 100 && p.red() < 200 && std::abs(p.red() - p.green()) < 12 && std::abs(p.green() - p.blue()) < 12;
      }
    // With a badge a minimum is enough, since the exact number of grey pixels depends on how the
    // font is drawn. Without one, not a single grey pixel is allowed.
    if (c.badge)
      EXPECT_GE(text, 10) << "no badge over the spectrum";
    else
      EXPECT_EQ(text, 0) << "a badge over a PCM source";
    // Destroys this case's screen before the layout changes for the next; view and spectrumView
    // must not be used after this.
    screen.reset();
  }
  // The form factor outlives the fixture, so the narrow layout is put back for the tests that
  // follow.
  shell::setPad(false);
}

TEST_F(NowPlayingFixture, AnUnknownDeviceReadsOtherAndTheNoDeviceRow) {
  environment.device = {"Built-in Audio", "", OvDeviceTypeBuiltInSpeaker, false};
  playAlbum(1);
  MusicViewController& view = open();
  EXPECT_EQ(view.outputBadgeText(), "Other");
  EXPECT_FALSE(view.outputIsKnown());
  EXPECT_TRUE(view.visualizerView()->model().otherDAC());
  // The panel's data holds the string-table key here, where a recognised DAC puts its model name
  // in the same row.
  EXPECT_EQ(view.playMusicInfoView()->dataSource()[1].rows[0].value, "IDS_LBL_PLAYMUSICINFO_ROW_NODEVICE");
}

TEST(NowPlayingBreadcrumb, CategoryTitlesPickTheBody) {
  auto item = albumSong("Blue Hour", "Night Drives", "Cedar & Flint");
  auto& defaults = platform::UserDefaults::standard();
  // Stored and shown under the vocabulary's fixed name.
  const std::string source = ListViewDefine::titleOfDeviceType(DeviceTypeDocument).value();
  const std::string shown = "High Resolution-";
  // A category left by an earlier run or test would add parts to the text. With none stored, the
  // breadcrumb is just the source and the song.
  defaults.removeObject(source);
  EXPECT_EQ(nowplaying::breadcrumbText(*item, DeviceTypeDocument), shown + "Blue Hour");
  // setString takes the value first and the key second. The category is stored as the tab's title
  // in the current language, so it has to be produced by the same lookup the breadcrumb compares
  // with.
  defaults.setString(platform::localizedString("IDS_TABTITLE_ALBUM"), source);
  EXPECT_EQ(nowplaying::breadcrumbText(*item, DeviceTypeDocument), shown + "Night Drives-Blue Hour");
  defaults.setString(platform::localizedString("IDS_TABTITLE_ARTIST"), source);
  EXPECT_EQ(nowplaying::breadcrumbText(*item, DeviceTypeDocument), shown + "Cedar & Flint-Night Drives-Blue Hour");
  defaults.setString(platform::localizedString("IDS_TABTITLE_PLAYLIST"), source);
  // The playlist's own name lies under a second key, the source's title with "PlaylistName" added.
  defaults.setString("Road Trip", source + "PlaylistName");
  EXPECT_EQ(nowplaying::breadcrumbText(*item, DeviceTypeDocument), shown + "Road Trip-Blue Hour");
  // Another source's category does not count for this one; an unknown title gives the song.
  const std::string other = ListViewDefine::titleOfDeviceType(DeviceTypeNAS).value();
  // This source now holds a title that matches no category, while the NAS source holds the album
  // one. Reading the wrong key would give "High Resolution-Night Drives-Blue Hour".
  defaults.setString("Somewhere", source);
  defaults.setString(platform::localizedString("IDS_TABTITLE_ALBUM"), other);
  EXPECT_EQ(nowplaying::breadcrumbText(*item, DeviceTypeDocument), shown + "Blue Hour");
}

// A part the song lacks keeps its place, empty between its two "-".
TEST(NowPlayingBreadcrumb, EmptyPartsKeepTheirPlace) {
  auto& defaults = platform::UserDefaults::standard();
  const std::string source = ListViewDefine::titleOfDeviceType(DeviceTypeiTunes).value();
  struct Case {
    const char* category;
    const char* title;
    const char* album;
    const char* artist;
    const char* expected;
  };
  // The artist category builds source, artist, album and title. With artist and album empty that
  // leaves three dashes in a row, "Music Folder---Blue Hour". The "Lo-Fi" row shows that a dash
  // inside a title is kept as it is, so the text cannot be split back into its parts.
  const Case cases[] = {
      {"IDS_TABTITLE_ALBUM", "Blue Hour", "", "Cedar & Flint", "Music Folder--Blue Hour"},
      {"IDS_TABTITLE_ARTIST", "Blue Hour", "", "", "Music Folder---Blue Hour"},
      {"IDS_TABTITLE_ARTIST", "Blue Hour", "Night Drives", "", "Music Folder--Night Drives-Blue Hour"},
      {"IDS_TABTITLE_ARTIST", "", "Night Drives", "Cedar & Flint", "Music Folder-Cedar & Flint-Night Drives-"},
      {"IDS_TABTITLE_ALBUM", "", "", "", "Music Folder--"},
      {"IDS_TABTITLE_MUSICLIST", "Lo-Fi", "Night Drives", "Cedar & Flint", "Music Folder-Lo-Fi"},
  };
  for (const Case& c : cases) {
    defaults.setString(platform::localizedString(c.category), source);
    auto item = albumSong(c.title, c.album, c.artist);
    EXPECT_EQ(nowplaying::breadcrumbText(*item, DeviceTypeiTunes), c.expected) << c.category << " " << c.title;
  }
  defaults.removeObject(source);
}

// Sources by their fixed names, in every language; the device library, whose name is a phone's
// brand, as the desktop's Music folder in the user's language.
TEST(NowPlayingBreadcrumb, SourcesByTheirFixedNamesAndTheMusicFolderByItsOwn) {
  auto item = albumSong("Blue Hour", "Night Drives", "Cedar & Flint");
  struct Case {
    const char* language;
    int64_t source;
    const char* expected;
  };
  const Case cases[] = {
      {"en", DeviceTypeiTunes, "Music Folder-Blue Hour"},
      {"en", DeviceTypeDocument, "High Resolution-Blue Hour"},
      {"ja", DeviceTypeDocument, "High Resolution-Blue Hour"},
      {"en", DeviceTypeNAS, "DLNA-Blue Hour"},
      {"ja", DeviceTypeWirelessStorage, "Wireless Storage-Blue Hour"},
      {"en", DeviceTypeSpotify, "Spotify-Blue Hour"},
      {"ja", DeviceTypeiTunes, "ミュージック-Blue Hour"},
  };
  for (const Case& c : cases) {
    // The language applies to the whole process, so each case sets its own instead of relying on
    // the one before.
    platform::setPreferredLanguage(c.language);
    platform::UserDefaults::standard().removeObject(ListViewDefine::titleOfDeviceType(c.source).value());
    EXPECT_EQ(nowplaying::breadcrumbText(*item, c.source), c.expected) << c.language << " " << c.source;
  }
  // Other breadcrumb tests expect the English "Music Folder" and would fail if the last case's
  // Japanese stayed in force.
  platform::setPreferredLanguage("en");
}
