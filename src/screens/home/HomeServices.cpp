#include "screens/home/HomeServices.h"

#include <algorithm>

#include "shell/ShellServices.h"
#include "ui/stores/Strings.h"

namespace screens {

namespace {

HomeServices& defaults() {
  static HomeServices services;
  return services;
}

HomeServices* installed = nullptr;

void showUnavailable() {
  shell::ApplicationHooks::current().showAlert(ui::Strings::ids("IDS_LBL_HOME_NOT_AVAILABLE").toStdString());
}

}  // namespace

HomeServices& HomeServices::current() { return installed ? *installed : defaults(); }

void HomeServices::install(HomeServices* services) { installed = services; }

int HomeServices::quickFunctionCardHeight(size_t count, int width) {
  if (count <= 1) return 172;
  const size_t perRow = size_t(std::max(1, width / kQuickTileWidth));
  const size_t rows = (count + 1 + perRow - 1) / perRow;
  return int(rows) * 104 + 84;
}

void HomeServices::showImportSettingDialog() { showUnavailable(); }

void HomeServices::loginAppleMusic(QWidget*) { showUnavailable(); }

}  // namespace screens
