// The home screen (with a last played song, portrait and wide), the splash and the start-up
// dialogs.
#include <QPointer>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <memory>

#include "Scenarios.h"
#include "library/db/SongItemData.h"
#include "library/model/DocumentItem.h"
#include "playback/control/FakePlayEngine.h"
#include "playback/control/MusicPlayManager.h"
#include "platform/MainQueue.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "screens/home/OvHomeViewController.h"
#include "screens/home/StartupDialogs.h"
#include "shell/container/TabContentsNavigationController.h"
#include "ui/kit/PresentationHost.h"
#include "ui/table/TableView.h"

namespace shots {

namespace {

// Shows the home screen with a last played song, the splash and the start-up dialogs. The home
// scenarios share one player with a fake engine, kept for the whole process: homeIn records a song
// through it, waits until that record is in the user defaults and only then creates the screen.
// The splash and the dialogs need none of this and are created directly.
MusicPlayManager& homePlayer() {
  static std::unique_ptr<MusicPlayManager> manager = [] {
    MusicPlayManager::Environment environment;
    environment.engine = std::make_unique<FakePlayEngine>();
    environment.renderer = std::make_unique<DetachedRendererPlayer>();
    // No renderer is ever found and a search does nothing, so the player stays with the fake
    // engine.
    environment.renderers.deviceOfUdn = [](const std::string&) { return false; };
    environment.renderers.research = [] {};
    // Moved, because the environment owns the engine and the renderer through unique pointers and
    // cannot be copied.
    return std::make_unique<MusicPlayManager>(std::move(environment));
  }();
  return *manager;
}

// Both songs made here share artist, album, length and format; only the file and the title differ.
std::shared_ptr<BaseMediaItem> sampleSong(const Stage& stage, const char* file, const char* en, const char* ja) {
  auto row = std::make_shared<SongItemData>();
  row->path = file;
  row->title = stage.text(en, ja).toStdString();
  row->artist = stage.text("Clara Venn", "\u9ad8\u702c\u30df\u30aa").toStdString();
  row->albumTitle = stage.text("Northgate Sessions", "\u6708\u898b\u5742\u30bb\u30c3\u30b7\u30e7\u30f3\u30ba").toStdString();
  row->duration = 245;
  row->samplingrate = 96000;
  row->bit = 24;
  row->format_type = 5;
  return std::make_shared<DocumentItem>(row);
}

// A home tab with a recorded last played list, in a window of `width` × `height`.
screens::OvHomeViewController* homeIn(Stage& stage, int width, int height) {
  static QTemporaryDir home;
  qputenv("ORVALO_HOME", home.path().toUtf8());
  // The player is installed before the screen exists, so that it is there when the screen first
  // appears.
  shell::installListPlayManager(&homePlayer());
  stage.window->resize(width, height);
  const auto start = sampleSong(stage, "Nocturne.flac", "Nocturne in Blue", "\u9752\u306e\u30ce\u30af\u30bf\u30fc\u30f3");
  // The start song is the same object as the first entry of its list, not a second copy of it.
  homePlayer().saveUpdatedSongWithMediaList(start, {start, sampleSong(stage, "Dawn.flac", "Dawn", "\u591c\u660e\u3051")});
  // Runs the main loop until the start item is stored, for 30 seconds at most, since the screen
  // created next is to show that song. After an earlier home scenario in the same process the key
  // is already there and the condition holds at once.
  platform::RunLoop::main().runUntil(
      [] { return !platform::UserDefaults::standard().objectForKey(MusicPlayManager::kStartItemKey).isNull(); },
      std::chrono::seconds(30));
  auto* homeScreen = new screens::OvHomeViewController;
  homeScreen->setViewType(ViewTypeHomeView);
  homeScreen->navigationItem().title = stage.text("Home", "\u30db\u30fc\u30e0");
  auto* stack = new shell::TabContentsNavigationController(homeScreen);
  auto* host = new ui::PresentationHost(stage.window);
  host->setRoot(stack);
  auto* layout = new QVBoxLayout(stage.window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(host);
  // The appearance is driven by hand, begin and then end, once the screen is in its stack and the
  // host in the layout.
  homeScreen->beginAppearanceTransition(true, false);
  homeScreen->endAppearanceTransition();
  return homeScreen;
}

}  // namespace

void addHomeScenarios(std::vector<Scenario>& list) {
  list.push_back({"home", "the home screen with a last played song, its top", [](Stage& s) { homeIn(s, 375, 667); }});
  list.push_back({"home-bottom", "the home screen scrolled to its store and special content cards", [](Stage& s) {
                    // The guarded pointer turns null when the screen is destroyed, so the blocks
                    // queued below do nothing if they run after that.
                    QPointer<screens::OvHomeViewController> home = homeIn(s, 375, 667);
                    // After the home screen's own queued reload has laid the rows out.
                    platform::MainQueue::async([home] {
                      // The inner block joins the queue only when the outer one runs, which puts
                      // it behind work that was queued in the meantime.
                      platform::MainQueue::async([home] {
                        if (home) home->tableView()->scrollToRow({0, screens::OvHomeViewController::RowSpecialContent});
                      });
                    });
                  }});
  list.push_back({"home-wide", "the home screen in a wide window", [](Stage& s) { homeIn(s, 1024, 700); }});
  list.push_back({"splash", "the splash after its two stages faded in", [](Stage& s) {
                    // The stage's window is the parent and so deletes the splash.
                    auto* splash = new screens::SplashViewController(s.window);
                    splash->resize(s.window->size());
                    splash->show();
                  }});
  // The handler ignores the answer; the dialog is only there to be seen.
  list.push_back({"dialog-startup", "the first-start dialog after the splash",
                  [](Stage&) { screens::StartUpDialogView::showWithHandler([](DialogBaseView&, int64_t) {}); }});
  list.push_back({"dialog-app-evaluate", "the request for the user's opinion",
                  [](Stage&) { screens::AppEvaluateDialogView::show(false, [](DialogBaseView&, int64_t) {}); }});
}

}  // namespace shots
