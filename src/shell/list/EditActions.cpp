#include "shell/list/EditActions.h"

#include <QPointer>
#include <algorithm>
#include <memory>
#include <string>
#include <unordered_set>

#include "library/build/DocumentDataManager.h"
#include "library/build/DocumentEditManager.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "library/model/OVUtilityMediaItem.h"
#include "library/model/BaseMediaItem.h"
#include "library/model/BaseMediaQuery.h"
#include "platform/DispatchQueue.h"
#include "platform/IdleTimer.h"
#include "platform/MainQueue.h"
#include "playback/control/MusicPlayManager.h"
#include "shell/ShellServices.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/list/OvTableViewController.h"
#include "storage/facade/StorageFileManager.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/dialogs/ProgressDialogView.h"
#include "ui/dialogs/SingleSelectDialogView.h"
#include "ui/kit/NavStack.h"
#include "ui/stores/Strings.h"

namespace shell {

namespace {

DocumentEditManager* installedEditor = nullptr;
DocumentDataManager* installedLibrary = nullptr;
BackgroundRunner installedRunner;

void runInBackground(std::function<void()> task) {
  if (installedRunner) {
    installedRunner(std::move(task));
    return;
  }
  static platform::DispatchQueue queue("orvalo.edit-hd-songs");
  queue.async(std::move(task));
}

// What of an edit flow is open on a container: its choice, its confirmation or its file work.
// A press while any of it is open starts nothing, so one batch is never worked twice at once.
class EditFlow final : public QObject {
 public:
  explicit EditFlow(QObject* parent) : QObject(parent) { setObjectName(QStringLiteral("EditFlow")); }
  static EditFlow& of(ListContainerViewController& container) {
    auto* flow = container.findChild<EditFlow*>(QStringLiteral("EditFlow"), Qt::FindDirectChildrenOnly);
    return flow ? *flow : *new EditFlow(&container);
  }
  bool busy() const { return choice || confirm || running || opening; }

  QPointer<DialogBaseView> choice;
  QPointer<DialogBaseView> confirm;
  // Whether the open choice names a storage (a choice of the deletion alone stays).
  bool choiceClosesWithStorage = true;
  bool running = false;
  // The Wi-Fi storage's session is opening off the main thread before the choice shows.
  bool opening = false;
};

// Runs choose(wirelessOpen) on the main thread once the Wi-Fi storage's session is open or
// failed to open, when wanted; at once with false otherwise. The flow counts as busy meanwhile.
void withWirelessOpened(QPointer<ListContainerViewController> guard, bool wanted, std::function<void(bool)> choose) {
  if (!guard) return;
  auto storage = StorageFileManager::sharedManager();
  if (!wanted || !storage->isDiscoveredWirelessStorage()) {
    choose(false);
    return;
  }
  QPointer<EditFlow> flow(&EditFlow::of(*guard));
  flow->opening = true;
  StorageFileManager::openWirelessStorageInBackground(storage, [guard, flow, choose = std::move(choose)](int result) {
    if (flow) flow->opening = false;
    if (guard) choose(result == StorageFileManager::kWirelessStorageOpen);
  });
}

// Keeps the screen from blanking while a batch's files are worked on: a copy of thousands of
// songs outlasts the screen saver's delay. Gives back the state it found, so that an alarm
// that holds the idle timer as well keeps holding it.
class IdleTimerHold {
 public:
  IdleTimerHold() : timer_(platform::IdleTimer::shared()), wasDisabled_(timer_->isIdleTimerDisabled()) {
    timer_->setIdleTimerDisabled(true);
  }
  // On the main thread, once the work has ended, whatever its outcome.
  void release() {
    if (released_) return;
    released_ = true;
    timer_->setIdleTimerDisabled(wasDisabled_);
  }

 private:
  std::shared_ptr<platform::IdleTimer> timer_;
  bool wasDisabled_;
  bool released_ = false;
};

// Marks the flow's file work as running, with the progress dialog showing; the returned call,
// run on the main thread, marks its end.
std::function<void()> beginWork(QPointer<ListContainerViewController> container) {
  auto hold = std::make_shared<IdleTimerHold>();
  QPointer<EditFlow> flow(container ? &EditFlow::of(*container) : nullptr);
  if (flow) flow->running = true;
  return [flow, hold] {
    hold->release();
    if (flow) flow->running = false;
  };
}

QString storageName(int64_t storage) {
  auto& services = ShellServices::current();
  if (storage == OvStorageTypeExternal) return QString::fromStdString(services.externalStorageDeviceName());
  if (storage == OvStorageTypeWireless) return QString::fromStdString(services.wirelessStorageDeviceName());
  return ui::Strings::ids("IDS_LBL_HDLIBRARY");
}

// The outcome; its OK leaves an imported-song edit list that has nothing left to show.
void showResult(QPointer<ListContainerViewController> container, const char* key, bool popWhenEmpty = true,
                const QString& message = {}) {
  OKCancelDialogView::showWithTitle(ui::Strings::ids(key), message, ui::Strings::ids("IDS_BTN_OK"), QString(),
                                    [container, popWhenEmpty](DialogBaseView&, int64_t) {
                                      if (!container || !popWhenEmpty) return;
                                      auto* list = qobject_cast<OvTableViewController*>(container->contentVC());
                                      const bool empty =
                                          list && list->query() && list->query()->mediaItemCount() == 0;
                                      if (empty && container->navStack()) container->navStack()->pop(true);
                                    });
}

// The wait of a transfer: what runs, and a Cancel that calls it off.
QPointer<ProgressDialogView> showTransferWait(bool move, std::shared_ptr<TransferControl> control) {
  return ProgressDialogView::showWithMessage(
      ui::Strings::ids(move ? "IDS_LBL_EDITCOMMON_PROGRESS_MOVE" : "IDS_LBL_EDITCOMMON_PROGRESS_COPY"),
      ui::Strings::ids("IDS_LBL_EDITCOMMON_PROGRESS_CANCELLING"), [control] { control->cancel(); });
}

// A transfer's result: its title, and why it ended short when that is known.
struct TransferTold {
  const char* key;
  QString message;
};

TransferTold transferTold(bool move, bool done, const TransferControl& control) {
  if (done) return {move ? "IDS_LBL_EDITCOMMON_DIALOG_MOVE_SUCCESS" : "IDS_LBL_EDITCOMMON_DIALOG_COPY_SUCCESS", {}};
  const char* failed = move ? "IDS_LBL_EDITCOMMON_DIALOG_MOVE_FAILED" : "IDS_LBL_EDITCOMMON_DIALOG_COPY_FAILED";
  switch (control.failure()) {
    case TransferControl::Failure::Cancelled:
      return {"IDS_LBL_EDITCOMMON_DIALOG_TRANSFER_CANCELLED", ui::Strings::ids("IDS_MSG_EDITCOMMON_TRANSFER_CANCELLED")};
    case TransferControl::Failure::NoAnswer:
      return {failed, ui::Strings::ids("IDS_MSG_EDITCOMMON_WIRELESS_NO_ANSWER")};
    case TransferControl::Failure::None:
      break;
  }
  return {failed, {}};
}

QString optionTitle(const EditOption& o) {
  if (o.action == 2) return ui::Strings::ids("IDS_LBL_DIALOG_EDITSONG_DELETESONG");
  return ui::Strings::formatIds(
      o.action == 0 ? "IDS_LBL_EDITEXTERNALSTORAGE_DIALOG_ITEM3" : "IDS_LBL_EDITEXTERNALSTORAGE_DIALOG_ITEM4",
      {storageName(o.storage)});
}

// The choice of options, then the confirmation naming the option's storage, then `run`.
void chooseAndConfirm(QPointer<ListContainerViewController> guard, const std::vector<EditOption>& options,
                      bool choiceClosesWithStorage, std::function<void(EditOption)> run) {
  if (!guard) return;
  EditFlow& flow = EditFlow::of(*guard);
  flow.choiceClosesWithStorage = choiceClosesWithStorage;
  QStringList titles;
  std::vector<int> deletions;
  for (const EditOption& o : options) {
    if (o.action == 2) deletions.push_back(int(titles.size()));
    titles << optionTitle(o);
  }
  flow.choice = SingleSelectDialogView::showWithTitle(
      ui::Strings::ids("IDS_BTN_EDIT"), titles, [guard, options, run](DialogBaseView& choice, int64_t index) {
        // The choice leaves itself to its handler: it closes on any tap, a choice or none.
        choice.dismissWithAnimated(true);
        if (!guard || index < 0 || size_t(index) >= options.size()) return;
        const EditOption option = options[size_t(index)];
        // The delete question shares its key with the one-song question of the song lists,
        // whose text names no place; the storage's name is passed all the same.
        const char* key = option.action == 0   ? "IDS_LBL_EDITEXTERNALSTORAGE_DIALOG_COPY2"
                          : option.action == 1 ? "IDS_LBL_EDITEXTERNALSTORAGE_DIALOG_MOVE2"
                                               : "IDS_LBL_DIALOG_DELETESONG_TITLE";
        EditFlow::of(*guard).confirm = OKCancelDialogView::showWithTitle(
            ui::Strings::formatIds(key, {storageName(option.storage)}), QString(), ui::Strings::ids("IDS_BTN_OK"),
            ui::Strings::ids("IDS_BTN_CANCEL"), [guard, option, run](DialogBaseView& dialog, int64_t answer) {
              if (guard && answer != dialog.cancelButtonIndex()) run(option);
            });
      },
      deletions);
}

// Hashed: thousands of ticked files against a long play list are read on the main thread.
bool anyInPlayList(const std::vector<std::string>& urls) {
  const std::unordered_set<std::string> chosen(urls.begin(), urls.end());
  for (const auto& item : listPlayManager().playingMediaItems())
    if (item && chosen.count(item->assetURL().string())) return true;
  return false;
}

// Imported songs in the play list are deleted and moved like any other: the player passes over
// an item whose file has gone, and the song playing keeps its open file to the end.
void run(QPointer<ListContainerViewController> container, EditOption option) {
  DocumentEditManager& editor = listDocumentEditor();
  const std::vector<std::string> paths = editor.selectPaths();
  if (option.action == 2) {
    // The edit's own finish deletes the selection, here and now.
    editor.finishDocumentEdit({}, [container, &editor](size_t refused) {
      editor.startEdittingWithDeviceStrage(0);
      // The list reloads on the library's update notice.
      if (container) container->updateNavigationItemAnimated(false);
      // A file the system would not remove is told as a failure, not as a success.
      showResult(container, refused == 0 ? "IDS_LBL_EDITCOMMON_DIALOG_DELETE_SUCCESS"
                                         : "IDS_LBL_EDITCOMMON_DIALOG_DELETE_FAILED");
    });
    return;
  }
  auto control = std::make_shared<TransferControl>();
  QPointer<ProgressDialogView> progress = showTransferWait(option.action == 1, control);
  auto storage = StorageFileManager::sharedManager();
  auto ended = beginWork(container);
  runInBackground([container, option, paths, storage, progress, ended, control, &editor] {
    std::vector<platform::Url> urls, targets, completed;
    for (const auto& path : paths) urls.push_back(platform::Url::parse(path));
    const auto type = static_cast<OvStorageType>(option.storage);
    const bool move = option.action == 1;
    const bool done = storage->transferFromHDLibraryFileURLs(move, urls, targets, completed, type, *control);
    // Only songs that were asked for leave the library, whatever the storage reports.
    std::unordered_set<std::string> asked(paths.begin(), paths.end());
    std::vector<std::string> completedPaths;
    for (const auto& url : completed)
      if (asked.erase(url.string())) completedPaths.push_back(url.string());
    // A moved file has left the library folder: its row goes too.
    if (move && !completedPaths.empty()) editor.deleteFromDocumentFilePaths(completedPaths);
    platform::MainQueue::async([container, progress, completedPaths, move, done, control, ended, &editor] {
      ended();
      if (progress) progress->dismissWithAnimated(true);
      for (const auto& path : completedPaths) editor.removeDeleteFile(path);
      if (container) container->updateNavigationItemAnimated(false);
      const TransferTold told = transferTold(move, done, *control);
      showResult(container, told.key, true, told.message);
    });
  });
}

}  // namespace

std::vector<EditOption> editHDSongsOptions(bool externalConnected, bool wirelessOpen) {
  std::vector<EditOption> options;
  if (externalConnected) options.insert(options.end(), {{0, OvStorageTypeExternal}, {1, OvStorageTypeExternal}});
  if (wirelessOpen) options.insert(options.end(), {{0, OvStorageTypeWireless}, {1, OvStorageTypeWireless}});
  options.push_back({2, OvStorageTypeLocal});
  return options;
}

DocumentDataManager& listDocumentLibrary() {
  return installedLibrary ? *installedLibrary : DocumentDataManager::sharedManager();
}

void installListDocumentLibrary(DocumentDataManager* library) { installedLibrary = library; }

DocumentEditManager& listDocumentEditor() {
  return installedEditor ? *installedEditor : DocumentEditManager::sharedManager();
}

void installListDocumentEditor(DocumentEditManager* editor) { installedEditor = editor; }

void setEditBackgroundRunner(BackgroundRunner runner) { installedRunner = std::move(runner); }

void editHDSongs(ListContainerViewController& container) {
  if (listDocumentEditor().selectedFileCount() == 0 || EditFlow::of(container).busy()) return;
  QPointer<ListContainerViewController> guard(&container);
  withWirelessOpened(guard, true, [guard](bool wireless) {
    const bool external = StorageFileManager::sharedManager()->isConnectedExternalStorage();
    // Only a choice opened with the card reader there closes when a storage goes.
    chooseAndConfirm(guard, editHDSongsOptions(external, wireless), external,
                     [guard](EditOption option) { run(guard, option); });
  });
}

std::vector<EditOption> editStorageFilesOptions(int64_t source, bool externalConnected, bool wirelessOpen) {
  std::vector<EditOption> options{{0, OvStorageTypeLocal}, {1, OvStorageTypeLocal}};
  if (source == OvStorageTypeWireless && externalConnected)
    options.insert(options.end(), {{0, OvStorageTypeExternal}, {1, OvStorageTypeExternal}});
  else if (source == OvStorageTypeExternal && wirelessOpen)
    options.insert(options.end(), {{0, OvStorageTypeWireless}, {1, OvStorageTypeWireless}});
  options.push_back({2, source});
  return options;
}

void editStorageFiles(ListContainerViewController& container) {
  auto filter = std::dynamic_pointer_cast<StorageContentDirectoryFilter>(container.filter());
  if (!filter || !filter->checkStatus() || filter->checkStatus()->checkCount() == 0) return;
  if (EditFlow::of(container).busy()) return;
  const std::shared_ptr<OvEditStorageFileCheckStatus> checks = filter->checkStatus();
  const int64_t source = container.deviceType() == DeviceTypeWirelessStorage ? OvStorageTypeWireless : OvStorageTypeExternal;
  QPointer<ListContainerViewController> guard(&container);
  withWirelessOpened(guard, source == OvStorageTypeExternal, [guard, checks, source](bool wireless) {
    auto storage = StorageFileManager::sharedManager();
    const bool external = storage->isConnectedExternalStorage();
    chooseAndConfirm(guard, editStorageFilesOptions(source, external, wireless), true,
                     [guard, checks, source, storage](EditOption option) {
      const std::vector<platform::Url> urls = checks->checkURLs();
      std::vector<std::string> texts;
      for (const auto& url : urls) texts.push_back(url.string());
      // Read here: the play list belongs to the main thread. Only a list that plays holds its
      // files; a paused one lets them go, as it does the imported songs'.
      const bool inUse = option.action != 0 && listPlayManager().isPlaying() && anyInPlayList(texts);
      // A removal asks the device little and has nothing to call off between files.
      auto control = std::make_shared<TransferControl>();
      QPointer<ProgressDialogView> progress = option.action == 2 ? QPointer<ProgressDialogView>(ProgressDialogView::showWithAnimated(true))
                                                                 : showTransferWait(option.action == 1, control);
      DocumentDataManager* library = &listDocumentLibrary();
      auto ended = beginWork(guard);
      runInBackground([guard, checks, source, storage, option, urls, inUse, progress, library, ended, control] {
        std::vector<platform::Url> targets, completed;
        const char* key = nullptr;
        // A transfer's result is worded on the main thread, where the strings are read.
        bool transferred = false, move = false, done = false;
        const auto target = static_cast<OvStorageType>(option.storage);
        const auto from = static_cast<OvStorageType>(source);
        if (option.action == 2) {
          if (inUse) {
            key = "IDS_LBL_EDITCOMMON_DIALOG_DELETE_FAILED";
          } else {
            // Folders left empty come back too: only the ticked files count.
            for (const auto& removed : storage->removeFileURLs(urls, from))
              if (std::find(urls.begin(), urls.end(), removed) != urls.end()) completed.push_back(removed);
            key = completed.size() == urls.size() ? "IDS_LBL_EDITCOMMON_DIALOG_DELETE_SUCCESS"
                                                  : "IDS_LBL_EDITCOMMON_DIALOG_DELETE_FAILED";
          }
        } else if (option.action == 1 && inUse) {
          key = "IDS_LBL_EDITCOMMON_DIALOG_MOVE_FAILED";
        } else {
          transferred = true;
          move = option.action == 1;
          done = storage->transferFromStorageFileURLs(move, urls, targets, completed, from, target, *control);
        }
        if (target == OvStorageTypeLocal && option.action != 2 && !targets.empty()) {
          DocumentDataManager::PathList paths;
          for (const auto& url : targets)
            if (!url.path().empty()) paths.push_back(url.path());
          if (!paths.empty()) library->reloadWithDatas(paths);
        }
        platform::MainQueue::async([guard, checks, completed, key, transferred, move, done, control, progress, ended] {
          ended();
          for (const auto& url : completed) checks->setCheckFileURL(url, false);
          if (guard) {
            if (auto* list = qobject_cast<OvTableViewController*>(guard->contentVC())) list->reloadData();
            guard->updateNavigationItemAnimated(false);
          }
          if (progress) progress->dismissWithAnimated(true);
          const TransferTold told = transferred ? transferTold(move, done, *control) : TransferTold{key, {}};
          showResult(guard, told.key, false, told.message);
        });
      });
    });
  });
}

void closeEditDialogsForLostStorage(ListContainerViewController& container) {
  auto* flow = container.findChild<EditFlow*>(QStringLiteral("EditFlow"), Qt::FindDirectChildrenOnly);
  if (!flow) return;
  // Closed without their handlers: nothing of the batch starts against a storage that went.
  if (flow->choice && flow->choiceClosesWithStorage) {
    flow->choice->dismissWithAnimated(false);
    flow->choice = nullptr;
  }
  if (flow->confirm) {
    flow->confirm->dismissWithAnimated(false);
    flow->confirm = nullptr;
  }
}

}  // namespace shell
