// Scenarios of the window's frame: the home tab, the library tab with its source selector, and
// a list container pushed onto the library tab.
#include <QDir>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include "Scenarios.h"
#include "shell/ShellServices.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/frame/ShellFrame.h"
#include "shell/frame/TopTabViewController.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "ui/kit/PresentationHost.h"

namespace shots {
namespace {

// A network renderer is discovered and music plays on a USB converter: the title row shows
// both indicators.
struct SampleServices : shell::ShellServices {
  shell::OutputIndicatorState outputIndicatorState() override { return {1, true, 0, 4}; }
  bool songFileExists() override { return true; }
};

shell::TopTabViewController* frameIn(Stage& stage) {
  // The frame stores the tab and source it shows; keep that out of the user's own settings.
  static QTemporaryDir home;
  qputenv("ORVALO_HOME", home.path().toUtf8());
  static SampleServices services;
  shell::ShellServices::install(&services);
  auto* layout = new QVBoxLayout(stage.window);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* host = new ui::PresentationHost(stage.window);
  layout->addWidget(host);
  host->resize(stage.window->size());
  auto* tabs = shell::ShellFrame::install(host);
  host->beginAppearanceTransition(true, false);
  host->endAppearanceTransition();
  return tabs;
}

}  // namespace

void addFrameScenarios(std::vector<Scenario>& list) {
  list.push_back({"frame-home", "the window's frame on the home tab: tab bar, indicator row, title, home content",
                  [](Stage& s) { frameIn(s); }});
  list.push_back({"frame-library-sources",
                  "the library tab with its library-source selector, the imported files chosen",
                  [](Stage& s) {
                    auto* tabs = frameIn(s);
                    tabs->didSelectTabItem(TabTypeLibrary);
                    auto* stack = tabs->currentStack();
                    if (auto* library = dynamic_cast<shell::ListContainerViewController*>(stack->topScreen()))
                      library->topDeviceTabView()->didSelectDevice(1);
                  }});
  list.push_back({"frame-pushed-list", "an album list container pushed onto the library tab, with the back button",
                  [](Stage& s) {
                    auto* tabs = frameIn(s);
                    tabs->didSelectTabItem(TabTypeLibrary);
                    auto* container = new shell::ListContainerViewController(ViewTypeAlbumList);
                    container->setHeaderTitle(s.text("Northern Lights Chamber Orchestra",
                                                     "北の光室内管弦楽団"));
                    container->setDeviceType(1);
                    tabs->currentStack()->push(container, false);
                  }});
}

}  // namespace shots
