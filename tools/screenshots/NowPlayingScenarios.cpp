// Now-playing scenarios: a 24-bit/96 kHz FLAC album playing through a USB DAC, in a tall and a
// wide window, with the information panel in place of the artwork, and the up-next dialog.
#include <QPainter>
#include <QPainterPath>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <memory>

#include "Scenarios.h"
#include "library/db/SongItemData.h"
#include "library/loading/ArtworkImageCacheManager.h"
#include "library/model/DocumentItem.h"
#include "platform/Image.h"
#include "playback/control/FakePlayEngine.h"
#include "playback/control/MusicPlayManager.h"
#include "screens/nowplaying/MusicViewController.h"
#include "screens/nowplaying/NextMusicDialogView.h"
#include "screens/meters/VisualizerView.h"
#include "screens/nowplaying/NowPlayingEnvironment.h"
#include "screens/nowplaying/PlayerPanelView.h"
#include "ui/kit/NavStack.h"

namespace shots {

namespace {

// The output the samples play through.
struct SampleOutput : nowplaying::NowPlayingEnvironment {
  // The name given here is the one dacModelName2 recognises below, so the two have to change
  // together for the model name to be found.
  nowplaying::OutputDevice outputDevice() override { return {"HD-DAC1", "USB", OvDeviceTypeHeadphones, true}; }
  std::optional<std::string> dacModelName2(const std::string& name) override {
    return name == "HD-DAC1" ? std::optional<std::string>("HD-DAC1") : std::nullopt;
  }
  // No name leads to a network renderer, so the samples stay on the local output.
  std::optional<nowplaying::RendererInfo> renderer(const std::string&) override { return std::nullopt; }
  int storageType(const platform::Url&) override { return 0; }
};

// The engine pointer only observes: the engine itself is owned by the manager, so the pointer is
// good for as long as the manager is. It is kept so that scenarios can set what the fake engine
// reports.
struct SamplePlayback {
  FakePlayEngine* engine = nullptr;
  std::unique_ptr<MusicPlayManager> manager;
  MusicPlayManager::ItemList album;
};

// Makes a library row in memory, with no database or file behind it. The number gives both the
// path and a slightly different size, so song 1 is Music/1.flac with 40130000 bytes. Rate, depth
// and format repeat what samplePlayback sets on the engine, so that the song and the playback
// agree.
std::shared_ptr<BaseMediaItem> sampleSong(const QString& title, const QString& album, const QString& artist, int number) {
  auto row = std::make_shared<SongItemData>();
  row->path = QStringLiteral("Music/%1.flac").arg(number).toStdString();
  row->title = title.toStdString();
  row->albumTitle = album.toStdString();
  row->artist = artist.toStdString();
  row->samplingrate = 96000;
  row->bit = 24;
  row->format_type = 5;
  row->filesize = uint64_t(38'400'000 + number * 1'730'000);
  // Five minutes, as the sample engine reports: rows that show the song (the last played on
  // home) read 0:00 without it.
  row->duration = 300;
  return std::make_shared<DocumentItem>(row);
}

// A cover of soft gradients and circles, cached for the song so the screen finds it at once.
void cacheArtwork(const BaseMediaItem& item) {
  const int side = 640;
  QImage image(side, side, QImage::Format_RGBA8888);
  QPainter painter(&image);
  QLinearGradient sky(0, 0, side, side);
  sky.setColorAt(0, QColor(28, 64, 110));
  sky.setColorAt(1, QColor(214, 120, 78));
  painter.fillRect(image.rect(), sky);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(255, 222, 160, 220));
  painter.drawEllipse(QPointF(side * 0.68, side * 0.36), side * 0.14, side * 0.14);
  // Five overlapping waves, each lower and more opaque than the one before: the alpha runs from 60
  // to 200 and the base line from 58 to 94 per cent of the height. The steps of 16 divide 640
  // evenly, so the crest ends exactly at the right edge before the shape is closed along the
  // bottom.
  for (int i = 0; i < 5; ++i) {
    painter.setBrush(QColor(12, 30, 54, 60 + i * 35));
    QPainterPath wave;
    const double y = side * (0.58 + i * 0.09);
    wave.moveTo(0, y);
    for (int x = 0; x <= side; x += 16) wave.lineTo(x, y + std::sin((x + i * 70) / 60.0) * 12);
    wave.lineTo(side, side);
    wave.lineTo(0, side);
    painter.drawPath(wave);
  }
  // Painting has to be finished before the pixels are read below.
  painter.end();
  // Copies the pixels as one block. At four bytes a pixel a row is 2560 bytes and needs no
  // padding, so the 1638400 bytes are just what an image of this width and height takes.
  platform::Data rgba(image.constBits(), image.constBits() + image.sizeInBytes());
  auto decoded = platform::Image::fromPixels(side, side, std::move(rgba));
  // Without an image nothing is cached, and the scenario goes on without this cover.
  if (!decoded) return;
  auto shared = std::make_shared<const platform::Image>(std::move(*decoded));
  // The cache key includes the size asked for, so the one image is stored under a key for each
  // size; a screen asking for a size not listed here would not find it.
  ArtworkImageCacheManager& cache = ArtworkImageCacheManager::sharedManager();
  // The now-playing screen's size and the wide layout's player panel's.
  for (double size : {640.0, double(PlayerPanelView::kArtworkSide)})
    cache.setCacheImage(shared, ArtworkImageCacheManager::cacheKeyFromMediaItem(item, size, size),
                        ArtworkImageCacheManager::costOfImage(*shared));
}

SamplePlayback& samplePlayback(const Stage& stage) {
  // The output, the folder and the playback below are static and shared by the scenarios of one
  // process. The language, album and engine values are set again on each call, so one scenario's
  // changes do not carry over into the next.
  static SampleOutput output;
  static QTemporaryDir home;
  nowplaying::NowPlayingEnvironment::install(&output);
  qputenv("ORVALO_HOME", home.path().toUtf8());
  // Made in one initialisation, so it goes before what its creation made (the transmitter).
  static SamplePlayback playback = [] {
    SamplePlayback made;
    MusicPlayManager::Environment environment;
    auto engine = std::make_unique<FakePlayEngine>();
    // Taken before the ownership moves into the environment, after which the local pointer is
    // empty.
    made.engine = engine.get();
    environment.engine = std::move(engine);
    environment.renderer = std::make_unique<DetachedRendererPlayer>();
    // No identifier is known as a renderer and searching again does nothing, so playback needs no
    // network.
    environment.renderers.deviceOfUdn = [](const std::string&) { return false; };
    environment.renderers.research = [] {};
    made.manager = std::make_unique<MusicPlayManager>(std::move(environment));
    return made;
  }();
  const QString album = stage.text("Harbour Lights (Deluxe Edition)", "\u6e2f\u306e\u706f\u308a\uff08\u30c7\u30e9\u30c3\u30af\u30b9\u76e4\uff09");
  const QString artist = stage.text("Amara Quinn & the Northgate Strings", "\u5929\u91ce\u3057\u305a\u304f\u3068\u6708\u898b\u5742\u30ab\u30eb\u30c6\u30c3\u30c8");
  const std::vector<QString> titles = {
      stage.text("Blue Hour over the Quay", "\u6e2f\u306e\u30d6\u30eb\u30fc\u30a2\u30ef\u30fc"),
      stage.text("Lanterns", "\u706f\u7bed"),
      stage.text("Salt and Cedar", "\u6f6e\u3068\u6749"),
      stage.text("Night Ferry", "\u591c\u306e\u30d5\u30a7\u30ea\u30fc"),
      stage.text("Low Tide Waltz", "\u5f15\u304d\u6f6e\u306e\u30ef\u30eb\u30c4"),
      stage.text("The Last Light", "\u6700\u5f8c\u306e\u5149")};
  playback.album.clear();
  for (size_t i = 0; i < titles.size(); ++i) playback.album.push_back(sampleSong(titles[i], album, artist, int(i + 1)));
  // The first song is the one that plays, so it alone is given a cover.
  cacheArtwork(*playback.album[0]);
  FakePlayEngine& engine = *playback.engine;
  // The engine reports these instead of reading them from a file, so they are set before playback
  // starts. Setting them on each call also undoes a DSD scenario that ran earlier.
  engine.formatType = 5;
  engine.rateHz = 96000;
  engine.bits = 24;
  engine.outputRateHz = 96000;
  engine.outputMode = 0;
  playback.manager->playWithMode(MusicPlayModeNormal, MusicRepeatModeAll, playback.album, playback.album[0]);
  engine.position = 83;
  return playback;
}

// The engine as it plays a DSD64 file converted to PCM at 176.4 kHz.
void playAsDSDConvertedToPCM(FakePlayEngine& engine) {
  // The rate is 64 times 44100 at one bit a sample, and the output rate is a sixteenth of it. This
  // has to come after samplePlayback, which puts the FLAC values back each time it is called.
  engine.formatType = 6;
  engine.rateHz = 2822400;
  engine.bits = 1;
  engine.outputRateHz = 176400;
  engine.outputMode = 0;
}

// Builds the now-playing screen in the stage's window and returns it, so that a scenario can act
// on it further. The window is sized before the screen exists, so the screen is first laid out at
// the tall or wide size wanted.
MusicViewController* nowPlayingIn(Stage& stage, QSize size, bool dsdAsPCM = false) {
  stage.window->resize(size);
  SamplePlayback& playback = samplePlayback(stage);
  if (dsdAsPCM) playAsDSDConvertedToPCM(*playback.engine);
  // An empty screen at the bottom of the stack, so that now-playing is pushed onto something, with
  // the navigation bar hidden. The stack is told it has appeared before the push.
  auto* root = new ui::Screen;
  auto* stack = new ui::NavStack(root, stage.window);
  stack->setBarHidden(true);
  auto* layout = new QVBoxLayout(stage.window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(stack);
  stack->beginAppearanceTransition(true, false);
  stack->endAppearanceTransition();
  auto* screen = new MusicViewController(*playback.manager);
  stack->push(screen, false);
  const std::vector<float> spectrum = sampleSpectrum();
  // Once the screen is shown: the visualiser takes reports only then.
  MusicPlayManager* manager = playback.manager.get();
  // Time stands still for the picture, so the bars stay where the report put them.
  QTimer::singleShot(0, screen, [screen, manager, spectrum] {
    // The clock is fixed before the first update, then the spectrum is reported and a second
    // update takes it in. The same spectrum serves for both channels. The timer is tied to the
    // screen, so nothing runs if the screen is gone by then.
    screen->visualizerView()->setClock([] { return 0.0; });
    screen->visualizerView()->fire();
    manager->audioPlayerDidUpdateAnalyzeData(spectrum, spectrum);
    screen->visualizerView()->fire();
  });
  return screen;
}

}  // namespace

// Gives other scenarios a manager with the sample album already playing. It belongs to the static
// playback, so the caller must not delete it. Calling this again restarts the album from its first
// song.
MusicPlayManager& samplePlaying(Stage& stage, bool dsdAsPCM) {
  SamplePlayback& playback = samplePlayback(stage);
  if (dsdAsPCM) playAsDSDConvertedToPCM(*playback.engine);
  return *playback.manager;
}

std::vector<float> sampleSpectrum() {
  // A few peaks over a slope.
  std::vector<float> spectrum(1025);
  // The level falls by 9 for each doubling of 1 + i / 6, with a ripple of at most 7 either way.
  // Entry 0 is exactly -34; entry 6 is one doubling along, at -43 plus about 4.4; the last, entry
  // 1024, lies near -101 before the ripple.
  for (size_t i = 0; i < spectrum.size(); ++i) {
    const double octave = std::log2(1.0 + double(i) / 6.0);
    spectrum[i] = float(-34.0 - 9.0 * octave + 7.0 * std::sin(double(i) * 0.37) * std::cos(double(i) * 0.11));
  }
  return spectrum;
}

void addNowPlayingScenarios(std::vector<Scenario>& list) {
  list.push_back({"nowplaying-portrait", "now-playing while a 24/96 FLAC plays through a USB DAC, tall window",
                  [](Stage& s) { nowPlayingIn(s, QSize(375, 667)); }});
  list.push_back({"nowplaying-wide", "now-playing while a 24/96 FLAC plays, wide window",
                  [](Stage& s) { nowPlayingIn(s, QSize(1024, 640)); }});
  list.push_back({"nowplaying-dsd-as-pcm", "now-playing while a DSD64 file plays converted to PCM: the PCM badge over the spectrum",
                  [](Stage& s) { nowPlayingIn(s, QSize(375, 667), true); }});
  list.push_back({"nowplaying-dsd-as-pcm-wide", "now-playing while a DSD64 file plays converted to PCM, wide window",
                  [](Stage& s) { nowPlayingIn(s, QSize(1024, 640), true); }});
  list.push_back({"nowplaying-info", "the information panel in place of the artwork", [](Stage& s) {
                    MusicViewController* screen = nowPlayingIn(s, QSize(375, 667));
                    // Called straight after the screen is built, so the panel is already switched
                    // when the queued spectrum report arrives.
                    screen->switchArtworkOrInfo();
                  }});
  list.push_back({"nowplaying-upnext", "the up-next dialog over now-playing",
                  [](Stage& s) { nowPlayingIn(s, QSize(375, 667))->showMusicTapped(); }});
  // Menus pop up once the screen is laid out, at its settings button.
  auto menuOver = [](QSize size, bool edit) {
    // The size and the flag are captured by value because the scenario runs long after menuOver
    // has returned.
    return [size, edit](Stage& s) {
      MusicViewController* screen = nowPlayingIn(s, size);
      // Queued after the timer that nowPlayingIn started, so the menu opens over a screen that has
      // had its spectrum.
      QTimer::singleShot(0, screen, [screen, edit] { edit ? screen->showEditView() : screen->settingMode(); });
    };
  };
  list.push_back({"nowplaying-menu", "the settings menu of now-playing, tall window", menuOver(QSize(375, 667), false)});
  list.push_back({"nowplaying-menu-wide", "the settings menu of now-playing, wide window",
                  menuOver(QSize(1024, 640), false)});
  list.push_back({"nowplaying-editmenu", "the shorter edit menu of now-playing", menuOver(QSize(375, 667), true)});
  list.push_back({"nowplaying-share", "the share dialog with the composed text and artwork",
                  [](Stage& s) { nowPlayingIn(s, QSize(375, 667))->shareMusic(); }});
}

}  // namespace shots
