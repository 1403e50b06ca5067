// What the list container's bar buttons do and show: the imported library's rescan from its
// question to the "updated" dialog, the completions of the quick-function location and of the
// preset choosers, the content's edit/done toggle, and the image buttons with their words.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include "library/build/DocumentLibraryConfig.h"
#include "shell/ShellTestSupport.h"
#include "shell/container/IPadListContainerViewController.h"
#include "shell/container/ListContainerViewController.h"
#include "library/music/MusicFolderLibrary.h"
#include "library/model/OVUtilityMediaItem.h"
#include "shell/container/TabContentsNavigationController.h"
#include "shell/content/ViewTypeFactory.h"
#include "shell/list/NavigationButtons.h"
#include "shell/list/OvTableViewController.h"
#include "shell/quick/QuickFunctionStore.h"
#include "shell/vocabulary/ShellTypes.h"
#include "ui/dialogs/DialogBaseView.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/dialogs/ProgressDialogView.h"
#include "ui/kit/PresentationHost.h"
#include "ui/stores/ImageStore.h"
#include "ui/stores/Strings.h"

namespace {

// A preset chooser: its choice enables the completion, which saves it.
class Chooser : public shell::OvTableViewController {
  Q_OBJECT
  Q_PROPERTY(bool selected MEMBER selected)
 public:
  // A plain assignment to this member emits no signal, because the property declares no NOTIFY. A
  // test that sets it must therefore have the bar built again before the completion button can
  // show the new state.
  bool selected = false;
  // Counts the calls, so a completion that saved twice would be noticed as well as one that never
  // saved.
  int saves = 0;
  // Q_INVOKABLE lets this be called by name through the meta-object, so it has to keep its name
  // and its empty parameter list. No test calls it directly.
  Q_INVOKABLE void save() { ++saves; }
};

// Two independent pairs of counter and flag, one for the imported files and one for the Music
// folder. A reload raises its flag and nothing here lowers it: a test ends a rebuild by clearing
// the flag and then posting the library's notification.
struct LibraryServices : shell::ShellServices {
  int reloads = 0;
  bool loading = false;
  void reloadDocumentLibrary() override {
    ++reloads;
    loading = true;
  }
  bool isDocumentLibraryLoading() override { return loading; }
  int musicFolderReloads = 0;
  bool musicFolderLoading = false;
  void reloadMusicFolderLibrary() override {
    ++musicFolderReloads;
    musicFolderLoading = true;
  }
  bool isMusicFolderLibraryLoading() override { return musicFolderLoading; }
};

// Holds the one host window in which the tests present containers and look for dialogs. The
// services and the store are installed globally by address, so they have to be uninstalled before
// these members go.
class BarActions : public testing::Test {
 protected:
  BarActions() {
    shell::ShellServices::install(&services);
    shell::QuickFunctionStore::install(&store);
    host.resize(375, 667);
    // Dialogs opened by the code under test become descendants of this window, which is why the
    // helpers below find them with findChildren on the host.
    DialogBaseView::setHostWindow(&host);
    host.show();
    host.beginAppearanceTransition(true, false);
    host.endAppearanceTransition();
  }
  // Dialogs go first, and the drain lets pending work finish while the services and the store are
  // still installed. Screens still presented are destroyed later, with the host member, when the
  // globals are already null.
  ~BarActions() override {
    for (auto* d : host.findChildren<DialogBaseView*>()) delete d;
    shelltest::drain();
    DialogBaseView::setHostWindow(nullptr);
    shell::QuickFunctionStore::install(nullptr);
    shell::ShellServices::install(nullptr);
  }

  // A container of `viewType` over `content`, presented in a stack of its own.
  shell::ListContainerViewController* present(int64_t viewType, int64_t vcMode, shell::ContentScreen* content) {
    // The container picks up its content while it is being constructed, so the override only has
    // to last for that one statement. It must not stay: it hands out the same pointer each time,
    // and a second container of this type would get content that already has an owner.
    shell::overrideContentScreenMaker(viewType, [content] { return content; });
    auto* container = new shell::ListContainerViewController(viewType);
    shell::overrideContentScreenMaker(viewType, nullptr);
    container->setVcMode(vcMode);
    host.present(new shell::RotateNavigationController(container), false);
    shelltest::drain();
    return container;
  }
  // Finds a right bar button by object name or by text, since some are known by their image name
  // (btn_reload) and others only by their localized word. The result is null when there is none.
  // Look the action up again after the bar may have been rebuilt, because an earlier pointer can
  // be stale.
  static QAction* right(shell::ListContainerViewController* c, const QString& name) {
    for (QAction* a : c->navigationItem().rightActions)
      if (a->objectName() == name || a->text() == name) return a;
    return nullptr;
  }
  // Drains first, so a dialog that is opened or closed through queued events is counted correctly.
  // Progress dialogs are not in the list, which lets the rescan tests check for a progress and for
  // no question at the same moment.
  std::vector<QString> dialogTitles() {
    shelltest::drain();
    std::vector<QString> titles;
    for (auto* d : host.findChildren<OKCancelDialogView*>()) titles.push_back(d->oTitleLbl()->text());
    return titles;
  }
  // Null for no dialog and also for several, so an unexpected second dialog fails a test instead
  // of being picked at random. It does not drain; callers do that first.
  OKCancelDialogView* onlyDialog() {
    auto dialogs = host.findChildren<OKCancelDialogView*>();
    return dialogs.size() == 1 ? dialogs[0] : nullptr;
  }
  // Deletes the dialogs without pressing any of their buttons, so no answer is given on the test's
  // behalf.
  void closeDialogs() {
    for (auto* d : host.findChildren<DialogBaseView*>()) delete d;
  }

  // Members are destroyed in reverse order: the host and its screens go before the store and the
  // services they were using.
  LibraryServices services;
  shell::InMemoryQuickFunctionStore store;
  ui::PresentationHost host;
};

// Walks one rescan through its states: question refused, question accepted, progress during the
// rebuild, closing dialog, and silence afterwards. Each step relies on the state the one before it
// left.
TEST_F(BarActions, RescanAsksShowsProgressUntilTheRebuildEndsThenSaysSo) {
  auto* library = present(ViewTypeLibraryView, VCModeNormal, new shell::OvTableViewController);
  library->setDeviceType(DeviceTypeDocument);
  shelltest::drain();
  QAction* reload = right(library, "btn_reload");
  ASSERT_NE(reload, nullptr);
  ASSERT_EQ(library->navigationItem().rightActions.size(), 2);
  EXPECT_EQ(library->navigationItem().rightActions.back()->objectName(), "btn_listsorting");

  // A library update nobody asked for shows nothing.
  platform::NotificationCenter::defaultCenter().post(DocumentDataDidUpdateNotification);
  // The drain inside dialogTitles matters here: without it a dialog opened from a queued event
  // would be missed and the check would pass for the wrong reason.
  EXPECT_TRUE(dialogTitles().empty());

  reload->trigger();
  ASSERT_EQ(dialogTitles(), std::vector<QString>{ui::Strings::ids("IDS_LBL_DIALOG_UPDATEHDLIBRARY_TITLE")});
  onlyDialog()->cancel();
  shelltest::drain();
  EXPECT_EQ(services.reloads, 0);

  reload->trigger();
  shelltest::drain();
  // In this dialog deleteAction is the confirming answer: the reload count goes from 0 to 1 only
  // after it, while cancel above left it at 0.
  onlyDialog()->deleteAction();
  shelltest::drain();
  EXPECT_EQ(services.reloads, 1);
  EXPECT_EQ(host.findChildren<ProgressDialogView*>().size(), 1);
  EXPECT_TRUE(dialogTitles().empty());

  // Another change of the library (a deletion, a favourite) while the rebuild runs.
  platform::NotificationCenter::defaultCenter().post(DocumentDataDidUpdateNotification);
  EXPECT_EQ(host.findChildren<ProgressDialogView*>().size(), 1);
  EXPECT_TRUE(dialogTitles().empty());

  // The flag has to fall before the notification is posted. The same notification arrived a moment
  // ago with the flag still up and ended nothing, so only the two together mean that the rebuild
  // is over.
  services.loading = false;
  platform::NotificationCenter::defaultCenter().post(DocumentDataDidUpdateNotification);
  shelltest::drain();
  EXPECT_TRUE(host.findChildren<ProgressDialogView*>().isEmpty());
  EXPECT_EQ(dialogTitles(), std::vector<QString>{ui::Strings::ids("IDS_LBL_DIALOG_UPDATEDHDLIBRARY_TITLE")});
  closeDialogs();
  // The loading flag is down this time too, so only the fact that no rescan is pending any more
  // keeps the container quiet.
  platform::NotificationCenter::defaultCenter().post(DocumentDataDidUpdateNotification);
  EXPECT_TRUE(dialogTitles().empty()) << "one rescan, one dialog";
}

// On the Music folder the same button rescans the Music folder's index, not the imported files,
// and the progress ends with that index's own build.
TEST_F(BarActions, RescanOnTheMusicFolderRebuildsItsIndex) {
  auto* library = present(ViewTypeLibraryView, VCModeNormal, new shell::OvTableViewController);
  library->setDeviceType(DeviceTypeiTunes);
  shelltest::drain();
  QAction* reload = right(library, "btn_reload");
  ASSERT_NE(reload, nullptr);
  reload->trigger();
  shelltest::drain();
  ASSERT_NE(onlyDialog(), nullptr);
  onlyDialog()->deleteAction();
  shelltest::drain();
  EXPECT_EQ(services.musicFolderReloads, 1);
  EXPECT_EQ(services.reloads, 0) << "the imported files stay as they are";
  ASSERT_EQ(host.findChildren<ProgressDialogView*>().size(), 1);

  // The imported files' updates are not the end of this build.
  services.musicFolderLoading = false;
  platform::NotificationCenter::defaultCenter().post(DocumentDataDidUpdateNotification);
  shelltest::drain();
  EXPECT_EQ(host.findChildren<ProgressDialogView*>().size(), 1);
  platform::NotificationCenter::defaultCenter().post(MPMediaLibraryDidChangeNotification);
  shelltest::drain();
  EXPECT_TRUE(host.findChildren<ProgressDialogView*>().isEmpty());
  EXPECT_EQ(dialogTitles(), std::vector<QString>{ui::Strings::ids("IDS_LBL_DIALOG_UPDATEDHDLIBRARY_TITLE")});
  closeDialogs();

  // Back on the imported files, the button rebuilds them again.
  library->setDeviceType(DeviceTypeDocument);
  shelltest::drain();
  // Changing the source may build the bar again, so the action from the Music folder part is not
  // reused.
  reload = right(library, "btn_reload");
  ASSERT_NE(reload, nullptr);
  reload->trigger();
  shelltest::drain();
  ASSERT_NE(onlyDialog(), nullptr);
  onlyDialog()->deleteAction();
  shelltest::drain();
  EXPECT_EQ(services.reloads, 1);
  // Still 1 from the first half, while the imported files' counter went from 0 to 1: the button
  // follows the current source, not the one it was first used with.
  EXPECT_EQ(services.musicFolderReloads, 1);
  closeDialogs();
}

TEST_F(BarActions, CompletingAQuickFunctionLocationEndsItsEditAndCloses) {
  auto editing = std::make_shared<shell::InMemoryQuickFunction>();
  // The store starts with an item being edited and an empty list. Completing must move that same
  // object into the list and leave nothing in editing.
  store.editing = editing;
  auto* library = present(ViewTypeLibraryView, VCModeQuickLocation, new shell::OvTableViewController);
  QAction* complete = right(library, ui::Strings::ids("IDS_BTN_COMPLETE"));
  ASSERT_NE(complete, nullptr);
  complete->trigger();
  shelltest::drain();
  EXPECT_EQ(store.items, std::vector<std::shared_ptr<shell::QuickFunction>>{editing});
  EXPECT_EQ(store.editingItem(), nullptr);
  EXPECT_TRUE(host.presented().empty());
}

TEST_F(BarActions, PresetChoosersCompleteOnlyWithAChoiceAndSaveIt) {
  for (int64_t type : {ViewTypeEqualizerContents, ViewTypeSurroundContents}) {
    SCOPED_TRACE(type);
    // A new chooser for each pass, because completing closes the container that holds it.
    auto* chooser = new Chooser;
    auto* container = present(type, VCModeNormal, chooser);
    QAction* complete = right(container, ui::Strings::ids("IDS_BTN_COMPLETE"));
    ASSERT_NE(complete, nullptr);
    EXPECT_FALSE(complete->isEnabled());
    chooser->selected = true;
    // Setting the member signals nothing, so the bar is refreshed by hand, and the button is
    // looked up again in case the refresh replaced it.
    container->updateNavigationItemAnimated(false);
    complete = right(container, ui::Strings::ids("IDS_BTN_COMPLETE"));
    ASSERT_NE(complete, nullptr);
    EXPECT_TRUE(complete->isEnabled());
    // Completing also closes the container, which may delete the chooser. The guarded pointer
    // proves it is still there when the count is read, and the count is read before the drain,
    // where deferred deletions can run.
    QPointer<Chooser> alive(chooser);
    complete->trigger();
    ASSERT_TRUE(alive);
    EXPECT_EQ(chooser->saves, 1);
    shelltest::drain();
    EXPECT_TRUE(host.presented().empty());
  }
}

TEST_F(BarActions, TheQuickListsEditButtonTogglesItsEditing) {
  auto* list = new Chooser;
  auto* container = present(ViewTypeQuickList, VCModeNormal, list);
  QAction* edit = right(container, "editButtonItem");
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->text(), ui::Strings::ids("IDS_BTN_EDIT"));
  edit->trigger();
  // This is the check that carries the weight: a property that does not exist reads as false, so
  // the false check at the end would prove nothing alone.
  EXPECT_TRUE(list->property("editing").toBool());
  edit = right(container, "editButtonItem");
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->text(), ui::Strings::ids("IDS_BTN_COMPLETE"));
  edit->trigger();
  EXPECT_FALSE(list->property("editing").toBool());
}

TEST_F(BarActions, TheShareTextKeyboardGetsADoneButtonThatEndsTheTyping) {
  auto* container = present(ViewTypeShareText, VCModeNormal, new shell::OvTableViewController);
  auto* field = new QLineEdit(container->contentVC());
  field->show();
  field->setFocus();
  // Qt gives a widget the focus only in the active window; until then setFocus is merely
  // remembered. Without this line the assertion below could fail before the button is even tried.
  QApplication::setActiveWindow(&host);
  ASSERT_TRUE(field->hasFocus());
  // The keyboard's coming and going are reported by direct calls, so the test needs no on-screen
  // keyboard.
  shell::shareTextViewControllerDidShowKeyboard(*container);
  ASSERT_EQ(container->navigationItem().rightActions.size(), 1);
  QAction* done = container->navigationItem().rightActions.front();
  EXPECT_EQ(done->text(), ui::Strings::ids("IDS_BTN_COMPLETE"));
  done->trigger();
  EXPECT_FALSE(field->hasFocus());
  shell::shareTextViewControllerWillHideKeyboard(*container);
  EXPECT_TRUE(container->navigationItem().rightActions.isEmpty());
}

}  // namespace

#include "NavigationActionsTest.moc"

namespace {
// Records the requests in the order they arrive, so that both a missing request and a swapped one
// show up in the comparison.
struct TabRequests : shell::TabContentsNavigationControllerDelegate {
  std::vector<std::string> calls;
  void tabContentsNavigationControllerShowSettings(shell::TabContentsNavigationController&) override {
    calls.push_back("settings");
  }
  void tabContentsNavigationControllerShowMusicView(shell::TabContentsNavigationController&) override {
    calls.push_back("now playing");
  }
  void tabContentsNavigationControllerShowEditTabView(shell::TabContentsNavigationController&) override {
    calls.push_back("tab editor");
  }
};
}  // namespace

// The frame's controls ask the tab's stack for the settings, the tab editor and now-playing;
// in any other stack they ask nothing. The display settings are pushed on the container's own
// stack, in a settings container.
TEST_F(BarActions, FrameControlsAskTheTabStackAndDisplaySettingsPushTheSettingsList) {
  // This object dies at the end of the test, but the tab stack lives on in the host until the
  // fixture is destroyed. The delegate is therefore cleared on the last line.
  TabRequests requests;
  auto* home = new shell::ListContainerViewController(ViewTypeHomeView);
  auto* tab = new shell::TabContentsNavigationController(home);
  tab->setDelegate(&requests);
  host.present(tab, false);
  shelltest::drain();
  home->showSetting();
  home->edit();
  home->showPlayMusic();
  EXPECT_EQ(requests.calls, (std::vector<std::string>{"settings", "tab editor", "now playing"}));

  auto* modal = present(ViewTypeAlbumList, VCModeNormal, new shell::OvTableViewController);
  modal->showSetting();
  modal->edit();
  modal->showPlayMusic();
  // The count is still the 3 from the tab's stack, so the three calls on the modal container added
  // nothing.
  EXPECT_EQ(requests.calls.size(), 3u) << "a stack outside the tabs has no one to ask";

  modal->displaySettings();
  shelltest::drain();
  auto* settings = qobject_cast<shell::ListContainerViewController*>(modal->navStack()->topScreen());
  ASSERT_NE(settings, nullptr);
  EXPECT_NE(settings, modal);
  EXPECT_EQ(settings->viewType(), ViewTypeSettings);
  EXPECT_EQ(settings->headerTitle(), ui::Strings::ids("IDS_LBL_SETTING_TITLE"));
  // The container itself plus the settings on top of it: the list was pushed, not put in the
  // container's place.
  EXPECT_EQ(modal->navStack()->screens().size(), 2u);
  tab->setDelegate(nullptr);
}

// The wide container's rescan ends only with the rebuild: a media server or a card reader that
// comes or goes meanwhile announces itself like a library update and closes nothing.
TEST_F(BarActions, TheWideContainersRescanOutlastsMediaServerAndCardChanges) {
  // The present helper builds only the ordinary container, so its steps are repeated here for the
  // wide one, including dropping the override as soon as the container exists.
  shell::overrideContentScreenMaker(ViewTypeLibraryView, [] { return new shell::OvTableViewController; });
  auto* library = new shell::IPadListContainerViewController(ViewTypeLibraryView);
  shell::overrideContentScreenMaker(ViewTypeLibraryView, nullptr);
  host.present(new shell::RotateNavigationController(library), false);
  library->setDeviceType(DeviceTypeDocument);
  shelltest::drain();
  right(library, "btn_reload")->trigger();
  shelltest::drain();
  onlyDialog()->deleteAction();
  shelltest::drain();
  ASSERT_EQ(host.findChildren<ProgressDialogView*>().size(), 1);
  auto& center = platform::NotificationCenter::defaultCenter();
  // The last name is the right one for the imported files, but the loading flag is still up, so it
  // must close nothing either. After the loop the same name with the flag down ends the rescan.
  for (const char* name : {"UPnPContentDirectoryDeviceDidChangeNotification",
                           "OvFileManagerDidConnectExternalStorageNotification",
                           "OvFileManagerDidDisconnectExternalStorageNotification", DocumentDataDidUpdateNotification}) {
    SCOPED_TRACE(name);
    center.post(name);
    EXPECT_EQ(host.findChildren<ProgressDialogView*>().size(), 1);
    EXPECT_TRUE(dialogTitles().empty());
  }
  services.loading = false;
  center.post(DocumentDataDidUpdateNotification);
  EXPECT_EQ(dialogTitles(), std::vector<QString>{ui::Strings::ids("IDS_LBL_DIALOG_UPDATEDHDLIBRARY_TITLE")});
}

// Playback's end builds the right button again, from the content's state at that moment.
TEST_F(BarActions, TheQueuesEndRebuildsTheRightButton) {
  auto* chooser = new Chooser;
  auto* container = present(ViewTypeEditTab, VCModeNormal, chooser);
  ASSERT_NE(right(container, ui::Strings::ids("IDS_BTN_COMPLETE")), nullptr);
  EXPECT_FALSE(right(container, ui::Strings::ids("IDS_BTN_COMPLETE"))->isEnabled());
  chooser->selected = true;
  // The bar is not refreshed by hand here, unlike in the preset chooser test. The button can
  // become enabled only because this notification makes the container read the chooser's state
  // again.
  platform::NotificationCenter::defaultCenter().post("MusicPlayManagerDidFinishPlayingNotification");
  shelltest::drain();
  EXPECT_TRUE(right(container, ui::Strings::ids("IDS_BTN_COMPLETE"))->isEnabled());
}

// The library's reload and sort, home's settings and the settings list's close are images of
// their sizes in the bar, filling their buttons; their words are the tooltips and the names
// read out, not text on the bar. Home's settings lights up under the pointer.
TEST_F(BarActions, TheImageButtonsAreIconsOfTheirSizesNamedByTheirWords) {
  // `image` is the art at rest and `lit` the art under the pointer. Where both are the same, the
  // test demands that the pointer changes nothing; only home's settings has two.
  struct Case {
    int64_t viewType;
    const char* button;
    const char* image;
    const char* lit;
    int side;
    const char* words;
  };
  const Case cases[] = {
      {ViewTypeLibraryView, "btn_reload", "btn_reload", "btn_reload", 29, "IDS_BTN_UPDATE"},
      {ViewTypeLibraryView, "btn_listsorting", "btn_listsorting", "btn_listsorting", 32, "IDS_BTN_SORT"},
      {ViewTypeHomeView, "btn_h_setting", "btn_h_setting_off", "btn_h_setting_on", 36, "IDS_LBL_SETTING_TITLE"},
      {ViewTypeSettings, "btn_close_portrait", "btn_close_portrait", "btn_close_portrait", 32, "IDS_LBL_CLOSE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    ASSERT_TRUE(ui::ImageStore::exists(QString::fromLatin1(c.image)));
    ASSERT_TRUE(ui::ImageStore::exists(QString::fromLatin1(c.lit)));
    auto* container = present(c.viewType, VCModeNormal, new shell::OvTableViewController);
    if (c.viewType == ViewTypeLibraryView) container->setDeviceType(DeviceTypeDocument);
    shelltest::drain();
    QToolButton* button = nullptr;
    // More than one button in the host may carry the name, so hidden ones are passed over and a
    // visible one is kept.
    for (auto* b : host.findChildren<QToolButton*>(QString::fromLatin1(c.button)))
      if (b->isVisible()) button = b;
    ASSERT_NE(button, nullptr);
    const QString words = ui::Strings::ids(c.words);
    EXPECT_EQ(button->size(), QSize(c.side, c.side));
    EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonIconOnly);
    EXPECT_EQ(button->toolTip(), words);
    EXPECT_EQ(button->accessibleName(), words);
    ASSERT_FALSE(button->icon().isNull());
    const QSize side(c.side, c.side);
    // A pixel ratio of 1.0 is asked for, so the icon's pixmap has as many pixels as the side says
    // and can be compared with the stored image pixel by pixel.
    EXPECT_EQ(button->icon().pixmap(side, 1.0, QIcon::Normal).toImage(),
              ui::ImageStore::named(QString::fromLatin1(c.image), side).toImage());
    // QIcon::Active is the mode Qt uses for an icon under the pointer, so the hover art is checked
    // without moving a pointer.
    EXPECT_EQ(button->icon().pixmap(side, 1.0, QIcon::Active).toImage(),
              ui::ImageStore::named(QString::fromLatin1(c.lit), side).toImage());
    // Painted whole over the button: every solid pixel of the image where it is drawn.
    const QImage image = ui::ImageStore::named(QString::fromLatin1(c.image), side).toImage();
    const QImage painted = button->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // Stops before the pixel loop if the sizes differ. On a screen scaled by 2, for example, a
    // button of side 36 would be grabbed as 72 by 72 pixels and the coordinates below would no
    // longer match.
    ASSERT_EQ(painted.size(), side);
    int solid = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        // A pixel that is partly transparent is blended with whatever lies behind the button, so
        // only pixels with full alpha 255 have a colour that can be predicted.
        if (image.pixelColor(x, y).alpha() < 255) continue;
        ++solid;
        EXPECT_EQ(painted.pixelColor(x, y).rgb(), image.pixelColor(x, y).rgb()) << x << "," << y;
      }
    // An image with no solid pixel would pass the loop without a single comparison; the count
    // rules that out.
    EXPECT_GT(solid, 0);
    // Takes this container away before the next pass, so that its buttons are not found among the
    // next one's. The first two cases both show the library view.
    host.dismiss(false);
    shelltest::drain();
  }
}
