// another-player-window: a start on a home where nothing can tell whether another player runs (a
// folder at the lock's name, so no file lock, and another user holding the name of the player's
// mark): the window says that another player may be running, naming why, and the notice goes
// with a click on OK.
//   another-player-window [--out DIR]   (ctest runs it with xvfb-run)
// Exit status 0 when every step holds; 77 without root (to hold the mark as another user) or
// without an X server that takes synthetic input.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <QLabel>

#include "Hands.h"
#include "UserSteps.h"
#include "WindowCheck.h"
#include "app/MainWindow.h"
#include "app/OvAppDelegate.h"
#include "app/PlayerMark.h"
#include "app/SingleInstance.h"
#include "app/startup/InstanceLock.h"
#include "app/window/MarkSquatter.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/stores/Strings.h"

namespace fs = std::filesystem;

namespace {

using windowcheck::waitFor;

const char* const kWho = "another-player-window";

int fail(const std::string& what) { return windowcheck::fail(kWho, what); }

std::string run(windowcheck::Hands& hands, const fs::path& lock, const QString& out) {
  const QString title = ui::Strings::ids("IDS_TTL_ANOTHER_PLAYER_MAY_RUN");
  OKCancelDialogView* notice = nullptr;
  if (!waitFor([&] {
        notice = windowcheck::shown<OKCancelDialogView>(
            [&](OKCancelDialogView* dialog) { return dialog->oTitleLbl()->text() == title; });
        return notice != nullptr;
      }))
    return "the window never said that another player may be running";
  const QString message = notice->oMessageLbl()->text();
  if (!message.contains(QString::fromStdString(lock.string())))
    return "the notice does not name the lock that could not be taken: " + message.toStdString();
  // In place, its fade-in done, for the picture.
  windowcheck::settle();
  windowcheck::screenshot(out, "another-player");
  if (!windowcheck::clickDialogButton<OKCancelDialogView>(hands, "oOnlyBtn")) return "OK did not close the notice";
  return "";
}

}  // namespace

int main(int argc, char* argv[]) {
  const QString out = windowcheck::outFolder(argc, argv);
  if (::geteuid() != 0) {
    std::fprintf(stderr, "%s: needs root to hold the player's mark as another user: skipped\n", kWho);
    return 77;
  }
  const windowcheck::FreshHome home;
  if (!home.ok()) return fail("no temporary folder");
  const fs::path playerHome = fs::path(home.root()) / ".local/share/orvalo";
  const fs::path lock = playerHome / InstanceLock::kFileName;
  fs::create_directories(lock);
  const apptest::MarkSquatter squatter(PlayerMark(playerHome).name());
  if (squatter.pid() <= 0) return fail("cannot hold the player's mark as another user");

  windowcheck::Program program(argc, argv, windowcheck::Program::Screens::Library);
  windowcheck::Hands hands;
  if (!hands.ok()) return windowcheck::skipWithoutXTest(kWho);
  std::string failure;
  {
    // As main() starts.
    SingleInstance instance;
    if (instance.start({}) != SingleInstance::Role::AnotherMayRun)
      return fail("the start did not find that nothing can tell: " + instance.errorString().toStdString());
    MainWindow* window = program.launch();
    if (window) program.delegate()->tellAnotherPlayerMayRun(instance.errorString());
    failure = window ? run(hands, lock, out) : "the program did not show its window";
    program.quit();
  }
  if (!failure.empty()) return fail(failure);
  std::fprintf(stderr, "%s: every step held\n", kWho);
  return 0;
}
