/*
 * Chooses the left and right bar buttons of a list container and carries out their presses. Two
 * pure rule functions turn the screen type, the mode and a snapshot of the content's state into an
 * action with an optional title key. updateNavigationButtons gathers that snapshot, throws away
 * the old bar actions, builds new ones and connects them through wire, whose switch does the work
 * on a press. The bar does not follow later changes by itself: apart from the edit toggle, which
 * refreshes it, a caller must run updateNavigationButtons again. A library rescan lives in a child
 * object of the container, so it survives such a rebuild.
 */
#include "shell/list/NavigationButtons.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QMetaObject>
#include <QPointer>

#include "extras/alarm/SelectAlermMusic.h"
#include "library/build/DocumentEditManager.h"
#include "library/playlist/PlaylistEditManager.h"
#include "library/build/DocumentLibraryConfig.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "library/model/OVUtilityMediaItem.h"
#include "library/music/MusicFolderLibrary.h"
#include "platform/NotificationCenter.h"
#include "shell/ShellServices.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/container/TabContentsNavigationController.h"
#include "shell/frame/SplitViewController.h"
#include "shell/list/EditActions.h"
#include "shell/list/OvTableViewController.h"
#include "shell/quick/QuickFunctionStore.h"
#include "shell/vocabulary/ShellTypes.h"
#include "shell/vocabulary/ViewType.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/dialogs/ProgressDialogView.h"
#include "ui/kit/NavStack.h"
#include "ui/kit/PresentationHost.h"
#include "ui/stores/Strings.h"

namespace shell {

using A = NavigationAction;

// The mode counts only on the library screen: there VCModeQuickLocation gives the close button,
// any other mode no left button. A null title key beside an action means an image button.
NavigationButton leftNavigationButton(int64_t viewType, int64_t vcMode) {
  if (viewType == ViewTypeSettings || viewType == ViewTypeQuickList ||
      (viewType == ViewTypeLibraryView && vcMode == VCModeQuickLocation))
    return {A::PopViewControllerAnimated, nullptr};
  switch (viewType) {
    case ViewTypeImportList:
    case ViewTypeImportEOrvaloList:
    case ViewTypeImportOtotoyList:
    case ViewTypeSettingsLibrary:
      return {A::PopViewController, "IDS_BTN_BACK"};
    case ViewTypeAddPlaylist:
    case ViewTypePlaylistSortSong:
    case ViewTypeEditTab:
    case ViewTypeSurroundContents:
    case ViewTypeEqualizerContents:
    case ViewTypeWirelessStorageWifiManualSetting:
      return {A::DismissModalVC, "IDS_BTN_CANCEL"};
    default:
      // The empty button has the action None, for which updateNavigationButtons adds nothing on
      // the left.
      return {};
  }
}

// The order of the tests is the rule, since the first match wins. The library and home screens are
// tested before `searching`, so a search on the library screen in a plain mode keeps reload and
// sort, while a screen without a test of its own above gets Cancel. Likewise `searching` comes
// before the modes: on such a screen in VCModeAddSong the button is Cancel during a search and
// Complete once it has ended.
NavigationButton rightNavigationButton(const NavigationState& s) {
  NavigationButton button;
  const int64_t v = s.viewType;
  if (v == ViewTypeLibraryView && s.vcMode == VCModeAddSong)
    button = {A::CompletionCreatePlaylist, "IDS_BTN_COMPLETE"};
  else if (v == ViewTypeLibraryView && s.vcMode == VCModeQuickLocation)
    button = {A::CompletionEditQuickFunction, "IDS_BTN_COMPLETE"};
  else if (v == ViewTypeLibraryView)
    button = {A::UpdateHDLibraryAndSort, nullptr};
  else if (v == ViewTypeHomeView && s.vcMode == VCModeAlarmSong)
    // The song chooser opens on its home: Cancel is there as on its other screens, and no way
    // into the settings, where a second alarm editor would open a chooser inside this one.
    button = {A::CancelSelectAlermMusic, "IDS_BTN_CANCEL"};
  else if (v == ViewTypeHomeView)
    button = {A::ShowSetting, nullptr};
  else if (v == ViewTypeAddPlaylist)
    button = {A::CompletionAddToPlaylist, "IDS_BTN_COMPLETE"};
  else if (v == ViewTypePlaylistSortSong)
    button = {A::CompletionPlaylistSortSong, "IDS_BTN_COMPLETE"};
  else if (v == ViewTypePlaylistDeleteSong)
    button = {A::CompletionPlaylistDeleteSong, "IDS_BTN_COMPLETE"};
  else if (v == ViewTypeEditStorageFileList)
    button = {A::EditStorageFiles, "IDS_BTN_EDIT", s.storageFilesChecked};
  else if (v == ViewTypeEditHDMusicList)
    button = {A::EditHDSongs, "IDS_BTN_EDIT", s.documentFilesSelected};
  else if (s.searching)
    button = {A::SearchCancel, "IDS_BTN_CANCEL"};
  else if (s.vcMode == VCModeAddSong)
    button = {A::CompletionCreatePlaylist, "IDS_BTN_COMPLETE"};
  else if (s.vcMode == VCModeQuickLocation)
    button = {A::CompletionEditQuickFunction, "IDS_BTN_COMPLETE"};
  else if (s.vcMode == VCModeAlarmSong)
    button = {A::CancelSelectAlermMusic, "IDS_BTN_CANCEL"};
  else if (v == ViewTypeSurround)
    button = {A::DismissModalVC, "IDS_LBL_CLOSE"};
  else if (v == ViewTypeEditTab)
    button = {A::CompletionEditTab, "IDS_BTN_COMPLETE", s.contentSelected};
  else if (v == ViewTypeSurroundContents)
    button = {A::CompletionSurround, "IDS_BTN_COMPLETE", s.contentSelected};
  else if (v == ViewTypeEqualizerContents)
    button = {A::CompletionEqualizer, "IDS_BTN_COMPLETE", s.contentSelected};
  else if (v >= ViewTypeMoraSignin && v <= ViewTypeAppleMusicSignin)
    button = s.inSplitView ? NavigationButton{} : NavigationButton{A::DismissModalVC, "IDS_LBL_CLOSE"};
  else if (v == ViewTypeWirelessStorageWifiManualSetting)
    button = {A::ConnectAccessPoint, "IDS_LBL_MANUAL_WIFI_SETTING_CONNECT"};
  else if (v == ViewTypeQuickList)
    button = {A::ContentEditButton, nullptr};
  // Runs after the chain, so on this screen type the sort button replaces whatever was chosen
  // above, whatever the mode.
  if (v == ViewTypeStreamingDetailView) button = {A::SortStreaming, nullptr};
  return button;
}

namespace {

// Walks up the parents and returns the nearest host. The widget itself is not tested, and a null
// widget gives null.
ui::PresentationHost* hostOf(QWidget* widget) {
  for (QObject* p = widget ? widget->parent() : nullptr; p; p = p->parent())
    if (auto* host = qobject_cast<ui::PresentationHost*>(p)) return host;
  return nullptr;
}

// Closes the modal stack the container is in, only while it is the top one: a second press
// during its leave would otherwise close the screen beneath.
void dismissModal(ListContainerViewController& container) {
  ui::PresentationHost* host = hostOf(&container);
  if (!host || host->presented().empty()) return;
  ui::Screen* top = host->presented().back();
  // The container may be the presented screen itself or sit deeper inside it, for instance within
  // a navigation stack, so both count as being on top.
  if (top == &container || top->isAncestorOf(&container)) host->dismiss(true);
}

// Calls a content screen's invokable method when it has one.
void invokeContent(QObject* content, const char* method) {
  // indexOfMethod wants the full signature, so "save" is looked up as "save()" and only a method
  // without parameters is found. The direct connection runs it before this function returns, which
  // lets a caller dismiss the screen straight afterwards.
  if (content && content->metaObject()->indexOfMethod(QByteArray(method) + "()") >= 0)
    QMetaObject::invokeMethod(content, method, Qt::DirectConnection);
}

// The rescan of the container's library started from its reload button (the Music folder's
// index on the Music folder, else the imported library): the progress dialog from the
// confirmation until that build has ended, then the "updated" dialog.
class LibraryRescan final : public QObject {
 public:
  // The source picks the notification once, here, and the observer stays for the object's whole
  // life, so libraryDidUpdate also hears updates that no rescan of this container caused.
  LibraryRescan(QObject* parent, bool musicFolder) : QObject(parent), musicFolder_(musicFolder) {
    setObjectName(QStringLiteral("LibraryRescan"));
    observer_ = platform::NotificationCenter::defaultCenter().addObserver(
        musicFolder_ ? MPMediaLibraryDidChangeNotification : DocumentDataDidUpdateNotification, nullptr,
        [this](const platform::Notification&) { libraryDidUpdate(); });
  }
  // Keeps one rescan per container, found again as a direct child by its object name. The class
  // has no meta-object of its own, so that name is what tells it from other children and must
  // match the one set in the constructor.
  static LibraryRescan& of(ListContainerViewController& container) {
    const bool musicFolder = container.deviceType() == DeviceTypeiTunes;
    auto* rescan = container.findChild<LibraryRescan*>(QStringLiteral("LibraryRescan"), Qt::FindDirectChildrenOnly);
    // The container's source may have changed since its last rescan.
    if (rescan && rescan->musicFolder_ != musicFolder && !rescan->isRunning()) {
      // A rescan for the other source cannot be switched over, because its observer is bound to
      // one notification; it is replaced. One that is still running is kept, and start then
      // ignores a further confirmation.
      delete rescan;
      rescan = nullptr;
    }
    // The container owns the new object as its QObject parent.
    return rescan ? *rescan : *new LibraryRescan(&container, musicFolder);
  }

  // The question may still be open when the container, and this child with it, is destroyed; the
  // QPointer then turns the answer into nothing.
  void ask() {
    QPointer<LibraryRescan> self(this);
    OKCancelDialogView::showWithTitle(ui::Strings::ids("IDS_LBL_DIALOG_UPDATEHDLIBRARY_TITLE"), QString(),
                                      ui::Strings::ids("IDS_BTN_UPDATE"), ui::Strings::ids("IDS_BTN_CANCEL"),
                                      [self](DialogBaseView& dialog, int64_t index) {
                                        if (self && index != dialog.cancelButtonIndex()) self->start();
                                      });
  }
  // The dialog pointer is the only running flag. It also turns null if the dialog is destroyed
  // from elsewhere, and the rescan then counts as ended without an "updated" dialog.
  bool isRunning() const { return !progressDlg_.isNull(); }

 private:
  void start() {
    if (progressDlg_) return;
    // The dialog must be set before the reload begins: libraryDidUpdate drops every notification
    // while the pointer is null, including one posted during the reload call itself.
    progressDlg_ = ProgressDialogView::show();
    if (musicFolder_)
      ShellServices::current().reloadMusicFolderLibrary();
    else
      ShellServices::current().reloadDocumentLibrary();
  }
  void libraryDidUpdate() {
    if (!progressDlg_) return;
    // Deletions and favourite marks announce themselves the same way while the rebuild runs.
    ShellServices& services = ShellServices::current();
    // A notification that arrives while the library is still loading is passed over; the rescan
    // ends with the first one that finds loading finished.
    if (musicFolder_ ? services.isMusicFolderLibraryLoading() : services.isDocumentLibraryLoading()) return;
    progressDlg_->dismissWithAnimated(true);
    // Cleared before the closing dialog is shown, so another notification cannot show that dialog
    // twice.
    progressDlg_ = nullptr;
    OKCancelDialogView::showWithTitle(ui::Strings::ids("IDS_LBL_DIALOG_UPDATEDHDLIBRARY_TITLE"), QString(),
                                      ui::Strings::ids("IDS_BTN_OK"), QString(), {});
  }

  const bool musicFolder_;
  QPointer<ProgressDialogView> progressDlg_;
  platform::ObserverToken observer_;
};

// The image buttons' sides, from the bar's height.
constexpr int kBar = ui::NavStack::kBarHeight;
// The smaller of nine tenths of the bar and 29: a bar of 30 gives 30 * 9 / 10 = 27, and from a
// height of 33 on the side stays at 29.
constexpr int kReloadSide = std::min(kBar * 9 / 10, 29);
constexpr int kSortSide = std::min(kBar, 32);
constexpr int kSettingSide = std::min(kBar, 36);
// The close image at its own size.
constexpr int kCloseSide = std::min(kBar, 32);

// Needs a button with a title key. The action belongs to the container until the next rebuild
// schedules its deletion.
QAction* textAction(ListContainerViewController& container, const NavigationButton& button) {
  auto* action = new QAction(ui::Strings::ids(button.titleKey), &container);
  action->setEnabled(button.enabled);
  return action;
}

// Only the kind of action is fixed here. The content, its stack and the screen type are read at
// the press, so a button keeps working on whatever the container shows by then. The container is
// also the connection's context object, which ends the connection when it is destroyed.
void wire(ListContainerViewController& container, QAction* action, NavigationAction kind) {
  QPointer<ListContainerViewController> guard(&container);
  QObject::connect(action, &QAction::triggered, &container, [guard, kind] {
    if (!guard) return;
    ListContainerViewController& c = *guard;
    // Null when the content is not a table screen; `screen` holds the same content whatever its
    // class, for the cases that only need properties or invokable methods.
    auto* content = qobject_cast<OvTableViewController*>(c.contentVC());
    ContentScreen* screen = c.contentVC();
    auto* tabs = qobject_cast<TabContentsNavigationController*>(c.navStack());
    switch (kind) {
      case A::SearchCancel:
        if (content) content->stopSearch();
        break;
      case A::DismissModalVC:
      case A::PopViewControllerAnimated:
        dismissModal(c);
        break;
      case A::PopViewController:
        if (c.navStack()) c.navStack()->pop(true);
        break;
      case A::CompletionCreatePlaylist:
      case A::CompletionPlaylistSortSong:
        // The shared editor finishes the edit first, then the screen is dismissed.
        PlaylistEditManager::sharedManager().finishPlaylistEdit();
        dismissModal(c);
        break;
      case A::CompletionEditQuickFunction:
        QuickFunctionStore::sharedManager().finishLocationEditQuickFunction();
        dismissModal(c);
        break;
      case A::CompletionSurround:
      case A::CompletionEqualizer:
        invokeContent(screen, "save");
        dismissModal(c);
        break;
      case A::ConnectAccessPoint:
        invokeContent(screen, "connectAccessPoint");
        break;
      case A::ContentEditButton:
        if (screen) {
          // Flips the content's own property, then rebuilds the bar so that the title changes
          // between edit and complete. The rebuild discards the very action whose signal is being
          // handled.
          screen->setProperty("editing", !screen->property("editing").toBool());
          updateNavigationButtons(c);
        }
        break;
      case A::EditHDSongs:
        editHDSongs(c);
        break;
      case A::EditStorageFiles:
        editStorageFiles(c);
        break;
      case A::UpdateHDLibrary:
        LibraryRescan::of(c).ask();
        break;
      case A::CompletionAddToPlaylist:
        PlaylistEditManager::sharedManager().finishAddSong();
        dismissModal(c);
        break;
      case A::CompletionPlaylistDeleteSong: {
        auto& editor = PlaylistEditManager::sharedManager();
        // existCount is what the playlist held and selectCount what is kept. Equal counts mean
        // that nothing was taken out, so the screen closes without a question.
        if (editor.existCount() == editor.selectCount()) {
          dismissModal(c);
          break;
        }
        // The songs taken out of the playlist: what was there less what is kept. The question
        // counts them: the one-song title ("Delete this song?") would ask about one song while
        // several go.
        const uint64_t removed = editor.existCount() > editor.selectCount() ? editor.existCount() - editor.selectCount() : 1;
        // With 10 songs before and 7 kept the question speaks of 3. The counts are unsigned, so
        // the comparison above avoids a wrapped difference when more are kept than existed and
        // uses 1 instead.
        OKCancelDialogView::showWithTitle(ui::Strings::pluralIds("IDS_LBL_DIALOG_DELETESONGS_TITLE", {removed}), QString(),
                                          ui::Strings::ids("IDS_BTN_DELETE"), ui::Strings::ids("IDS_BTN_CANCEL"),
                                          [guard](DialogBaseView& dialog, int64_t index) {
                                            if (index != dialog.cancelButtonIndex())
                                              PlaylistEditManager::sharedManager().finishPlaylistEdit();
                                            // Both answers close the screen, but only Delete
                                            // finishes the edit. That goes through the shared
                                            // manager and so does not depend on the container,
                                            // whereas the dismissal needs it alive.
                                            if (guard) dismissModal(*guard);
                                          });
        break;
      }
      case A::CompletionEditTab:
        // The tab editor saves its choice; the tab container rebuilds its tabs.
        if (c.contentVC()) QMetaObject::invokeMethod(c.contentVC(), "save");
        if (c.delegate()) c.delegate()->listContainerViewControllerDidChangeTabs(c);
        dismissModal(c);
        break;
      case A::CancelSelectAlermMusic:
        SelectAlermMusic::sharedInstance().selectMusic(nullptr);
        break;
      case A::ShowSetting:
        // Outside a tab navigation stack `tabs` is null and the press does nothing.
        if (tabs) tabs->showSetting();
        break;
      case A::UpdateHDLibraryAndSort:
      case A::SortStreaming:
        // The request carries the container as its sender, and the screen type picks the name: the
        // library screen posts "sortListItem", other screens the streaming one.
        platform::NotificationCenter::defaultCenter().post(
            c.viewType() == ViewTypeLibraryView ? "sortListItem" : "sortStreamingListItem", &c);
        break;
      default:
        break;
    }
  });
}

}  // namespace

// Rebuilds both sides from scratch on each call, so it can be called as often as the state
// changes.
void updateNavigationButtons(ListContainerViewController& container) {
  auto* content = qobject_cast<OvTableViewController*>(container.contentVC());
  NavigationState state;
  state.viewType = container.viewType();
  state.vcMode = container.vcMode();
  state.searching = content && content->isSearching();
  // This selection comes from a shared editor rather than from the container's content.
  state.documentFilesSelected = listDocumentEditor().selectedFileCount() > 0;
  if (ContentScreen* screen = container.contentVC()) {
    state.storageFilesChecked = screen->property("checkCount").toInt() > 0;
  }
  // When the filter has a check status, its count overrides the content's "checkCount" property
  // read just above, even when it is 0.
  if (auto filter = std::dynamic_pointer_cast<StorageContentDirectoryFilter>(container.filter())) {
    if (filter->checkStatus()) state.storageFilesChecked = filter->checkStatus()->checkCount() > 0;
  }
  // Two visible columns around the container leave the sign-in screens without a Close button.
  state.inSplitView = SplitViewController::showingTwoColumnsAround(&container) != nullptr;
  // The tab editor tells through its "selected" property whether its choice can be saved.
  state.contentSelected = container.contentVC() && container.contentVC()->property("selected").toBool();
  ui::NavigationItem& item = container.navigationItem();
  // deleteLater rather than delete, because a press of the edit toggle reaches this point from
  // inside the old action's triggered signal. The lists are cleared at once so that they hold no
  // action about to go.
  for (QAction* old : item.leftActions) old->deleteLater();
  for (QAction* old : item.rightActions) old->deleteLater();
  item.leftActions.clear();
  item.rightActions.clear();

  const NavigationButton right = rightNavigationButton(state);
  // A title key alone decides for a text button; the branches below handle the image buttons and
  // the edit toggle, whose rules give no key.
  if (right.titleKey) {
    QAction* action = textAction(container, right);
    wire(container, action, right.action);
    item.rightActions << action;
  } else if (right.action == A::UpdateHDLibraryAndSort || right.action == A::SortStreaming) {
    if (right.action == A::UpdateHDLibraryAndSort) {
      auto* reload = new QAction(ui::Strings::ids("IDS_BTN_UPDATE"), &container);
      reload->setObjectName(QStringLiteral("btn_reload"));
      ui::NavStack::setImage(reload, QStringLiteral("btn_reload"), kReloadSide);
      // Wired to the rescan and not to right.action, which belongs to the sort button next to it.
      wire(container, reload, A::UpdateHDLibrary);
      item.rightActions << reload;
    }
    auto* sort = new QAction(ui::Strings::ids("IDS_BTN_SORT"), &container);
    sort->setObjectName(QStringLiteral("btn_listsorting"));
    ui::NavStack::setImage(sort, QStringLiteral("btn_listsorting"), kSortSide);
    wire(container, sort, right.action);
    item.rightActions << sort;
  } else if (right.action == A::ContentEditButton && container.contentVC()) {
    // The title names what a press will do next: complete while editing, edit otherwise.
    const bool editing = container.contentVC()->property("editing").toBool();
    auto* edit = new QAction(ui::Strings::ids(editing ? "IDS_BTN_COMPLETE" : "IDS_BTN_EDIT"), &container);
    edit->setObjectName(QStringLiteral("editButtonItem"));
    wire(container, edit, right.action);
    item.rightActions << edit;
  } else if (right.action == A::ShowSetting) {
    auto* settings = new QAction(ui::Strings::ids("IDS_LBL_SETTING_TITLE"), &container);
    settings->setObjectName(QStringLiteral("btn_h_setting"));
    ui::NavStack::setImage(settings, QStringLiteral("btn_h_setting_off"), kSettingSide, QStringLiteral("btn_h_setting_on"));
    wire(container, settings, right.action);
    item.rightActions << settings;
  }
  const NavigationButton left = leftNavigationButton(state.viewType, state.vcMode);
  if (left.action == A::PopViewControllerAnimated) {
    auto* close = new QAction(ui::Strings::ids("IDS_LBL_CLOSE"), &container);
    close->setObjectName(QStringLiteral("btn_close_portrait"));
    ui::NavStack::setImage(close, QStringLiteral("btn_close_portrait"), kCloseSide);
    wire(container, close, left.action);
    item.leftActions << close;
  } else if (left.action == A::DismissModalVC || left.action == A::CancelSelectAlermMusic) {
    QAction* action = textAction(container, left);
    wire(container, action, left.action);
    item.leftActions << action;
  } else if (left.action == A::PopViewController) {
    // No action is created or wired for this case; it only sets the back title.
    item.backTitle = ui::Strings::ids(left.titleKey);
  }
  // Announced last, when both sides and the back title are final.
  container.navigationItemChanged();
}

// Only the right side is replaced. Its usual button returns with the next updateNavigationButtons,
// not when the keyboard hides.
void shareTextViewControllerDidShowKeyboard(ListContainerViewController& container) {
  ui::NavigationItem& item = container.navigationItem();
  for (QAction* old : item.rightActions) old->deleteLater();
  item.rightActions.clear();
  auto* done = new QAction(ui::Strings::ids("IDS_BTN_COMPLETE"), &container);
  QPointer<ListContainerViewController> guard(&container);
  QObject::connect(done, &QAction::triggered, &container, [guard] {
    // Typing ends anywhere in the container: the keyboard goes.
    QWidget* focus = QApplication::focusWidget();
    // Focus elsewhere in the application is left alone; only a widget inside this container loses
    // it.
    if (guard && focus && guard->isAncestorOf(focus)) focus->clearFocus();
  });
  item.rightActions << done;
  container.navigationItemChanged();
}

void shareTextViewControllerWillHideKeyboard(ListContainerViewController& container) {
  ui::NavigationItem& item = container.navigationItem();
  for (QAction* old : item.rightActions) old->deleteLater();
  item.rightActions.clear();
  container.navigationItemChanged();
}

}  // namespace shell
