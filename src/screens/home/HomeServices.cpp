/*
 * Gives the home screen its quick functions, import setting and streaming sign-ins through a
 * replaceable object. current() returns the installed object or a shared default, whose import and
 * sign-in methods prefer a registered callback and otherwise use a fallback. The callbacks are
 * stored apart from the object, so install() does not clear them.
 */
#include "screens/home/HomeServices.h"

#include <algorithm>

#include "extras/quick/OvQuickFunctionManager.h"
#include "screens/home/OvQuickFunctionTableViewCell.h"
#include "screens/home/QuickTileLayout.h"
#include "platform/MainQueue.h"
#include "shell/FormFactor.h"
#include "shell/ShellServices.h"
#include "streaming/services/OvSpotifyRemoteManager.h"
#include "ui/stores/Strings.h"

namespace screens {

namespace {

HomeServices& defaults() {
  static HomeServices services;
  return services;
}

// Not owned: whoever installs an object must call install(nullptr) before destroying it, or
// current() would return a dangling reference.
HomeServices* installed = nullptr;

// A function-local static is built on first use, so registering works even during another file's
// static initialisation.
std::function<void()>& importSettingDialogPresenter() {
  static std::function<void()> presenter;
  return presenter;
}

HomeServices::StreamingSignIn& streamingSignIn() {
  static HomeServices::StreamingSignIn signIn;
  return signIn;
}

void showUnavailable() {
  shell::ApplicationHooks::current().showAlert(ui::Strings::ids("IDS_LBL_HOME_NOT_AVAILABLE").toStdString());
}

}  // namespace

HomeServices& HomeServices::current() { return installed ? *installed : defaults(); }

void HomeServices::install(HomeServices* services) { installed = services; }

size_t HomeServices::quickFunctionCount() { return OvQuickFunctionManager::sharedManager().items().size(); }

int HomeServices::quickFunctionCardHeight(size_t count, int width) {
  return quicktiles::cellHeight(count, width, quicktiles::cellMinWidth(shell::isPad()));
}

QWidget* HomeServices::makeQuickFunctionCard(std::function<void()> showQuickSetting) {
  return new OvQuickFunctionTableViewCell(std::move(showQuickSetting));
}

void HomeServices::showImportSettingDialog() {
  if (importSettingDialogPresenter())
    importSettingDialogPresenter()();
  else
    showUnavailable();
}

void HomeServices::setImportSettingDialogPresenter(std::function<void()> presenter) {
  importSettingDialogPresenter() = std::move(presenter);
}

void HomeServices::loginAppleMusic(QWidget* presenter) {
  if (streamingSignIn().appleMusic)
    streamingSignIn().appleMusic(presenter);
  else
    showUnavailable();
}

void HomeServices::loginSpotify(QWidget* presenter, std::function<void()> finished) {
  // A registered sign-in takes over completely, including the duty to run `finished`.
  if (streamingSignIn().spotify) return streamingSignIn().spotify(presenter, std::move(finished));
  auto spotify = OvSpotifyRemoteManager::sharedManager();
  if (!spotify) return;
  spotify->login([finished = std::move(finished)](const auto&, const auto&) {
    // The login results are ignored, so `finished` runs after success and failure alike, and it is
    // queued instead of being called inside the manager's callback.
    platform::MainQueue::async([finished] {
      if (finished) finished();
    });
  });
}

void HomeServices::setStreamingSignIn(StreamingSignIn signIn) { streamingSignIn() = std::move(signIn); }

namespace {
std::optional<HomeServices::StreamingSongRow>& registeredStreamingSongRow() {
  static std::optional<HomeServices::StreamingSongRow> row;
  return row;
}
}  // namespace

const HomeServices::StreamingSongRow* HomeServices::streamingSongRow() {
  // The pointer leads into the static optional, so it must not be kept across a call to
  // setStreamingSongRow().
  return registeredStreamingSongRow() ? &*registeredStreamingSongRow() : nullptr;
}

void HomeServices::setStreamingSongRow(std::optional<StreamingSongRow> row) { registeredStreamingSongRow() = std::move(row); }

}  // namespace screens
