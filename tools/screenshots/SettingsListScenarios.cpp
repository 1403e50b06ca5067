// The settings list and the pages it opens: the list (top and bottom, and beside the licence in
// the wide window), the network page on and off, the general page, share text off and on with a
// message, the licence, the privacy policy, the about products and the contact page, and their
// dialogs (version, phone number, playlist export question, import result, library update); and a
// screen type not built yet, as its stand-in shows it.
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <memory>

#include "Scenarios.h"
#include "library/prefs/PreferenceManager.h"
#include "playback/control/MusicPlayManager.h"
#include "settings/ui/SettingsScreens.h"
#include "settings/ui/about/OvContactUsViewController.h"
#include "settings/ui/combined/OvUIUXSettingViewController.h"
#include "settings/ui/general/OvShareTextViewController.h"
#include "settings/ui/general/VersionDialogView.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/container/TabContentsNavigationController.h"
#include "shell/content/PlaceholderContentScreen.h"
#include "shell/content/ViewTypeFactory.h"
#include "shell/frame/SplitViewController.h"
#include "shell/list/OvTableViewController.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/kit/PresentationHost.h"
#include "ui/kit/Settle.h"
#include "ui/stores/Strings.h"
#include "ui/table/TableView.h"

namespace shots {
namespace {

using namespace settingsui;

// A home of its own, the settings screens registered, and the preferences of a first start
// unless the scenario sets others.
void prepareSettings(Stage& stage) {
  // Being static, the directory is made on the first call and stays until the program ends, so the
  // scenarios that run in one process share the same home, and it is not removed while a screen
  // still uses it.
  static QTemporaryDir home;
  // The variable is set before the play manager and the preferences are asked for below, so
  // whatever reads it from here on gets the temporary path.
  qputenv("ORVALO_HOME", home.path().toUtf8());
  shell::installListPlayManager(&samplePlaying(stage));
  registerSettingsScreens();
  // The preference manager is shared by the whole process, so a value set by one scenario would
  // still hold in the next. Each value the pages here depend on is therefore put back on every
  // call, and a scenario that wants another must set it after this function has run.
  PreferenceManager& prefs = PreferenceManager::sharedManager();
  prefs.setConnectNetworkDevice(true);
  prefs.setShareTextEnabled(false);
  // Every item is switched on except the one that is off by default, so each is written in both
  // cases and none keeps an earlier choice.
  for (int item = 0; item < OvShareTextViewController::kItemCount; ++item)
    prefs.setShareTextItem(item, item != PreferenceManager::kShareTextItemOffByDefault);
  // nullopt leaves the message unset, which is different from storing an empty one.
  prefs.setShareTextOriginalMessage(std::nullopt);
}

// The title is looked up from its key when the container is made, not when the scenario is
// registered. The container comes back without a parent, and each caller hands it to a
// RotateNavigationController.
shell::ListContainerViewController* container(int64_t viewType, const char* titleKey) {
  auto* list = new shell::ListContainerViewController(viewType);
  list->setHeaderTitle(ui::Strings::ids(titleKey));
  return list;
}

// The screen of `viewType` in its container, as the settings button presents it.
shell::ListContainerViewController* present(Stage& stage, int64_t viewType, const char* titleKey) {
  // This resets the preferences each time, so a preference changed before calling present() does
  // not survive it. A scenario that needs other values builds its window by hand, as
  // settings-network-off does.
  prepareSettings(stage);
  auto* list = container(viewType, titleKey);
  // The host is created with the stage's window as its parent, so it goes when the window goes.
  auto* host = new ui::PresentationHost(stage.window);
  host->setRoot(new shell::RotateNavigationController(list));
  // A Qt widget takes only one top-level layout, so present() can be called once per stage, and
  // not on a window that has already been filled by hand.
  auto* layout = new QVBoxLayout(stage.window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(host);
  // Nothing is pushed here, the list is simply the root, so its appearance is announced by hand.
  // The two calls belong together and come after the host is in the layout.
  list->beginAppearanceTransition(true, false);
  list->endAppearanceTransition();
  // Settling before the return means callers can reach into the content, select rows or open a
  // dialog over a page that is already in place.
  ui::settle();
  return list;
}

// Gives null when the container holds a content screen of another type, so S has to match the view
// type the container was made with, as OvShareTextViewController does for ViewTypeShareText.
template <typename S>
S* contentOf(shell::ListContainerViewController* list) {
  return dynamic_cast<S*>(list->contentVC());
}

// Works only on content that is a table screen; with other content it leaves the page as it
// stands.
void scrollToBottom(shell::ListContainerViewController* list) {
  if (auto* table = dynamic_cast<shell::OvTableViewController*>(list->contentVC())) {
    // The scroll bar's maximum is known only once the rows are laid out. Read too early it could
    // still be 0, and the list would stay at its top.
    ui::settle();
    QScrollBar* bar = table->tableView()->view()->verticalScrollBar();
    bar->setValue(bar->maximum());
  }
}

// For the scenarios that call the settings screen's own methods; it presents the list first, so
// they act on a page already shown.
OvUIUXSettingViewController* settingsList(Stage& stage) {
  return contentOf<OvUIUXSettingViewController>(present(stage, ViewTypeSettings, "IDS_LBL_SETTING_TITLE"));
}

}  // namespace

// Only appends entries. The lambdas capture nothing and build their screens when the tool calls
// build with a stage, so no window is needed at registration.
void addSettingsListScenarios(std::vector<Scenario>& list) {
  list.push_back({"settings-list", "the settings list from its top: playlists, streaming, network devices, storage",
                  [](Stage& s) { settingsList(s); }});
  list.push_back({"settings-list-bottom", "the settings list scrolled to its end: library, sharing, DAC notices, about",
                  [](Stage& s) { scrollToBottom(present(s, ViewTypeSettings, "IDS_LBL_SETTING_TITLE")); }});
  list.push_back({"settings-list-wide", "the wide window's settings: the list beside the licence it opened",
                  [](Stage& s) {
                    // present() would put a single list at the root, so the window is built here
                    // by hand, with the same preparation first.
                    prepareSettings(s);
                    // The phone-sized window is enlarged, from 375 × 667 to 900 × 620, and the
                    // wide layout chosen before any controller is created.
                    s.window->resize(900, 620);
                    wideLayout(s);
                    auto* settings = container(ViewTypeSettings, "IDS_LBL_SETTING_TITLE");
                    // Each side gets a navigation controller of its own. The right one starts on
                    // another page, and the row selected at the end opens the licence.
                    auto* split = new shell::SplitViewController(new shell::RotateNavigationController(settings),
                                                                 new shell::RotateNavigationController(container(
                                                                     ViewTypeEditHDAlbumList,
                                                                     "IDS_LBL_SETTING_ROW_HDLIBRARY_MANAGEMET")));
                    auto* host = new ui::PresentationHost(s.window);
                    host->setRoot(split);
                    auto* layout = new QVBoxLayout(s.window);
                    layout->setContentsMargins(0, 0, 0, 0);
                    layout->addWidget(host);
                    // The split is the host's root here, so the appearance calls go to it and not
                    // to the settings list inside it.
                    split->beginAppearanceTransition(true, false);
                    split->endAppearanceTransition();
                    ui::settle();
                    auto* screen = contentOf<OvUIUXSettingViewController>(settings);
                    // The row is found by its identifier, not by a fixed position, so adding or
                    // moving rows does not make this open another page. The row must be present in
                    // the list, since the result is dereferenced directly.
                    screen->didSelectRow(*screen->indexPathFromSettingRow(OvUIUXSettingViewController::kRowLicense));
                  }});
  list.push_back({"settings-lhdc-quality", "the wireless transmitter's sound quality with balance chosen",
                  [](Stage& s) {
                    prepareSettings(s);
                    shell::listPlayManager().setSoundQualityForLHDC(1);
                    present(s, ViewTypeSettingsExternalDeviceDetail, "IDS_LBL_LHDC_SOUND_QUALITY");
                  }});
  list.push_back({"settings-network", "the network settings page with network devices on",
                  [](Stage& s) { present(s, ViewTypeSettingsNetwork, "IDS_LBL_SETTING_NETWORK_DESCRIPTION"); }});
  list.push_back({"settings-network-off", "the network settings page switched off: the update row greyed",
                  [](Stage& s) {
                    prepareSettings(s);
                    // This has to follow prepareSettings(), which switches network devices on. For
                    // the same reason the window is built by hand below: present() would prepare
                    // again and show the page switched on.
                    PreferenceManager::sharedManager().setConnectNetworkDevice(false);
                    auto* list = container(ViewTypeSettingsNetwork, "IDS_LBL_SETTING_NETWORK_DESCRIPTION");
                    auto* host = new ui::PresentationHost(s.window);
                    host->setRoot(new shell::RotateNavigationController(list));
                    auto* layout = new QVBoxLayout(s.window);
                    layout->setContentsMargins(0, 0, 0, 0);
                    layout->addWidget(host);
                    list->beginAppearanceTransition(true, false);
                    list->endAppearanceTransition();
                  }});
  list.push_back({"settings-general", "the general settings: sharing, DAC notices, about rows",
                  [](Stage& s) { present(s, ViewTypeSettingsGeneral, "IDS_LBL_SETTING_GENERAL_DESCRIPTION3"); }});
  list.push_back({"dialog-version", "the version dialog over the general settings", [](Stage& s) {
                    present(s, ViewTypeSettingsGeneral, "IDS_LBL_SETTING_GENERAL_DESCRIPTION3");
                    VersionDialogView::show();
                  }});
  list.push_back({"settings-share-text-off", "share text at first start: switched off, rows greyed",
                  [](Stage& s) { present(s, ViewTypeShareText, "IDS_LBL_SETTING_ROW_SHARETEXT"); }});
  list.push_back({"settings-share-text", "share text switched on, the album left out, a message of the user's own",
                  [](Stage& s) {
                    auto* screen = contentOf<OvShareTextViewController>(
                        present(s, ViewTypeShareText, "IDS_LBL_SETTING_ROW_SHARETEXT"));
                    // present() has just stored share text as off, so it is turned on through the
                    // screen's own handler, as a user's switch would do it.
                    screen->shareTextDidChangeEnabled(true);
                    screen->didSelectRow({0, 4});
                    screen->shareTextOriginalCellDidSelect(*screen->originalCell());
                    // setPlainText replaces the whole content of the cell's editor, so the sample
                    // is the only text in it.
                    screen->originalCell()->oTextView()->setPlainText(
                        s.text("Listening late at night #hires", "\u591c\u66f4\u3051\u306b\u8074\u3044\u3066\u3044\u307e\u3059 #\u30cf\u30a4\u30ec\u30be"));
                  }});
  list.push_back({"settings-license", "the licences of the components used",
                  [](Stage& s) { present(s, ViewTypeLisence, "IDS_LBL_SETTING_ROW_LICENSE"); }});
  list.push_back({"placeholder-screen", "a screen type not built yet: the translated note, no class name", [](Stage& s) {
                    // The first type that still has a stand-in, whichever it is this round.
                    for (int64_t v = 0; v <= 94; ++v) {
                      // Each type from 0 to 94 is created just to see what it is, and the
                      // unique_ptr frees those that do not match. A null result fails the cast too
                      // and is passed over.
                      std::unique_ptr<shell::ContentScreen> screen(shell::createContentScreen(v));
                      if (!dynamic_cast<shell::PlaceholderContentScreen*>(screen.get())) continue;
                      // The probe is dropped before present() builds the page through a container
                      // of its own, so two screens of the type do not exist together.
                      screen.reset();
                      present(s, v, "IDS_LBL_SETTING_TITLE");
                      return;
                    }
                  }});
  list.push_back({"settings-privacy", "the privacy policy",
                  [](Stage& s) { present(s, ViewTypePrivacyPolicy, "IDS_LBL_SETTING_ROW_PRIVACY_POLICY"); }});
  list.push_back({"settings-about", "the about screen: the line about the program and the maker's products",
                  [](Stage& s) { present(s, ViewTypeAboutBrevant, "IDS_LBL_SETTING_ROW_ABOUTBREVANT"); }});
  list.push_back({"settings-contact", "the contact page (phone numbers only where the language has them)",
                  [](Stage& s) { present(s, ViewTypeContaceUs, "IDS_LBL_SETTING_ROW_CONTACTUS"); }});
  list.push_back({"dialog-phone-number", "a phone number with its copy button, over the contact page", [](Stage& s) {
                    present(s, ViewTypeContaceUs, "IDS_LBL_SETTING_ROW_CONTACTUS");
                    OvContactUsViewController::showPhoneNumber(ui::Strings::ids("IDS_LBL_CONTACTUS_GENERALPHONE_TEL"));
                  }});
  list.push_back({"dialog-playlist-export", "the question before every playlist is exported", [](Stage& s) {
                    settingsList(s)->playlistExport();
                  }});
  list.push_back({"dialog-playlist-import-result", "an import's result: skipped songs and two files not taken",
                  [](Stage& s) {
                    // The list is only the backdrop: no files are read, and the result below is
                    // filled in by hand.
                    settingsList(s);
                    PlaylistFilesImportResult result;
                    result.imported = 3;
                    result.skipped = true;
                    // Two failures with different codes, 1 and 5, give the message more than one
                    // file and more than one kind of error to word, beside the 3 imported lists
                    // and the skipped songs.
                    result.failures.push_back({"Old Mix.m3u", platform::Error{"M3UPlaylist", 1, "", {}}});
                    result.failures.push_back({"export.m3u", platform::Error{"M3UPlaylist", 5, "", {}}});
                    OKCancelDialogView::showWithTitle(ui::Strings::ids("IDS_LBL_IMPORT_TITLE"),
                                                      OvUIUXSettingViewController::importResultMessage(result),
                                                      ui::Strings::ids("IDS_BTN_OK"), QString(), nullptr);
                  }});
  list.push_back({"dialog-library-update", "the question before the library is rebuilt", [](Stage& s) {
                    // Calls the screen's method directly, so the picture does not depend on where
                    // the row sits in the list.
                    settingsList(s)->updateLibrary();
                  }});
}

}  // namespace shots
