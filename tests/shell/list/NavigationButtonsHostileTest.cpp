// A modal list's closing buttons pressed twice: the second press, landing while the list is
// already leaving, must not close the screen presented beneath it.
#include <gtest/gtest.h>

#include <QAction>

#include "shell/ShellTestSupport.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/container/TabContentsNavigationController.h"
#include "shell/content/ViewTypeFactory.h"
#include "shell/list/OvTableViewController.h"
#include "shell/vocabulary/ViewType.h"
#include "ui/kit/PresentationHost.h"

namespace {

TEST(ModalListButtons, ASecondPressClosesNothingBeneath) {
  struct Case {
    const char* what;
    bool left;  // the Cancel button, else the Complete button
  };
  for (const Case& c : {Case{"cancel", true}, Case{"complete", false}}) {
    SCOPED_TRACE(c.what);
    ui::PresentationHost host;
    host.resize(375, 667);
    host.show();
    host.beginAppearanceTransition(true, false);
    host.endAppearanceTransition();
    auto* beneath = new ui::Screen;
    host.present(beneath, false);
    shell::overrideContentScreenMaker(ViewTypeAddPlaylist, [] { return new shell::OvTableViewController; });
    auto* container = new shell::ListContainerViewController(ViewTypeAddPlaylist);
    shell::overrideContentScreenMaker(ViewTypeAddPlaylist, nullptr);
    host.present(new shell::RotateNavigationController(container), false);
    shelltest::drain();
    ASSERT_EQ(host.presented().size(), 2u);

    auto& actions = c.left ? container->navigationItem().leftActions : container->navigationItem().rightActions;
    ASSERT_EQ(actions.size(), 1);
    QAction* button = actions.front();
    button->trigger();
    button->trigger();  // before the leaving list is gone
    shelltest::drain();
    ASSERT_EQ(host.presented().size(), 1u);
    EXPECT_EQ(host.presented().front(), beneath);
  }
}

}  // namespace
