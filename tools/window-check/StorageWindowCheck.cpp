// storage-window: the storage accessories used through the real window with real pointer events
// (XTest). A FAT32 image mounted through FUSE below ORVALO_REMOVABLE_ROOT stands for a USB stick
// as the program finds removable volumes here; the fake Wi-Fi storage device runs on 127.0.0.2,
// and the preferences point the program at it (search address and ports). A fresh home's
// imported library holds songs of distinct tones. Through the window: the external storage tab
// lists both storages; three songs are copied to each from the library management's edit list,
// and the storage status has a section for each (the device's free space checked);
// a song on the stick and one on the device are played from the storage tab's folder lists (the
// capture must be the file decoded); one song moves from the stick into the library and one is
// deleted on the device through the storage edit lists. Every file is compared with cmp (or
// found gone) and the library database read with SQL. Last, the stick is pulled (detached at
// once) while a long song is being copied to it and one of its songs plays: the user is told the
// copy failed, the stick's song stops and leaves the play queue, the stick's list empties, and
// once it is plugged in again it holds no part of that song; the library still holds it. Then a
// song of the stick is copied to the device and back and moved there and back through the
// storage edit lists, each step first with the device cutting the transfer off: the failure
// told, the source whole, nothing new on either side and nothing left in the temporary folder.
//   storage-window [--out DIR]     (root, under X: ctest runs it with xvfb-run at 1600 x 1000)
// Exit status 0 when every step holds, 77 when no FAT32 image can be mounted here or the X
// server offers no XTest (the reason on stderr).
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <X11/keysym.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "Hands.h"
#include "LibrarySongPaths.h"
#include "RemovableImage.h"
#include "UserSteps.h"
#include "WifiDiskSteps.h"
#include "WindowCheck.h"
#include "app/MainWindow.h"
#include "fakes/wifidisk/FakeWifiDisk.h"
#include "library/model/BaseMediaItem.h"
#include "library/model/OVUtilityMediaItem.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "playback/control/MusicPlayManager.h"
#include "screens/library/OvAlbumListViewController.h"
#include "screens/library/OvMusicListViewController.h"
#include "screens/nowplaying/MusicViewController.h"
#include "settings/ui/combined/OvUIUXSettingViewController.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/frame/TopTabViewController.h"
#include "library/build/DocumentEditManager.h"
#include "shell/library/MediaQuerySource.h"
#include "shell/list/EditActions.h"
#include "shell/list/OvTableViewController.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "shell/vocabulary/ShellTypes.h"
#include "shell/vocabulary/ViewType.h"
#include "storage/manager/AppStorageFileManager.h"
#include "storage/facade/OvEditStorageFileCheckStatus.h"
#include "storage/ui/lists/OvEditStorageFileListViewController.h"
#include "storage/ui/lists/OvStorageFileListViewController.h"
#include "storage/ui/status/OvStorageStatusViewController.h"
#include "storage/ui/top/OvExternalStorageViewController.h"
#include "ui/dialogs/DialogBaseView.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/dialogs/ProgressDialogView.h"
#include "ui/dialogs/SingleSelectDialogView.h"
#include "ui/kit/PresentationHost.h"
#include "ui/kit/Screen.h"
#include "ui/kit/Settle.h"
#include "ui/stores/Strings.h"
#include "ui/table/TableModel.h"
#include "ui/table/TableView.h"

namespace {

namespace fs = std::filesystem;
using storageui::OvEditStorageFileListViewController;
using storageui::OvExternalStorageViewController;
using storageui::OvStorageFileListViewController;
using windowcheck::clickRow;
using windowcheck::Hands;
using windowcheck::screenshot;
using windowcheck::shown;
using windowcheck::visible;
using windowcheck::waitFor;

constexpr uint32_t kRateHz = 44100;
constexpr const char* kPcmName = "storagecapture";
constexpr const char* kAlbum = "Four Woods";
constexpr const char* kStickFolder = "ORVALOUSB";
constexpr const char* kDeviceName = "Fake Disk";
constexpr int kSkip = 77;

struct Song {
  const char* title;
  double hz;
  uint32_t frames;
};
// Three short songs for the copies, and a long one of noise (it barely compresses) that is still
// being written when the stick is pulled.
constexpr Song kSongs[] = {{"Amber Tone", 330.0, 101237}, {"Birch Tone", 495.0, 110001}, {"Cedar Tone", 660.0, 97331}};
constexpr Song kLong = {"Long Noise", 0, kRateHz * 90};

int fail(const std::string& what) {
  std::fprintf(stderr, "storage-window: FAILED: %s\n", what.c_str());
  return 1;
}

// A 16-bit stereo tone, or noise for a frequency of 0; neither channel starts at zero, so the
// first frame is not taken for the device's leading silence.
bool writeSong(const fs::path& path, const Song& song, int track) {
  uint32_t noise = 12345;
  return windowcheck::writeFlac(
      path, {{"TITLE", song.title}, {"ALBUM", kAlbum}, {"ARTIST", "Northgate"}, {"TRACKNUMBER", std::to_string(track)}},
      kRateHz, 16, song.frames, [&](uint32_t frame, int channel) {
        if (song.hz > 0) return windowcheck::toneSample(song.hz, kRateHz, frame, channel);
        noise = noise * 1664525u + 1013904223u;  // called frame by frame, channel by channel
        return int32_t(int16_t(noise >> 16));
      });
}

// The tool button of a screen's navigation action, clicked once it shows and is enabled.
bool clickAction(Hands& hands, const std::function<QAction*()>& action) {
  QToolButton* button = nullptr;
  // Found after the events are settled and clicked at once: the bar makes its buttons anew.
  if (!waitFor([&] {
        ui::settle();
        QAction* wanted = action();
        button = wanted ? shown<QToolButton>([&](QToolButton* b) { return b->defaultAction() == wanted && b->isEnabled(); })
                        : nullptr;
        return button != nullptr;
      }))
    return false;
  hands.click(button);
  return true;
}

bool clickButton(Hands& hands, const std::function<QPushButton*()>& find) {
  QPushButton* button = nullptr;
  if (!waitFor([&] {
        ui::settle();
        button = find();
        QWidget* top = button ? button->window() : nullptr;
        return button && button->isVisible() && button->isEnabled() && top &&
               QRect(top->mapToGlobal(QPoint(0, 0)), top->size())
                   .contains(QRect(button->mapToGlobal(QPoint(0, 0)), button->size()));
      }))
    return false;
  hands.click(button);
  return true;
}

// What an edit does besides its clicks.
struct EditHooks {
  std::function<void()> beforeOK;  // just before the confirmation's OK
  // On the wait, once it shows; a text back fails the edit with it.
  std::function<std::string(ProgressDialogView&)> whileWaiting;
  QString* message = nullptr;  // receives the result's message
};

// The edit button of the shown edit list's container, the option titled `option` of the choice
// it opens, and the confirmation's OK; the title of the result dialog that follows (closed with
// its button), or what went wrong in brackets.
// The confirmation is shot as `shot` followed by "-asked".
QString runEdit(Hands& hands, shell::ListContainerViewController* container, const QString& option, const QString& out,
                const char* shot, const EditHooks& hooks = {}) {
  if (!clickAction(hands, [&]() -> QAction* {
        auto& actions = container->navigationItem().rightActions;
        return actions.size() == 1 && actions.front()->isEnabled() ? actions.front() : nullptr;
      }))
    return "(no edit button)";
  // Every option reads whole: the choice is as wide as its titles need within the window.
  SingleSelectDialogView* shownChoice = nullptr;
  if (waitFor([&] { return (shownChoice = shown<SingleSelectDialogView>()) != nullptr; })) {
    windowcheck::settle();
    for (const auto& item : shownChoice->items())
      if (item.height > 0 && windowcheck::plain(item.button->text()) != item.button->toolTip())
        return "(an option reads \"" + item.button->text() + "\" in a choice " +
               QString::number(shownChoice->oContentsView()->width()) + " px wide)";
  }
  if (!clickButton(hands, [&]() -> QPushButton* {
        auto* choice = shown<SingleSelectDialogView>();
        if (!choice) return nullptr;
        for (const auto& item : choice->items())
          if (item.height > 0 && item.button->toolTip() == option) return item.button;
        return nullptr;
      }))
    return "(no option " + option + ")";
  OKCancelDialogView* confirm = nullptr;
  if (!waitFor([&] { return (confirm = shown<OKCancelDialogView>()) != nullptr && confirm->isEnabled(); }))
    return "(no confirmation)";
  // Shot once the choice has gone from over it.
  waitFor([&] { return shown<SingleSelectDialogView>() == nullptr; });
  screenshot(out, (std::string(shot) + "-asked").c_str());
  QPointer<OKCancelDialogView> asked(confirm);
  if (hooks.beforeOK) hooks.beforeOK();
  if (!clickButton(hands, [&]() -> QPushButton* { return asked ? asked->oDeleteBtn() : nullptr; })) return "(no OK)";
  if (hooks.whileWaiting) {
    ProgressDialogView* wait = nullptr;
    if (!waitFor([&] { return (wait = shown<ProgressDialogView>()) != nullptr; })) return "(no wait shown)";
    if (const std::string wrong = hooks.whileWaiting(*wait); !wrong.empty()) return QString::fromStdString("(" + wrong + ")");
  }
  OKCancelDialogView* result = nullptr;
  if (!waitFor([&] {
        result = shown<OKCancelDialogView>([&](OKCancelDialogView* d) { return d != asked.data() && d->isEnabled(); });
        return result != nullptr;
      }, std::chrono::seconds(120)))
    return "(no result)";
  const QString title = result->oTitleLbl()->text();
  if (hooks.message) *hooks.message = result->oMessageLbl()->text();
  // Shot once the wait has gone from over it and it stands at its full size.
  waitFor([&] { return shown<ProgressDialogView>() == nullptr; });
  QPointer<OKCancelDialogView> settling(result);
  waitFor([&] {
    ui::settle();
    return !settling || settling->oContentsView()->height() >= settling->panelHeight();
  }, std::chrono::seconds(3));
  screenshot(out, (std::string(shot) + "-told").c_str());
  QPointer<OKCancelDialogView> told(result);
  QPushButton* close = result->oOnlyBtn()->isVisible() ? result->oOnlyBtn() : result->oDeleteBtn();
  if (!clickButton(hands, [&] { return told ? close : nullptr; }) || !waitFor([&] { return !told || !told->isVisible(); }))
    return "(the result stays open)";
  return title;
}

// The files of a folder in the order its directory holds them.
std::vector<std::string> directoryOrder(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) names.push_back(entry.path().filename().string());
  return names;
}

bool sameBytes(const fs::path& a, const fs::path& b) {
  const std::string command = "cmp '" + a.string() + "' '" + b.string() + "' >&2";
  return std::system(command.c_str()) == 0;
}

// The song rows' paths below Documents, read with SQL from the library's database file.
std::set<std::string> songPaths(const fs::path& documents) { return librarySongPaths(documents / ".ovmedia.db"); }

std::string describe(const std::set<std::string>& paths) {
  std::string text;
  for (const auto& p : paths) text += (text.empty() ? "" : ", ") + p;
  return "{" + text + "}";
}


// The list container a content screen is shown in.
shell::ListContainerViewController* containerOf(QWidget* screen) {
  for (QObject* p = screen ? screen->parent() : nullptr; p; p = p->parent())
    if (auto* container = qobject_cast<shell::ListContainerViewController*>(p)) return container;
  return nullptr;
}

// The first row whose media item `matches`, in any section.
std::optional<ui::IndexPath> itemRow(shell::OvTableViewController& list, const std::function<bool(const BaseMediaItem&)>& matches) {
  for (int section = 0; section < list.numberOfSections(); ++section)
    for (int row = 0; row < list.numberOfRows(section); ++row) {
      const auto item = list.mediaItemAtIndexPath({section, row});
      if (item && matches(*item)) return ui::IndexPath{section, row};
    }
  return std::nullopt;
}

// A shown storage folder list of `deviceType` whose listing has ended, other than `before`.
template <typename List>
List* listedFolder(MainWindow& window, int64_t deviceType, QWidget* before = nullptr) {
  List* list = nullptr;
  waitFor([&] {
    list = nullptr;
    for (List* l : window.findChildren<List*>())
      if (l->isVisible() && l != before && l->deviceType() == deviceType && !l->loading() && l->dataSource()) list = l;
    return list != nullptr;
  });
  return list;
}

std::optional<int> fileRow(OvStorageFileListViewController& list, const std::string& name) {
  const auto& rows = list.dataSource();
  for (size_t i = 0; rows && i < rows->size(); ++i)
    if ((*rows)[i]->assetURL().lastPathComponent() == name) return int(i);
  return std::nullopt;
}

std::vector<std::string> rowNames(OvStorageFileListViewController& list) {
  std::vector<std::string> names;
  if (list.dataSource())
    for (const auto& item : *list.dataSource()) names.push_back(item->assetURL().lastPathComponent());
  return names;
}

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& n : names) text += (text.empty() ? "" : ", ") + n;
  return "[" + text + "]";
}

// The screens and dialogs on show: what one press of Escape changes.
std::vector<QWidget*> onShow() {
  std::vector<QWidget*> widgets;
  for (QWidget* w : QApplication::allWidgets())
    if (w->isVisible() && (qobject_cast<ui::Screen*>(w) || qobject_cast<DialogBaseView*>(w))) widgets.push_back(w);
  std::sort(widgets.begin(), widgets.end());
  return widgets;
}

// Escape pressed, as the user goes back a screen at a time, until `done` holds; each press is
// followed by a wait for what it changed, not for a fixed while.
bool escapeUntil(Hands& hands, const std::function<bool()>& done) {
  for (int press = 0; press < 12 && !done(); ++press) {
    const std::vector<QWidget*> before = onShow();
    hands.key(XK_Escape);
    waitFor([&] {
      ui::settle();
      return done() || onShow() != before;
    }, std::chrono::seconds(3));
  }
  return done();
}

bool closePresented(Hands& hands, ui::PresentationHost& host) {
  return escapeUntil(hands, [&] { return host.presented().empty() && !shown<DialogBaseView>(); });
}

// The settings opened from the home tab's settings button: in the wide window the settings list
// with the library management beside it.
settingsui::OvUIUXSettingViewController* openSettings(Hands& hands, MainWindow& window, ui::PresentationHost& host) {
  if (!closePresented(hands, host)) return nullptr;
  hands.click(window.tabs()->itemButton(TabTypeHome));
  if (!clickAction(hands, [&]() -> QAction* {
        for (auto* c : window.findChildren<shell::ListContainerViewController*>())
          if (c->isVisible() && c->viewType() == ViewTypeHomeView && !c->navigationItem().rightActions.isEmpty())
            return c->navigationItem().rightActions.front();
        return nullptr;
      }))
    return nullptr;
  settingsui::OvUIUXSettingViewController* settings = nullptr;
  waitFor([&] { return (settings = shown<settingsui::OvUIUXSettingViewController>()) != nullptr; });
  return settings;
}

// The library management's songs of the album with `titles` ticked, then the edit choice's
// option; the result's title.
QString editLibrarySongs(Hands& hands, MainWindow& window, ui::PresentationHost& host, const std::vector<std::string>& titles,
                         const QString& option, const QString& out, const char* shot) {
  if (!openSettings(hands, window, host)) {
    screenshot(out, "x-settings");
    return "(the settings did not open)";
  }
  screens::OvAlbumListViewController* albums = nullptr;
  std::optional<ui::IndexPath> albumRow;
  if (!waitFor([&] {
        albums = shown<screens::OvAlbumListViewController>([](auto* l) { return l->viewType() == ViewTypeEditHDAlbumList; });
        if (albums) albumRow = itemRow(*albums, [](const BaseMediaItem& i) { return i.albumTitle() == std::string(kAlbum); });
        return albumRow && clickRow(hands, albums, *albumRow);
      }))
    return "(the library management does not show the album)";
  screens::OvMusicListViewController* songs = nullptr;
  if (!waitFor([&] {
        songs = shown<screens::OvMusicListViewController>([](auto* l) { return l->viewType() == ViewTypeEditHDMusicList; });
        return songs && itemRow(*songs, [&](const BaseMediaItem& i) { return i.title() == titles.front(); });
      }))
    return "(the album's edit list does not show its songs)";
  // Each row ticked before the next is clicked.
  for (size_t k = 0; k < titles.size(); ++k) {
    const auto row = itemRow(*songs, [&](const BaseMediaItem& i) { return i.title() == titles[k]; });
    if (!row || !clickRow(hands, songs, *row) ||
        !waitFor([&] { return shell::listDocumentEditor().selectPaths().size() == k + 1; }))
      return QString::fromStdString("(the row of " + titles[k] + " did not tick)");
  }
  screenshot(out, shot);
  return runEdit(hands, containerOf(songs), option, out, shot);
}

// The storage edit list of `deviceType` from the settings list's management row, opened on its
// product folder; the files named ticked, then the edit choice's option.
QString editStorageFiles(Hands& hands, MainWindow& window, ui::PresentationHost& host, int64_t deviceType,
                         const std::vector<std::string>& names, const QString& option, const QString& out, const char* shot,
                         const EditHooks& hooks = {}) {
  auto* settings = openSettings(hands, window, host);
  if (!settings) return "(the settings did not open)";
  const int64_t settingRow = deviceType == DeviceTypeStorage ? settingsui::OvUIUXSettingViewController::kRowExternalStorage
                                                             : settingsui::OvUIUXSettingViewController::kRowWirelessStorage;
  if (!waitFor([&] {
        const auto path = settings->indexPathFromSettingRow(settingRow);
        return path && settings->isRowEnabled(*path) && clickRow(hands, settings, *path);
      }))
    return "(the settings offer no management of the storage)";
  auto* list = listedFolder<OvEditStorageFileListViewController>(window, deviceType);
  if (!list) return "(the storage's edit list did not list its files)";
  const auto folder = fileRow(*list, AppStorageFileManager::kProductFolderName);
  if (!folder || !clickRow(hands, list, {0, *folder})) return "(no product folder on the storage)";
  auto* files = listedFolder<OvEditStorageFileListViewController>(window, deviceType, list);
  if (!files) return "(the product folder did not list its files)";
  // A row still ticked after a failed edit stays so: a click would untick it.
  const auto ticked = [&](int row) {
    const auto& rows = files->dataSource();
    return files->checkStatus() && rows && size_t(row) < rows->size() &&
           files->checkStatus()->isCheckFileURL((*rows)[size_t(row)]->assetURL());
  };
  for (const std::string& name : names) {
    const auto row = fileRow(*files, name);
    if (!row || (!ticked(*row) && (!clickRow(hands, files, {0, *row}) || !waitFor([&] { return ticked(*row); }))))
      return QString::fromStdString("(the row of " + name + " did not tick)");
  }
  if (files->checkStatus()->checkCount() != names.size()) return "(other rows are ticked)";
  screenshot(out, shot);
  return runEdit(hands, containerOf(files), option, out, shot, hooks);
}

// The storage tab's row of `name` clicked, then the product folder: its list once loaded.
OvStorageFileListViewController* openProductFolder(Hands& hands, MainWindow& window, ui::PresentationHost& host,
                                                   const QString& name, int64_t deviceType) {
  if (!closePresented(hands, host)) return nullptr;
  hands.click(window.tabs()->itemButton(TabTypeExternalStorage));
  OvExternalStorageViewController* top = nullptr;
  // Folder lists of an earlier visit: back to the tab's top screen.
  if (!escapeUntil(hands, [&] { return (top = visible<OvExternalStorageViewController>(window)) != nullptr; }))
    return nullptr;
  if (!waitFor([&] {
        top->reloadData();
        const int row = int(top->storageNameList().indexOf(name));
        return row >= 0 && clickRow(hands, top, {0, row});
      }))
    return nullptr;
  auto* rootList = listedFolder<OvStorageFileListViewController>(window, deviceType);
  if (!rootList) return nullptr;
  const auto folder = fileRow(*rootList, AppStorageFileManager::kProductFolderName);
  if (!folder || !clickRow(hands, rootList, {0, *folder})) return nullptr;
  return listedFolder<OvStorageFileListViewController>(window, deviceType, rootList);
}

// A click on the file's row, heard: the capture must be the file decoded. Tried again (after
// now playing is closed) when a busy machine let the decoder fall behind the device's clock.
std::string playAndHear(Hands& hands, MainWindow& window, ui::PresentationHost& host, MusicPlayManager& player,
                        windowcheck::CaptureDevice& capture, const QString& storage, int64_t deviceType,
                        const std::string& name, const std::vector<int32_t>& decoded) {
  constexpr int kAttempts = 4;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    capture.restart();
    if (auto* music = visible<MusicViewController>(window)) music->popViewControllerAnimated();
    auto* list = openProductFolder(hands, window, host, storage, deviceType);
    if (!list) return "the storage's product folder did not open from the storage tab";
    const auto row = fileRow(*list, name);
    if (!row || !clickRow(hands, list, {0, *row})) return "the song's row could not be clicked";
    if (!waitFor([&] { return player.selectedMediaItem() && player.selectedMediaItem()->assetURL().lastPathComponent() == name; }))
      return "the clicked song did not start";
    std::atomic<int> ticks{0};
    auto tick = platform::NotificationCenter::defaultCenter().addObserver(
        MusicPlayManagerDidUpdateAnalyzeDataNotification, nullptr, [&](const platform::Notification&) { ++ticks; });
    if (!waitFor([&] { return ticks.load() >= 4; })) return "the engine never reported its levels";
    capture.setOpen(true);
    if (!waitFor([&] { return capture.soundFrames() >= decoded.size() / 2; }))
      return "the song did not come through whole";
    player.stop();
    ui::settle();
    const windowcheck::Heard heard = windowcheck::hear(capture.samples(), {decoded}, "storage-window");
    if (heard == windowcheck::Heard::Whole) return {};
    if (heard == windowcheck::Heard::Wrong) return "the capture is not the file decoded";
  }
  return "the decoder fell behind on every attempt";
}

// What of this process still holds a file system, by its device number: open descriptors (with the
// file each names), mapped files and threads' working folders. A lazily detached file system ends
// only once none is left.
std::vector<std::string> handlesOn(dev_t device) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
    struct stat st{};
    if (::stat(entry.path().c_str(), &st) != 0 || st.st_dev != device) continue;
    std::error_code linkError;
    found.push_back("descriptor " + entry.path().filename().string() + " on " +
                    fs::read_symlink(entry.path(), linkError).string());
  }
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    // address perms offset major:minor inode path
    char path[4096] = {};
    unsigned major = 0, minor = 0;
    unsigned long inode = 0;
    if (std::sscanf(line.c_str(), "%*s %*s %*s %x:%x %lu %4095[^\n]", &major, &minor, &inode, path) >= 3 && inode != 0 &&
        major == major(device) && minor == minor(device)) {
      found.push_back(std::string("mapping of ") + path);
    }
  }
  for (const auto& task : fs::directory_iterator("/proc/self/task", ec)) {
    struct stat st{};
    if (::stat((task.path() / "cwd").c_str(), &st) == 0 && st.st_dev == device) {
      found.push_back("working folder of thread " + task.path().filename().string());
    }
  }
  return found;
}

// Pulls the stick (a lazy detach, as a forced eject) as soon as anything is created in `folder`:
// the copy into it has begun. Watching is set up before the copy starts.
class PullOnCreate {
 public:
  PullOnCreate(const fs::path& folder, RemovableImage& stick) : stick_(stick) {
    fd_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (fd_ < 0 || ::inotify_add_watch(fd_, folder.c_str(), IN_CREATE) < 0) return;
    thread_ = std::thread([this] { run(); });
  }
  ~PullOnCreate() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  bool watching() const { return thread_.joinable(); }
  bool pulled() const { return pulled_; }

 private:
  void run() {
    alignas(inotify_event) char buffer[4096];
    while (!stop_ && !pulled_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0 || ::read(fd_, buffer, sizeof buffer) <= 0) continue;
      stick_.detachLazily();
      pulled_ = true;
    }
  }
  RemovableImage& stick_;
  int fd_ = -1;
  std::thread thread_;
  std::atomic<bool> stop_{false}, pulled_{false};
};

}  // namespace

// The Wi-Fi storage stops answering while a song of it is copied to the imported library. The
// wait says what runs and offers Cancel; left alone the copy ends telling that the storage did
// not answer; cancelled it ends before the device's time-outs and says so. Answering again, the
// device gives the song whole. No stick is needed.
int wifiStopped(int argc, char* argv[]) {
  const QString out = windowcheck::outFolder(argc, argv);
  const windowcheck::FreshHome home;
  if (!home.ok()) return fail("no temporary folder");
  const fs::path root(home.root());
  fs::create_directories(root / "tmp");
  ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
  const fs::path device = root / "device";
  const fs::path deviceFolder = device / "SD" / AppStorageFileManager::kProductFolderName;
  fs::create_directories(deviceFolder);
  const std::string name = std::string(kSongs[0].title) + ".flac";
  if (!writeSong(deviceFolder / name, kSongs[0], 1)) return fail("cannot write the device's song");
  const auto nearby = windowcheck::nearbyWifiDisk(kDeviceName);
  FakeWifiDisk& fake = *nearby;
  fake.withState([&](FakeWifiDisk::DeviceState& s) { s.root = device.string(); });

  windowcheck::Program program(argc, argv, windowcheck::Program::Screens::All);
  Hands hands;
  if (!hands.ok()) return windowcheck::skipWithoutXTest("storage-window");
  const windowcheck::QuitAtEnd quitAtEnd(program);
  MainWindow* window = nullptr;
  // The device is looked for once the window is the active one.
  if (std::string wrong = windowcheck::launchInFront(program, window); !wrong.empty()) return fail(wrong);
  auto* host = window->findChild<ui::PresentationHost*>();
  if (!host) return fail("the window presents nothing");
  if (!windowcheck::programFoundWifiDisk()) return fail("the program did not find the Wi-Fi storage");

  // The device keeps its connections and answers no command: a stopped device.
  const auto stop = [&] { fake.setTcpReply(-1, FakeWifiDisk::TcpReply::silence()); };
  const auto resume = [&] { fake.clearTcpReply(-1); };
  const QString option =
      ui::Strings::formatIds("IDS_LBL_EDITEXTERNALSTORAGE_DIALOG_ITEM3", {ui::Strings::ids("IDS_LBL_HDLIBRARY")});
  const QString failed = ui::Strings::ids("IDS_LBL_EDITCOMMON_DIALOG_COPY_FAILED");
  const QString copying = ui::Strings::ids("IDS_LBL_EDITCOMMON_PROGRESS_COPY");
  const QString noAnswer = ui::Strings::ids("IDS_MSG_EDITCOMMON_WIRELESS_NO_ANSWER");
  const fs::path arrived = home.documents() / AppStorageFileManager::kInternalFolderName / name;
  // The wait tells what runs in words and offers a Cancel the user can reach.
  const auto waitOffersCancel = [&](ProgressDialogView& wait, const char* shot) -> std::string {
    QPushButton* cancel = nullptr;
    QLabel* words = nullptr;
    if (!waitFor([&] {
          ui::settle();
          cancel = wait.findChild<QPushButton*>(QStringLiteral("oCancelBtn"));
          words = wait.findChild<QLabel*>(QStringLiteral("oMessageLbl"));
          return cancel && cancel->isVisible() && cancel->isEnabled() && words && words->isVisible();
        }, std::chrono::seconds(5)))
      return "the wait shows no words or no Cancel";
    if (words->text() != copying) return "the wait says \"" + words->text().toStdString() + "\"";
    if (cancel->text() != ui::Strings::ids("IDS_BTN_CANCEL")) return "the wait's button reads " + cancel->text().toStdString();
    screenshot(out, shot);
    return {};
  };

  // Left alone: the device's time-outs end the copy, and the user is told why.
  QString message;
  EditHooks alone;
  alone.beforeOK = stop;
  alone.whileWaiting = [&](ProgressDialogView& wait) { return waitOffersCancel(wait, "w1-waiting"); };
  alone.message = &message;
  QString told = editStorageFiles(hands, *window, *host, DeviceTypeWirelessStorage, {name}, option, out, "w1-stopped", alone);
  resume();
  if (told != failed) return fail("copying from the stopped device told " + told.toStdString());
  if (message != noAnswer) return fail("copying from the stopped device gave as its reason \"" + message.toStdString() + "\"");
  if (fs::exists(arrived)) return fail("the failed copy left a file in the library");
  std::printf("stopped device, left alone: told \"%s\" / \"%s\"\n", qPrintable(told), qPrintable(message));

  // Cancelled: the copy ends while the device still says nothing, and says it was cancelled.
  size_t asked = 0;
  EditHooks cancelled;
  cancelled.beforeOK = [&] {
    asked = fake.frames().size();
    stop();
  };
  cancelled.whileWaiting = [&](ProgressDialogView& wait) -> std::string {
    if (std::string wrong = waitOffersCancel(wait, "w2-waiting"); !wrong.empty()) return wrong;
    // Once the device has been asked and says nothing: the copy waits on it.
    if (!waitFor([&] { return fake.frames().size() > asked; }, std::chrono::seconds(10))) return "the copy never asked the device";
    hands.click(wait.findChild<QPushButton*>(QStringLiteral("oCancelBtn")));
    screenshot(out, "w2-cancelling");
    return {};
  };
  cancelled.message = &message;
  told = editStorageFiles(hands, *window, *host, DeviceTypeWirelessStorage, {name}, option, out, "w2-cancel", cancelled);
  resume();
  if (told != ui::Strings::ids("IDS_LBL_EDITCOMMON_DIALOG_TRANSFER_CANCELLED"))
    return fail("a cancelled copy told " + told.toStdString());
  if (message != ui::Strings::ids("IDS_MSG_EDITCOMMON_TRANSFER_CANCELLED"))
    return fail("a cancelled copy said \"" + message.toStdString() + "\"");
  if (fs::exists(arrived)) return fail("the cancelled copy left a file in the library");
  std::printf("stopped device, cancelled: told \"%s\" / \"%s\"\n", qPrintable(told), qPrintable(message));

  // Answering again, the device gives the song whole.
  told = editStorageFiles(hands, *window, *host, DeviceTypeWirelessStorage, {name}, option, out, "w3-answering");
  if (told != ui::Strings::ids("IDS_LBL_EDITCOMMON_DIALOG_COPY_SUCCESS")) return fail("the copy after told " + told.toStdString());
  if (!sameBytes(deviceFolder / name, arrived)) return fail("the song did not arrive whole after the device answered again");
  std::printf("storage-window: OK\n");
  return 0;
}

int main(int argc, char* argv[]) {
  if (argc > 1 && std::string(argv[1]) == "wifi-stopped") {
    argv[1] = argv[0];
    --argc;
    return wifiStopped(argc, argv + 1);
  }
  const QString out = windowcheck::outFolder(argc, argv);
  if (const std::string why = RemovableImage::unavailableReason(RemovableImage::Kind::Fat32); !why.empty()) {
    std::fprintf(stderr, "storage-window: SKIPPED: %s\n", why.c_str());
    return kSkip;
  }
  const windowcheck::FreshHome home;
  if (!home.ok()) return fail("no temporary folder");
  const fs::path root(home.root());
  // A temporary folder of this run's own: a transfer must leave nothing in it.
  fs::create_directories(root / "tmp");
  ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
  const fs::path album = home.documents() / kAlbum;
  fs::create_directories(album);
  std::vector<fs::path> files;
  for (size_t k = 0; k < std::size(kSongs); ++k) {
    files.push_back(album / (std::string(kSongs[k].title) + ".flac"));
    if (!writeSong(files.back(), kSongs[k], int(k + 1))) return fail("cannot write the songs");
  }
  const fs::path longSong = album / (std::string(kLong.title) + ".flac");
  if (!writeSong(longSong, kLong, 4)) return fail("cannot write the long song");

  // The stick, as the desktop would have mounted it.
  const fs::path removable = root / "removable";
  ::setenv("ORVALO_REMOVABLE_ROOT", removable.c_str(), 1);
  RemovableImage stick(RemovableImage::Kind::Fat32, root / "stick.img", removable / kStickFolder, 256u << 20);
  if (const std::string why = stick.mount(); !why.empty()) {
    std::fprintf(stderr, "storage-window: SKIPPED: cannot mount a FAT32 image here: %s\n", why.c_str());
    return kSkip;
  }

  // The Wi-Fi storage device on this machine, and the preferences that lead the program to it.
  const fs::path device = root / "device";
  fs::create_directories(device / "SD");
  const auto nearby = windowcheck::nearbyWifiDisk(kDeviceName);
  FakeWifiDisk& fake = *nearby;
  fake.withState([&](FakeWifiDisk::DeviceState& s) { s.root = device.string(); });

  windowcheck::CaptureDevice capture(home.root(), kPcmName, 8, kRateHz / 2.0);
  if (!capture.ok()) return fail("cannot open the capture pipe");
  windowcheck::Program program(argc, argv, windowcheck::Program::Screens::All);
  Hands hands;
  if (!hands.ok()) return windowcheck::skipWithoutXTest("storage-window");
  windowcheck::ListPlayer lists(program, kPcmName, kRateHz);
  MusicPlayManager& player = lists.player();

  MainWindow* window = program.launch();
  if (!window) return fail("the program did not show its window");
  auto* host = window->findChild<ui::PresentationHost*>();
  if (!host) return fail("the window presents nothing");
  if (!waitFor([] { return shell::deviceTypeHasSongs(DeviceTypeDocument); })) return fail("the songs were never imported");

  // The external storage tab lists the stick and the device.
  hands.click(window->tabs()->itemButton(TabTypeExternalStorage));
  OvExternalStorageViewController* top = nullptr;
  if (!waitFor([&] {
        top = visible<OvExternalStorageViewController>(*window);
        if (top) top->reloadData();
        return top && top->storageNameList().size() == 2;
      })) {
    screenshot(out, "x-storages");
    return fail("the external storage tab does not list the stick and the device");
  }
  const QStringList names = top->storageNameList();
  std::printf("storages: %s, %s\n", qPrintable(names[0]), qPrintable(names[1]));
  screenshot(out, "1-storages");
  const QString stickName = names[0], deviceName = names[1];
  const fs::path stickFolder = stick.mountPoint() / AppStorageFileManager::kProductFolderName;
  const fs::path deviceFolder = device / "SD" / AppStorageFileManager::kProductFolderName;
  const std::vector<std::string> titles{kSongs[0].title, kSongs[1].title, kSongs[2].title};
  auto fileName = [](const Song& song) { return std::string(song.title) + ".flac"; };
  auto library = [&] {
    std::set<std::string> paths;
    for (const Song& song : kSongs) paths.insert(std::string(kAlbum) + "/" + fileName(song));
    paths.insert(std::string(kAlbum) + "/" + fileName(kLong));
    return paths;
  }();
  const QString copied = ui::Strings::ids("IDS_LBL_EDITCOMMON_DIALOG_COPY_SUCCESS");

  // Three songs copied to each storage: the same bytes there, the library as it was.
  for (const auto& [name, folder, shot] : {std::tuple{stickName, stickFolder, "2-copy-to-stick"},
                                           std::tuple{deviceName, deviceFolder, "3-copy-to-device"}}) {
    const QString option = ui::Strings::formatIds("IDS_LBL_EDITEXTERNALSTORAGE_DIALOG_ITEM3", {name});
    const QString told = editLibrarySongs(hands, *window, *host, titles, option, out, shot);
    if (told != copied) return fail("copying three songs to " + name.toStdString() + " told " + told.toStdString());
    for (size_t k = 0; k < std::size(kSongs); ++k)
      if (!sameBytes(files[k], folder / fileName(kSongs[k])))
        return fail(fileName(kSongs[k]) + " on " + name.toStdString() + " differs from the library's file");
  }
  if (songPaths(home.documents()) != library) return fail("the copies changed the library: " + describe(songPaths(home.documents())));

  // The storage status from the settings: a section for each storage with its space.
  {
    auto* settings = openSettings(hands, *window, *host);
    if (!settings) return fail("the settings did not open");
    // The Wi-Fi storage's rows join the list once its session has opened in the background, and
    // the rows below them move then: the status row is clicked after that.
    if (!waitFor([&] {
          return settings->indexPathFromSettingRow(settingsui::OvUIUXSettingViewController::kRowWirelessPassword).has_value();
        }))
      return fail("the settings never showed the Wi-Fi storage's rows");
    storageui::OvStorageStatusViewController* status = nullptr;
    if (!waitFor([&] {
          const auto path = settings->indexPathFromSettingRow(settingsui::OvUIUXSettingViewController::kRowStorageStatus);
          return path && clickRow(hands, settings, *path);
        }) ||
        !waitFor([&] {
          status = shown<storageui::OvStorageStatusViewController>();
          return status && !status->isBuilding() && status->dataSource().size() == 3;
        }))
      return fail("the storage status does not show this machine, the stick and the device");
    // The device reports its own free space; the stick's section is there (fusefat tells the
    // system no sizes, so its figures are not checked here).
    const QString deviceFree = storageui::OvStorageStatusViewController::sizeStringFromSize(12500000.0 * 1024);
    const QString freeTitle = ui::Strings::ids("IDS_LBL_STORAGESTATUS_ROW_FREESPACE");
    const auto& sections = status->dataSource();
    const auto sectionOf = [&](int64_t type) {
      return std::find_if(sections.begin(), sections.end(), [&](const auto& s) { return s.deviceType == type; });
    };
    const auto stickSection = sectionOf(1), deviceSection = sectionOf(2);
    if (stickSection == sections.end() || stickSection->deviceName != stickName) return fail("the storage status has no section of the stick");
    if (deviceSection == sections.end() || deviceSection->deviceName != deviceName ||
        std::none_of(deviceSection->data.begin(), deviceSection->data.end(),
                     [&](const auto& row) { return row.title == freeTitle && row.size == deviceFree; })) {
      screenshot(out, "x-status");
      return fail("the storage status does not show the device with " + deviceFree.toStdString() + " free");
    }
    screenshot(out, "4-status");
  }

  // The stick's folder lists its files in the order its directory holds them.
  auto* stickList = openProductFolder(hands, *window, *host, stickName, DeviceTypeStorage);
  if (!stickList) return fail("the stick's product folder did not open from the storage tab");
  if (rowNames(*stickList) != directoryOrder(stickFolder))
    return fail("the stick's folder lists " + joined(rowNames(*stickList)) + ", its directory holds " +
                joined(directoryOrder(stickFolder)));
  screenshot(out, "5-stick-folder");

  // A song of each storage played from its folder list.
  for (const auto& [name, type, k] : {std::tuple{stickName, int64_t(DeviceTypeStorage), size_t(1)},
                                      std::tuple{deviceName, int64_t(DeviceTypeWirelessStorage), size_t(2)}}) {
    const auto decoded = windowcheck::decodeFlac(files[k]);
    if (!decoded) return fail("cannot decode a song's file");
    if (const std::string wrong = playAndHear(hands, *window, *host, player, capture, name, type, fileName(kSongs[k]), *decoded);
        !wrong.empty())
      return fail(name.toStdString() + ": " + wrong);
    std::printf("%s from %s: its %zu frames played as the file holds them\n", kSongs[k].title, qPrintable(name),
                decoded->size() / 2);
  }
  player.stop();
  player.clearPlaylist();

  // One song moved from the stick into the library, one deleted on the device.
  const QString moveOption =
      ui::Strings::formatIds("IDS_LBL_EDITEXTERNALSTORAGE_DIALOG_ITEM4", {ui::Strings::ids("IDS_LBL_HDLIBRARY")});
  QString told = editStorageFiles(hands, *window, *host, DeviceTypeStorage, {fileName(kSongs[0])}, moveOption, out, "6-move");
  if (told != ui::Strings::ids("IDS_LBL_EDITCOMMON_DIALOG_MOVE_SUCCESS"))
    return fail("moving a song from the stick told " + told.toStdString());
  told = editStorageFiles(hands, *window, *host, DeviceTypeWirelessStorage, {fileName(kSongs[1])},
                          ui::Strings::ids("IDS_LBL_DIALOG_EDITSONG_DELETESONG"), out, "7-delete");
  if (told != ui::Strings::ids("IDS_LBL_EDITCOMMON_DIALOG_DELETE_SUCCESS"))
    return fail("deleting a song on the device told " + told.toStdString());
  if (fs::exists(stickFolder / fileName(kSongs[0]))) return fail("the moved song is still on the stick");
  if (fs::exists(deviceFolder / fileName(kSongs[1]))) return fail("the deleted song is still on the device");
  for (size_t k : {size_t(1), size_t(2)})
    if (!sameBytes(files[k], stickFolder / fileName(kSongs[k]))) return fail("a song left on the stick changed");
  for (size_t k : {size_t(0), size_t(2)})
    if (!sameBytes(files[k], deviceFolder / fileName(kSongs[k]))) return fail("a song left on the device changed");
  const fs::path moved = home.documents() / "Storage" / fileName(kSongs[0]);
  if (!sameBytes(files[0], moved)) return fail("the moved song did not arrive whole in the library's Storage folder");
  library.insert("Storage/" + fileName(kSongs[0]));
  if (!waitFor([&] { return songPaths(home.documents()) == library; }))
    return fail("after the move the library holds " + describe(songPaths(home.documents())));

  // The stick's folder, shown on its tab while the copy below runs over it.
  stickList = openProductFolder(hands, *window, *host, stickName, DeviceTypeStorage);
  if (!stickList) return fail("the stick's product folder did not open again");
  if (rowNames(*stickList) != directoryOrder(stickFolder))
    return fail("after the move the stick's folder lists " + joined(rowNames(*stickList)));
  screenshot(out, "8-after-edits");

  // A song of the stick plays on (repeated) while the stick goes below.
  player.setRepeatMode(MusicRepeatModeOne);
  {
    const auto row = fileRow(*stickList, fileName(kSongs[2]));
    if (!row || !clickRow(hands, stickList, {0, *row})) return fail("the stick's song could not be clicked");
    if (!waitFor([&] {
          return player.isPlaying() && player.selectedMediaItem() &&
                 player.selectedMediaItem()->assetURL().lastPathComponent() == fileName(kSongs[2]);
        }))
      return fail("the stick's song did not start before the pull");
    // Now playing comes up over the tabs; back to them.
    MusicViewController* music = nullptr;
    if (!waitFor([&] {
          if ((music = visible<MusicViewController>(*window)) != nullptr) return true;
          windowcheck::openNowPlayingFromPanel(*window);
          return false;
        }))
      return fail("now playing did not show");
    music->popViewControllerAnimated();
    if (!waitFor([&] { return visible<MusicViewController>(*window) == nullptr; })) return fail("now playing did not close");
  }

  // The stick pulled while the long song is being copied to it: the user is told, the stick
  // leaves the storage tab, its song stops and leaves the play queue, and plugged in again it
  // holds no part of the copied song.
  dev_t stickDevice = 0;
  {
    struct stat st{};
    if (::stat(stickFolder.c_str(), &st) != 0) return fail("cannot look at the stick's folder");
    stickDevice = st.st_dev;
  }
  {
    PullOnCreate pull(stickFolder, stick);
    if (!pull.watching()) return fail("cannot watch the stick's folder");
    const QString option = ui::Strings::formatIds("IDS_LBL_EDITEXTERNALSTORAGE_DIALOG_ITEM3", {stickName});
    const QString told = editLibrarySongs(hands, *window, *host, {kLong.title}, option, out, "9-copy-long");
    if (!pull.pulled()) return fail("the copy created nothing on the stick before it ended; told " + told.toStdString());
    std::printf("pulled during the copy, the user was told: %s\n", qPrintable(told));
    if (told != ui::Strings::ids("IDS_LBL_EDITCOMMON_DIALOG_COPY_FAILED"))
      return fail("a copy cut by the stick's going told " + told.toStdString());
  }
  if (const auto held = handlesOn(stickDevice); !held.empty()) {
    std::printf("once the copy was told failed, the pulled stick was held by %s\n", joined(held).c_str());
  }
  if (!waitFor([&] {
        auto* tab = visible<OvExternalStorageViewController>(*window);
        if (tab) tab->reloadData();
        return !AppStorageFileManager::installed()->isConnectedExternalStorage();
      }))
    return fail("the program still sees the pulled stick");
  if (!waitFor([&] { return !player.isPlaying() && player.playListCount() == 0; }))
    return fail(std::string("the stick's song ") + (player.isPlaying() ? "still plays" : "stays in the play queue") +
                " after the stick went");
  std::printf("the stick's song stopped and left the queue when the stick went\n");
  player.setRepeatMode(MusicRepeatModeNone);
  // The stick's folder list, still on the tab's stack, empties and says why; the tab's top
  // screen no longer offers the stick.
  if (!closePresented(hands, *host)) return fail("a screen stays presented");
  hands.click(window->tabs()->itemButton(TabTypeExternalStorage));
  OvStorageFileListViewController* gone = nullptr;
  if (!waitFor([&] {
        gone = visible<OvStorageFileListViewController>(*window);
        return gone && gone->deviceType() == DeviceTypeStorage && gone->dataSource() && gone->dataSource()->empty() &&
               gone->emptyLabel()->isVisible() && gone->emptyLabel()->text() == ui::Strings::ids("IDS_LBL_STORAGE_DISCONNECT");
      })) {
    screenshot(out, "x-stick-list-pulled");
    if (gone)
      std::fprintf(stderr, "storage-window: the list of device type %lld shows %zu rows, its empty text \"%s\"\n",
                   (long long)gone->deviceType(), gone->dataSource() ? gone->dataSource()->size() : 0,
                   qPrintable(gone->emptyLabel()->text()));
    return fail("the stick's folder list did not empty with its reason");
  }
  screenshot(out, "10-stick-list-pulled");
  if (!escapeUntil(hands, [&] {
        auto* tab = visible<OvExternalStorageViewController>(*window);
        if (tab) tab->reloadData();
        return tab && tab->storageNameList() == QStringList{deviceName};
      }))
    return fail("the storage tab still lists the pulled stick");
  screenshot(out, "11-stick-pulled");
  // The pulled stick's file system ends once nothing of ours holds it (a file left open kept it
  // busy past a minute): wait for that, naming what still holds it, then for its daemon.
  std::vector<std::string> holding, heldAtFirst;
  const auto pulledSince = std::chrono::steady_clock::now();
  if (!waitFor(
          [&] {
            holding = handlesOn(stickDevice);
            if (heldAtFirst.empty()) heldAtFirst = holding;
            return holding.empty();
          },
          std::chrono::seconds(20)))
    return fail("the program still holds the pulled stick: " + joined(holding));
  if (!heldAtFirst.empty()) {
    std::printf("the pulled stick was held for %lld ms by %s\n",
                (long long)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - pulledSince).count(),
                joined(heldAtFirst).c_str());
  }
  if (!stick.waitForDaemon()) {
    return fail("the stick's file system never ended after the pull");
  }
  if (songPaths(home.documents()) != library) return fail("the cut copy changed the library: " + describe(songPaths(home.documents())));
  if (!fs::exists(longSong)) return fail("the long song left the library");

  if (const std::string why = stick.mount(); !why.empty()) return fail("cannot plug the stick in again: " + why);
  const std::vector<std::string> left = directoryOrder(stickFolder);
  if (std::set<std::string>(left.begin(), left.end()) != std::set<std::string>{fileName(kSongs[1]), fileName(kSongs[2])})
    return fail("plugged in again the stick's folder holds " + joined(left));
  stickList = openProductFolder(hands, *window, *host, stickName, DeviceTypeStorage);
  if (!stickList) return fail("the stick plugged in again did not list its folder");
  if (rowNames(*stickList) != directoryOrder(stickFolder))
    return fail("plugged in again the stick's folder lists " + joined(rowNames(*stickList)));
  screenshot(out, "12-stick-again");

  // A song of the stick copied to the device and back, then moved there and back, through the
  // storage edit lists; each step is tried first with the device cutting the transfer off
  // halfway (the upload to it, the download from it): the failure is told, the source stays
  // whole, neither side holds anything new and no temporary file is left here.
  {
    struct Side {
      int64_t type;
      QString name;
      fs::path folder;
    };
    const Side stickSide{DeviceTypeStorage, stickName, stickFolder};
    const Side deviceSide{DeviceTypeWirelessStorage, deviceName, deviceFolder};
    const fs::path temporary = platform::Paths::temporary();
    const fs::path& song = files[1];
    std::string name = fileName(kSongs[1]);  // where the song is now, on the side it leaves next
    const auto namesIn = [](const fs::path& folder) {
      const std::vector<std::string> found = directoryOrder(folder);
      return std::set<std::string>(found.begin(), found.end());
    };
    const auto listed = [](const std::set<std::string>& set) { return joined(std::vector<std::string>(set.begin(), set.end())); };
    const auto added = [&](const std::set<std::string>& before) {
      std::set<std::string> now = namesIn(temporary);
      for (const std::string& n : before) now.erase(n);
      return listed(now);
    };
    struct Leg {
      bool toDevice, move;
      const char* shot;
    };
    for (const Leg& leg : {Leg{true, false, "13-copy-to-device"}, Leg{false, false, "14-copy-to-stick"},
                           Leg{true, true, "15-move-to-device"}, Leg{false, true, "16-move-to-stick"}}) {
      const Side& from = leg.toDevice ? stickSide : deviceSide;
      const Side& to = leg.toDevice ? deviceSide : stickSide;
      const QString option = ui::Strings::formatIds(
          leg.move ? "IDS_LBL_EDITEXTERNALSTORAGE_DIALOG_ITEM4" : "IDS_LBL_EDITEXTERNALSTORAGE_DIALOG_ITEM3", {to.name});
      const QString done = ui::Strings::ids(leg.move ? "IDS_LBL_EDITCOMMON_DIALOG_MOVE_SUCCESS" : "IDS_LBL_EDITCOMMON_DIALOG_COPY_SUCCESS");
      const QString failed = ui::Strings::ids(leg.move ? "IDS_LBL_EDITCOMMON_DIALOG_MOVE_FAILED" : "IDS_LBL_EDITCOMMON_DIALOG_COPY_FAILED");
      const std::string what = std::string(leg.move ? "moving " : "copying ") + name + " from " +
                               from.name.toStdString() + " to " + to.name.toStdString();
      const std::set<std::string> fromBefore = namesIn(from.folder), toBefore = namesIn(to.folder),
                                  temporaryBefore = namesIn(temporary);
      if (!fromBefore.count(name)) return fail(what + ": the song is not there");

      const int64_t cut = int64_t(fs::file_size(from.folder / name) / 2);
      fake.withState([&](FakeWifiDisk::DeviceState& s) { (leg.toDevice ? s.uploadCloseAfter : s.downloadCloseAfter) = cut; });
      QString told = editStorageFiles(hands, *window, *host, from.type, {name}, option, out, leg.shot);
      fake.withState([](FakeWifiDisk::DeviceState& s) { s.uploadCloseAfter = s.downloadCloseAfter = -1; });
      if (told != failed) return fail(what + " with the transfer cut told " + told.toStdString());
      if (!sameBytes(song, from.folder / name)) return fail(what + " cut off harmed the source");
      if (namesIn(from.folder) != fromBefore || namesIn(to.folder) != toBefore)
        return fail(what + " cut off left " + listed(namesIn(from.folder)) + " and " + listed(namesIn(to.folder)));
      if (namesIn(temporary) != temporaryBefore) return fail(what + " cut off left " + added(temporaryBefore) + " in the temporary folder");
      std::printf("%s, cut off: told \"%s\", the source whole, nothing left behind\n", what.c_str(), qPrintable(told));

      told = editStorageFiles(hands, *window, *host, from.type, {name}, option, out, leg.shot);
      if (told != done) return fail(what + " told " + told.toStdString());
      std::set<std::string> arrived;
      for (const std::string& n : namesIn(to.folder))
        if (!toBefore.count(n)) arrived.insert(n);
      if (arrived.size() != 1) return fail(what + " left " + listed(namesIn(to.folder)) + " there");
      if (!sameBytes(song, to.folder / *arrived.begin())) return fail(what + " did not arrive whole");
      std::set<std::string> left = fromBefore;
      if (leg.move) left.erase(name);
      else if (!sameBytes(song, from.folder / name)) return fail(what + " changed the source");
      if (namesIn(from.folder) != left) return fail(what + " left " + listed(namesIn(from.folder)) + " on the source side");
      if (namesIn(temporary) != temporaryBefore) return fail(what + " left " + added(temporaryBefore) + " in the temporary folder");
      name = *arrived.begin();
      std::printf("%s: told \"%s\", %s arrived whole\n", what.c_str(), qPrintable(told), name.c_str());
    }
  }

  std::printf("storage-window: OK\n");
  return 0;
}
