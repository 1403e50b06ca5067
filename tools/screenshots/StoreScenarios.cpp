// The demo songs' screen as the home screen's demo card opens it, its confirmation, its
// download progress dialog part-way, and the dialog after a finished download.
#include <QVBoxLayout>

#include "Scenarios.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/container/TabContentsNavigationController.h"
#include "shell/vocabulary/ViewType.h"
#include "stores/ui/StoreScreens.h"
#include "stores/ui/demo/DownloadProgressDialogView.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/kit/PresentationHost.h"
#include "ui/kit/Settle.h"
#include "ui/stores/Strings.h"

namespace shots {
namespace {

void demoScreen(Stage& stage) {
  storesui::registerStoreScreens();
  auto* list = new shell::ListContainerViewController(ViewTypeDemo);
  list->setHeaderTitle(ui::Strings::ids("IDS_LBL_SPECIAL_SECTION"));
  presentInNavigation(stage, list);
}

}  // namespace

void addStoreScenarios(std::vector<Scenario>& list) {
  list.push_back({"demo", "the demo songs: introduction and link, the five formats with their sizes, the artist",
                  [](Stage& s) { demoScreen(s); }});
  list.push_back({"demo-confirm", "the demo songs with the download confirmation of one song", [](Stage& s) {
                    demoScreen(s);
                    OKCancelDialogView::showWithTitle(ui::Strings::ids("IDS_LBL_DIALOG_DEMO_DOWNLOAD"), QString(),
                                                      ui::Strings::ids("IDS_BTN_OK"), ui::Strings::ids("IDS_BTN_CANCEL"),
                                                      nullptr);
                    ui::settle();
                  }});
  list.push_back({"demo-progress", "the demo songs under the download progress dialog at 37 %", [](Stage& s) {
                    demoScreen(s);
                    DownloadProgressDialogView* dialog = DownloadProgressDialogView::show(false);
                    dialog->updateProgress(37, 100);
                    ui::settle();
                  }});
  list.push_back({"demo-finished", "the demo songs after a finished download: the closing dialog", [](Stage& s) {
                    demoScreen(s);
                    OKCancelDialogView::showWithTitle(ui::Strings::ids("IDS_LBL_DIALOG_DEMO_DOWNLOAD_FINISHED"), QString(),
                                                      ui::Strings::ids("IDS_BTN_OK"), QString(), nullptr);
                    ui::settle();
                  }});
}

}  // namespace shots
