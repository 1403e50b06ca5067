// store-signin-reach-window: a store's sign-in reached from Settings, Library in the program's real
// window, signed out, against the fake stores. For each store (mora, e-orvalo, OTOTOY) and each
// way the settings show it (beside the settings list in the wide window; pushed in the settings'
// own stack in a narrow one, the sign-in over them), the store's row opens the sign-in form;
// the right address and password (the device key for e-orvalo) typed and Sign In clicked, the
// form goes and the purchase list shows inside the settings with no other click; in the narrow
// window its title bar shows the store's mark as its picture. Between the
// cases the settings are closed and the store signed out. Each case's list is saved with --out.
//   store-signin-reach-window [--out DIR]   (under xvfb-run; CTest runs it)
// With "apple-music": the Apple Music row of Settings, Library on a default install (no Apple
// Music addresses), in the wide and the narrowest window: the notice names the missing settings
// and their file, and no token is asked for; with the addresses set, the token dialog opens and
// a short token leaves Sign In grey.
//   store-signin-reach-window apple-music [--out DIR]
// Exit status 0 when every case holds, 77 without XTest.
#include <QApplication>
#include <QAction>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "StoreSteps.h"
#include "UserSteps.h"
#include "WindowCheck.h"
#include "app/MainWindow.h"
#include "fakes/stores/FakeEOrvaloStore.h"
#include "fakes/stores/FakeMoraStore.h"
#include "fakes/stores/FakeOtotoyStore.h"
#include "settings/ui/combined/OvUIUXSettingViewController.h"
#include "settings/ui/library/OvSettingLibraryViewController.h"
#include "shell/FormFactor.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/frame/SplitViewController.h"
#include "shell/frame/TopTabViewController.h"
#include "shell/title/NaviTitleView.h"
#include "shell/container/TabContentsNavigationController.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "shell/vocabulary/ShellTypes.h"
#include "shell/vocabulary/ViewType.h"
#include "stores/eorvalo/EOrvaloManager.h"
#include "stores/mora/MoraManager.h"
#include "stores/ototoy/OtotoyManager.h"
#include "stores/ui/StoreScreens.h"
#include "stores/ui/import/ImportListViewController.h"
#include "stores/ui/import/StoreSignInViewController.h"
#include "streaming/services/web/StreamingSettings.h"
#include "streaming/ui/StreamingScreens.h"
#include "ui/dialogs/DialogBaseView.h"
#include "ui/dialogs/EditTextDialogView.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/stores/Strings.h"
#include "ui/kit/NavStack.h"
#include "ui/kit/PresentationHost.h"

namespace {

using settingsui::OvSettingLibraryViewController;
using windowcheck::Hands;
using windowcheck::openSettings;
using windowcheck::shown;
using windowcheck::waitFor;

constexpr const char* kWho = "store-signin-reach-window";
constexpr const char* kToken = "6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b";
constexpr const char* kMail = "listener";  // letters only: what the test keyboard map types
constexpr const char* kPassword = "rightone";
constexpr const char* kNamespace = "http://dl.store.example/dlws/4.0/";
constexpr const char* kDeviceKey = "devicekey";
// How long a step may take on a busy machine before it counts as never happening.
constexpr std::chrono::seconds kStepLimit(45);

int fail(const std::string& what) { return windowcheck::fail(kWho, what); }

struct Case {
  const char* name;
  OvSettingLibraryViewController::Store store;
  QSize window;
  bool split;  // the library settings beside the settings list; else pushed, the sign-in over them
};

int64_t rowOf(OvSettingLibraryViewController::Store store) {
  switch (store) {
    case OvSettingLibraryViewController::Store::Mora: return OvSettingLibraryViewController::SettingRowMora;
    case OvSettingLibraryViewController::Store::EOrvalo: return OvSettingLibraryViewController::SettingRowEOrvalo;
    case OvSettingLibraryViewController::Store::Ototoy: return OvSettingLibraryViewController::SettingRowOtotoy;
  }
  return -1;
}

// The store's mark in a list's title bar: its indicator and picture.
std::pair<int, const char*> titleMarkOf(OvSettingLibraryViewController::Store store) {
  switch (store) {
    case OvSettingLibraryViewController::Store::Mora: return {shell::NaviTitleView::MoraSetting, "title_logo_mora"};
    case OvSettingLibraryViewController::Store::EOrvalo: return {shell::NaviTitleView::EOrvaloSetting, "logo_eorvalo"};
    case OvSettingLibraryViewController::Store::Ototoy: return {shell::NaviTitleView::OtotoySetting, "logo_ototoy"};
  }
  return {-1, ""};
}

// The shown sign-in form and purchase list of the store.
storesui::StoreSignInViewController* signInForm(OvSettingLibraryViewController::Store store) {
  switch (store) {
    case OvSettingLibraryViewController::Store::Mora: return shown<storesui::MoraSignInViewController>();
    case OvSettingLibraryViewController::Store::EOrvalo: return shown<storesui::EOrvaloSignInViewController>();
    case OvSettingLibraryViewController::Store::Ototoy: return shown<storesui::OtotoySignInViewController>();
  }
  return nullptr;
}

// The store's purchase list shown inside `root`.
template <typename List>
storesui::ImportListBase* shownIn(QWidget* root) {
  for (List* list : root->findChildren<List*>())
    if (list->isVisible()) return list;
  return nullptr;
}

storesui::ImportListBase* purchaseList(QWidget* root, OvSettingLibraryViewController::Store store) {
  if (!root) return nullptr;
  switch (store) {
    case OvSettingLibraryViewController::Store::Mora: return shownIn<storesui::ImportListViewController>(root);
    case OvSettingLibraryViewController::Store::EOrvalo: return shownIn<storesui::ImportEOrvaloListViewController>(root);
    case OvSettingLibraryViewController::Store::Ototoy: return shownIn<storesui::ImportOtotoyListViewController>(root);
  }
  return nullptr;
}

// The row of `settingRow` clicked in the shown settings list of class `List`.
template <typename List>
List* clickSettingRow(Hands& hands, int64_t settingRow) {
  List* list = nullptr;
  if (!waitFor([&] { return (list = shown<List>()) != nullptr; })) return nullptr;
  const auto row = list->indexPathFromSettingRow(settingRow);
  if (!row || !storecheck::cameToRest(list)) return nullptr;
  return windowcheck::clickRow(hands, list, *row) ? list : nullptr;
}

// The form filled with the fake store's right answers and sent by its button.
bool signIn(Hands& hands, storesui::StoreSignInViewController* form) {
  if (form->deviceKey()) {
    if (!storecheck::cameToRest(form->deviceKey()) || !storecheck::typeInto(hands, form->deviceKey(), kDeviceKey))
      return false;
  } else if (!storecheck::cameToRest(form->mailAddressTF()) || !storecheck::typeInto(hands, form->mailAddressTF(), kMail) ||
             !storecheck::typeInto(hands, form->passwordTF(), kPassword)) {
    return false;
  }
  return storecheck::clickWidget(hands, form->signInBtn());
}

// Back to a signed-out home: whatever is presented closed, the home tab at its root, and the
// store's session gone.
void reset(MainWindow& window) {
  // Dismissing a dialog deletes its children: the dialogs are gathered first.
  std::vector<QPointer<DialogBaseView>> dialogs;
  for (QWidget* widget : QApplication::allWidgets())
    if (auto* dialog = qobject_cast<DialogBaseView*>(widget)) dialogs.emplace_back(dialog);
  for (const auto& dialog : dialogs)
    if (dialog && !dialog->isDisimised()) dialog->dismissWithAnimated(false);
  auto* host = window.findChild<ui::PresentationHost*>();
  while (host && !host->presented().empty()) host->dismiss(false);
  if (auto* home = window.tabs()->viewControllerFromTabType(TabTypeHome)) home->popToRoot(false);
  MoraManager::sharedManager().moraSignout();
  EOrvaloManager::sharedManager().eOrvaloSignout();
  OtotoyManager::sharedManager().ototoySignoutInBackground();
  windowcheck::settle();
}

// One case from a signed-out home; what went wrong, or nothing.
std::string runCase(Hands& hands, MainWindow& window, const Case& c, const QString& out) {
  window.resize(c.window);
  if (!waitFor([&] { return window.size() == c.window && shell::isPad() == c.split; }))
    return "the window did not take the layout of its size";
  reset(window);
  if (!openSettings(hands, window)) return "Settings did not open from the home tab";
  if (!clickSettingRow<settingsui::OvUIUXSettingViewController>(hands, settingsui::OvUIUXSettingViewController::kRowLibrary))
    return "the Library row could not be clicked";
  OvSettingLibraryViewController* library = nullptr;
  if (!waitFor([&] { return (library = shown<OvSettingLibraryViewController>()) != nullptr; }))
    return "the Library row did not open the library settings";
  if (library->isInSplitView() != c.split)
    return c.split ? "the library settings are not beside the settings list" : "the library settings are in a split view";
  if (!clickSettingRow<OvSettingLibraryViewController>(hands, rowOf(c.store))) return "the store's row could not be clicked";
  storesui::StoreSignInViewController* form = nullptr;
  if (!waitFor([&] { return (form = signInForm(c.store)) != nullptr; })) return "the store's row did not open its sign-in";
  if (!storecheck::cameToRest(form->signInBtn())) return "the sign-in form did not come to rest";
  windowcheck::screenshot(out, (std::string(c.name) + "-signin").c_str());
  if (!signIn(hands, form)) return "the sign-in form could not be filled and sent";
  // No other click: the form goes and the purchase list shows inside the settings, listed.
  auto* host = window.findChild<ui::PresentationHost*>();
  auto settings = [&]() -> ui::Screen* { return host && !host->presented().empty() ? host->presented().front() : nullptr; };
  storesui::ImportListBase* list = nullptr;
  const bool opened = waitFor(
      [&] {
        list = purchaseList(settings(), c.store);
        return list && !signInForm(c.store) && !list->isRequestIndicatorShown() && storecheck::cameToRest(list);
      },
      kStepLimit);
  windowcheck::screenshot(out, c.name);
  if (!opened) {
    if (signInForm(c.store)) return "after the sign-in the form stayed and no purchase list opened";
    if (list) return "the purchase list inside the settings never finished listing";
    return "the sign-in closed but no purchase list opened inside the settings";
  }
  if (c.split) {
    auto* split = qobject_cast<shell::SplitViewController*>(settings());
    if (!split || !split->secondary()->isAncestorOf(list)) return "the purchase list is not beside the settings list";
  } else {
    // Alone in the window, the list's bar shows the store's own mark.
    const auto [indicator, image] = titleMarkOf(c.store);
    if (std::string wrong = windowcheck::checkTitleMark(list, indicator, image, out, (std::string(c.name) + "-mark").c_str());
        !wrong.empty())
      return "the purchase list's title: " + wrong;
  }
  if (host->presented().size() != 1) return "something stayed over the settings";
  return {};
}

// The Apple Music row at the window's size `size`, first without the service's addresses, then
// with them; what went wrong, or nothing.
std::string appleMusicCase(Hands& hands, MainWindow& window, QSize size, const QString& out) {
  const std::string name = "apple-music-" + std::to_string(size.width());
  window.resize(size);
  if (!waitFor([&] { return window.size() == size; })) return "the window did not take its size";
  reset(window);
  ::unsetenv("ORVALO_APPLE_MUSIC_SERVER_URL");
  ::unsetenv("ORVALO_APPLE_MUSIC_API_BASE_URL");
  if (StreamingSettings::missingAppleMusicSettings().size() != 2) return "this home already sets Apple Music's addresses";
  if (!openSettings(hands, window)) return "Settings did not open from the home tab";
  if (!clickSettingRow<settingsui::OvUIUXSettingViewController>(hands, settingsui::OvUIUXSettingViewController::kRowLibrary))
    return "the Library row could not be clicked";
  if (!clickSettingRow<OvSettingLibraryViewController>(hands, OvSettingLibraryViewController::SettingRowAppleMusic))
    return "the Apple Music row could not be clicked";
  if (!waitFor([] { return storecheck::notice() || shown<EditTextDialogView>(); }))
    return "the row showed nothing";
  if (shown<EditTextDialogView>()) return "a token was asked for, not the missing settings named";
  const QString said = storecheck::noticeTitle();
  // Saved once the notice is in place and on top (it fades in).
  QWidget* ok = storecheck::notice() ? storecheck::notice()->oOnlyBtn() : nullptr;
  if (!ok || !storecheck::cameToRest(ok) || !waitFor([&] {
        windowcheck::settle();
        QWidget* top = QApplication::widgetAt(ok->mapToGlobal(ok->rect().center()));
        return top && (top == ok || ok->isAncestorOf(top));
      }))
    return "the notice did not come to rest";
  windowcheck::screenshot(out, (name + "-not-set-up").c_str());
  for (const char* key : {"appleMusicServerUrl", "appleMusicApiBaseUrl"})
    if (!said.contains(QLatin1String(key))) return "the notice does not name " + std::string(key) + ": " + said.toStdString();
  if (!said.contains(QString::fromStdString(StreamingSettings::file().string())))
    return "the notice does not name the settings file: " + said.toStdString();
  if (said == ui::Strings::ids("IDS_LBL_NETWORK_ERROR_RECONFIRM")) return "the notice blames the network";
  if (shown<EditTextDialogView>()) return "a token was asked for";
  if (!storecheck::closeNotice(hands)) return "the notice could not be closed";

  // Set up: the token is asked for; a short one leaves Sign In grey.
  ::setenv("ORVALO_APPLE_MUSIC_SERVER_URL", "http://127.0.0.1:9/token", 1);
  ::setenv("ORVALO_APPLE_MUSIC_API_BASE_URL", "http://127.0.0.1:9", 1);
  if (!clickSettingRow<OvSettingLibraryViewController>(hands, OvSettingLibraryViewController::SettingRowAppleMusic))
    return "the Apple Music row could not be clicked again";
  EditTextDialogView* dialog = nullptr;
  if (!waitFor([&] { return (dialog = shown<EditTextDialogView>()) != nullptr; })) return "no token was asked for once set up";
  if (!storecheck::cameToRest(dialog->oTextField()) || !waitFor([&] { return dialog->oTextField()->hasFocus(); }))
    return "the token field did not take the cursor";
  if (!hands.type("short")) return "the short token could not be typed";
  if (!waitFor([&] { return dialog->oTextField()->text() == QStringLiteral("short"); })) return "the token was not typed";
  windowcheck::settle();
  windowcheck::screenshot(out, (name + "-short-token").c_str());
  if (dialog->oSaveBtn()->isEnabled()) return "Sign In took a token of five characters";
  if (!windowcheck::clickDialogButton<EditTextDialogView>(hands, "oCancelBtn")) return "the token dialog could not be cancelled";
  ::unsetenv("ORVALO_APPLE_MUSIC_SERVER_URL");
  ::unsetenv("ORVALO_APPLE_MUSIC_API_BASE_URL");
  return {};
}

}  // namespace

int main(int argc, char* argv[]) {
  QString out;
  bool appleMusic = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "apple-music") appleMusic = true;
    else if (arg == "--out" && i + 1 < argc) out = QString::fromLocal8Bit(argv[++i]);
  }
  const windowcheck::FreshHome home;
  if (!home.ok()) return fail("no temporary folder");

  FakeMoraStore mora(kToken, kMail, kPassword);
  FakeOtotoyStore ototoy(kMail, kPassword);
  FakeEOrvaloStore eorvalo(kNamespace, kDeviceKey);
  ::setenv("ORVALO_MORA_BASE_URL", mora.baseUrl().c_str(), 1);
  ::setenv("ORVALO_MORA_CLIENT_TOKEN", kToken, 1);
  ::setenv("ORVALO_OTOTOY_BASE_URL", ototoy.apiBase().c_str(), 1);
  ::setenv("ORVALO_EORVALO_BASE_URL", eorvalo.baseUrl().c_str(), 1);
  ::setenv("ORVALO_EORVALO_NAMESPACE", kNamespace, 1);
  ::setenv("ORVALO_NET_INTERFACE", "lo", 1);

  windowcheck::Program program(argc, argv, windowcheck::Program::Screens::Settings);
  storesui::registerStoreScreens();
  streamingui::registerStreamingScreens();
  Hands hands;
  if (!hands.ok()) return windowcheck::skipWithoutXTest(kWho);
  MainWindow* window = nullptr;
  if (std::string wrong = windowcheck::launchInFront(program, window); !wrong.empty()) return fail(wrong);

  if (appleMusic) {
    int failures = 0;
    for (const QSize size : {QSize(1280, 800), QSize(440, 800)}) {
      const std::string why = appleMusicCase(hands, *window, size, out);
      if (why.empty()) {
        std::fprintf(stderr, "%s: apple-music at %d px: the missing settings were named\n", kWho, size.width());
        continue;
      }
      std::fprintf(stderr, "%s: FAILED: apple-music at %d px: %s\n", kWho, size.width(), why.c_str());
      ++failures;
    }
    reset(*window);
    program.quit();
    return failures ? 1 : 0;
  }

  using Store = OvSettingLibraryViewController::Store;
  const Case cases[] = {
      {"mora-split-1280", Store::Mora, {1280, 800}, true},
      {"mora-presented-700", Store::Mora, {700, 800}, false},
      {"mora-presented-440", Store::Mora, {440, 800}, false},
      {"eorvalo-split-1280", Store::EOrvalo, {1280, 800}, true},
      {"eorvalo-presented-440", Store::EOrvalo, {440, 800}, false},
      {"ototoy-split-1280", Store::Ototoy, {1280, 800}, true},
      {"ototoy-presented-440", Store::Ototoy, {440, 800}, false},
  };
  int failures = 0;
  for (const Case& c : cases) {
    const std::string why = runCase(hands, *window, c, out);
    if (why.empty()) {
      std::fprintf(stderr, "%s: %s: the purchase list opened after the sign-in\n", kWho, c.name);
      continue;
    }
    std::fprintf(stderr, "%s: FAILED: %s: %s\n", kWho, c.name, why.c_str());
    ++failures;
  }
  reset(*window);
  program.quit();
  return failures ? 1 : 0;
}
