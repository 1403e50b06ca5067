// What the now-playing tests share: the controller over the scripted engine, an output device
// and renderer list the test sets, a scheduler the test moves, and an album of imported songs
// played from its first song.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "didl/XmlParser.h"
#include "fakes/FakeMediaServer.h"
#include "fakes/ManualScheduler.h"
#include "library/model/NASObjectItem.h"
#include "playback/control/ControllerTestSupport.h"
#include "playback/control/FakePlayEngine.h"
#include "screens/nowplaying/MusicViewController.h"
#include "screens/nowplaying/NowPlayingEnvironment.h"
#include "shell/list/OvTableViewController.h"
#include "ui/kit/NavStack.h"
#include "ui/kit/Settle.h"

namespace nowplayingtest {

struct FakeEnvironment : nowplaying::NowPlayingEnvironment {
  nowplaying::OutputDevice device;
  std::map<std::string, std::string> dacModels;  // device name -> second model name
  std::map<std::string, nowplaying::RendererInfo> renderers;
  int storage = 0;

  FakeEnvironment() { install(this); }
  ~FakeEnvironment() override { install(nullptr); }
  bool noSoundCard = false;
  nowplaying::OutputDevice outputDevice() override { return device; }
  bool playsWithoutSoundCard() override { return noSoundCard; }
  std::optional<std::string> dacModelName2(const std::string& name) override {
    auto it = dacModels.find(name);
    return it == dacModels.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  std::optional<nowplaying::RendererInfo> renderer(const std::string& udn) override {
    auto it = renderers.find(udn);
    return it == renderers.end() ? std::nullopt : std::optional<nowplaying::RendererInfo>(it->second);
  }
  int storageType(const platform::Url&) override { return storage; }
};

// An imported song with its album lines.
inline std::shared_ptr<BaseMediaItem> albumSong(const std::string& name, const std::string& album = "Harbour Lights",
                                                const std::string& artist = "Amara Quinn") {
  auto row = std::make_shared<SongItemData>();
  row->path = name + ".flac";
  row->title = name;
  row->albumTitle = album;
  row->artist = artist;
  return std::make_shared<DocumentItem>(row);
}

// A mouse event of the left button delivered to `widget` at `at` (its own coordinates).
inline void mouse(QWidget* widget, QEvent::Type type, QPoint at) {
  const QPointF local(at);
  const QPointF global(widget->mapToGlobal(at));
  const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent event(type, local, global, button, held, Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}
inline void press(QWidget* w, QPoint at) { mouse(w, QEvent::MouseButtonPress, at); }
inline void move(QWidget* w, QPoint at) { mouse(w, QEvent::MouseMove, at); }
inline void release(QWidget* w, QPoint at) { mouse(w, QEvent::MouseButtonRelease, at); }
inline void click(QWidget* w, QPoint at) {
  press(w, at);
  release(w, at);
}

// A left-button mouse event given to the window of `window` (a shown top-level widget), at `at`
// in its coordinates: Qt routes it as it routes the pointer, so a pressed button keeps every move
// and the release, wherever the pointer goes.
inline void windowMouse(QWidget* window, QEvent::Type type, QPoint at) {
  QWindow* handle = window->windowHandle();
  ASSERT_NE(handle, nullptr);
  const QPointF local(at);
  const QPointF global(window->mapToGlobal(at));
  const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent event(type, local, local, global, button, held, Qt::NoModifier);
  QApplication::sendEvent(handle, &event);
}

// The wait before a held previous or next winds, run out now.
inline void runOutHoldWait(QPushButton* button) {
  if (QPointer<QTimer> wait = button->findChild<QTimer*>(QStringLiteral("longPressTimer")))
    QMetaObject::invokeMethod(wait.data(), "timeout");
}

// A press on `button` through its window, its hold's wait run out when `holdFirst`, moved a
// little within the button, dragged off it to `away` (window coordinates), back onto it, and let
// go there. What the engine was told from the press on, after each step.
struct DragOffSteps {
  std::vector<std::string> heldWithin;
  std::vector<std::string> draggedOff;  // the wait run out again after the drag
  std::vector<std::string> letGoOnTheButton;
  bool downOnTheWayBack = true;
};
inline DragOffSteps holdAndDragOff(const FakePlayEngine& engine, QWidget* window, QPushButton* button, bool holdFirst,
                                   QPoint away) {
  auto since = [&engine, from = engine.calls.size()] {
    return std::vector<std::string>(engine.calls.begin() + std::ptrdiff_t(from), engine.calls.end());
  };
  const QPoint centre = button->mapTo(window, button->rect().center());
  DragOffSteps steps;
  windowMouse(window, QEvent::MouseButtonPress, centre);
  EXPECT_TRUE(button->isDown());
  if (holdFirst) runOutHoldWait(button);
  windowMouse(window, QEvent::MouseMove, centre + QPoint(2, 1));
  steps.heldWithin = since();
  windowMouse(window, QEvent::MouseMove, away);
  ui::settle();
  runOutHoldWait(button);
  steps.draggedOff = since();
  windowMouse(window, QEvent::MouseMove, centre);
  steps.downOnTheWayBack = button->isDown();
  windowMouse(window, QEvent::MouseButtonRelease, centre);
  ui::settle();
  steps.letGoOnTheButton = since();
  return steps;
}

// A navigation stack shown as the window's content, with `root` at its bottom.
struct ShownStack {
  ui::Screen* root = new ui::Screen;
  ui::NavStack stack{root};
  ShownStack() {
    stack.resize(375, 667);
    stack.show();
    stack.beginAppearanceTransition(true, false);
    stack.endAppearanceTransition();
  }
};

class NowPlayingFixture : public ::testing::Test {
 protected:
  void SetUp() override { shell::installListPlayManager(controller.manager.get()); }
  void TearDown() override {
    screen.reset();
    ui::settle();
    shell::installListPlayManager(nullptr);
  }

  // A media server's song: its artwork comes through the cache's queue. The server is a closed
  // port of this machine, so what the queue asks of it fails at once and holds nothing up.
  static std::shared_ptr<BaseMediaItem> serverSong(const std::string& id, const std::string& title) {
    platform::Error error;
    auto root = XmlParser::parserWithData(
        FakeMediaServer::didl({FakeMediaServer::track(id, title, "http://127.0.0.1:9/MediaItems/" + id + ".flac")}),
        &error);
    EXPECT_TRUE(root) << error.description;
    return std::make_shared<NASObjectItem>(std::make_shared<const UPnPObject>(root->children.at(0), &*root));
  }
  // Plays `count` songs from the first and opens the screen; a media server's songs with `fromServer`.
  void playAlbum(size_t count = 4, bool fromServer = false) {
    for (size_t i = 0; i < count; ++i)
      album.push_back(fromServer ? serverSong("s" + std::to_string(i + 1), "Server Track " + std::to_string(i + 1))
                                 : albumSong("Track " + std::to_string(i + 1)));
    ASSERT_TRUE(controller->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, album, album[0]));
    controller.engine->announceSource();
    controltest::drainMainQueue();
  }
  MusicViewController& open() {
    screen = std::make_unique<MusicViewController>(*controller.manager, nullptr, &scheduler);
    screen->resize(375, 667);
    return *screen;
  }
  template <typename T>
  T* child(const char* name) const {
    return screen->findChild<T*>(QString::fromLatin1(name));
  }
  QString text(const char* name) const { return child<QLabel>(name)->text(); }

  FakeEnvironment environment;
  controltest::Controller controller;
  ManualScheduler scheduler;
  MusicPlayManager::ItemList album;
  std::unique_ptr<MusicViewController> screen;
};

}  // namespace nowplayingtest
