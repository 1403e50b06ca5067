// welcome-window: the welcome after the splash, over four starts of the program on one new
// user's home, each in a process of its own as a user starts it again: the first start greets
// and is answered with Start, the second greets again and is closed with the welcome still open,
// the third greets again and is answered with "Do not show" ticked, the fourth goes from the
// splash to the window with no welcome. Clicks by XTest; the screens saved in the language of
// the environment.
//   welcome-window [--out DIR]
//   welcome-window start N HOME [--out DIR]   (one start; what the first form runs)
// (ctest runs it with xvfb-run.) Exit status 0 when every step holds, 77 without an X server
// that takes synthetic input.
#include <QCoreApplication>
#include <QPointer>
#include <QProcess>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Hands.h"
#include "UserSteps.h"
#include "WindowCheck.h"
#include "app/ContentsViewController.h"
#include "app/MainWindow.h"
#include "library/prefs/PreferenceManager.h"
#include "platform/LocalizedString.h"
#include "screens/home/StartupDialogs.h"
#include "ui/controls/CheckTitleBtn.h"

namespace {

using windowcheck::shown;
using windowcheck::waitFor;

const char* const kWho = "welcome-window";
constexpr int kSkip = 77;
constexpr int kStarts = 4;

int fail(const std::string& what) {
  std::fprintf(stderr, "%s: FAILED: %s\n", kWho, what.c_str());
  return 1;
}

QString shotName(int start, const char* what) {
  return QStringLiteral("welcome-%1-start%2-%3")
      .arg(QString::fromStdString(platform::preferredLanguage()))
      .arg(start)
      .arg(QString::fromLatin1(what));
}

void screenshot(const QString& out, int start, const char* what) {
  windowcheck::screenshot(out, shotName(start, what).toUtf8().constData());
}

// The welcome once it shows whole and takes clicks; nullptr when the splash ended without one.
screens::StartUpDialogView* welcomeAfterSplash(ContentsViewController& root) {
  screens::StartUpDialogView* welcome = nullptr;
  QPointer<screens::SplashViewController> splash(root.splashVC());
  waitFor([&] {
    welcome = shown<screens::StartUpDialogView>();
    return (welcome && welcome->isEnabled() && welcome->oStartBtn()->isVisible()) || !splash;
  });
  return welcome && welcome->isVisible() ? welcome : nullptr;
}

// One start of the program over `home`: what the user sees and does at start `start`.
std::string oneStart(windowcheck::Hands& hands, windowcheck::Program& program, int start, const QString& out) {
  MainWindow* window = program.launch(true);
  if (!window) return "the program did not show its window";
  ContentsViewController* root = window->rootViewController();
  if (!root->splashVC()) return "the program started without its splash";
  PreferenceManager& preferences = PreferenceManager::sharedManager();
  screens::StartUpDialogView* welcome = welcomeAfterSplash(*root);
  if (start == kStarts) {
    if (welcome) return "the welcome showed again after \"Do not show\" was ticked";
    if (!waitFor([&] { return !root->splashVC(); })) return "the splash stayed with no welcome in front of it";
    windowcheck::settle();
    screenshot(out, start, "window");
    if (preferences.connectDeviceStartUpOn()) return "the start-up preference was turned on again";
    return "";
  }
  if (!welcome) return "start " + std::to_string(start) + " was not greeted";
  windowcheck::settle();
  if (welcome->oCheckBtn()->on()) return "the welcome opened with \"Do not show\" ticked";
  screenshot(out, start, "welcome");
  QPointer<screens::StartUpDialogView> open(welcome);
  if (start == 2) return "";  // closed with the window, the welcome still open
  if (start == 3) {
    hands.click(welcome->oCheckBtn());
    if (!waitFor([&] { return open && open->oCheckBtn()->on(); })) return "a click did not tick \"Do not show\"";
    windowcheck::settle();
    screenshot(out, start, "ticked");
  }
  hands.click(welcome->oStartBtn());
  if (!waitFor([&] { return (!open || !open->isVisible()) && !root->splashVC(); }))
    return "Start left the welcome or the splash on the window";
  windowcheck::settle();
  screenshot(out, start, "started");
  if (preferences.connectDeviceStartUpOn() != (start != 3))
    return "the start-up preference does not follow \"Do not show\"";
  return "";
}

int runStart(char* argv[], int start, const std::string& root, const QString& out) {
  const windowcheck::FreshHome home(root);
  if (!home.ok()) return fail("no home at " + root);
  int programArgc = 1;
  windowcheck::Program program(programArgc, argv, windowcheck::Program::Screens::Library);
  windowcheck::Hands hands;
  if (!hands.ok()) {
    std::fprintf(stderr, "%s: SKIPPED: the X server offers no XTest\n", kWho);
    return kSkip;
  }
  const std::string failure = oneStart(hands, program, start, out);
  program.quit();
  if (!failure.empty()) return fail("start " + std::to_string(start) + ": " + failure);
  std::fprintf(stderr, "%s: start %d held\n", kWho, start);
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  QString out;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--out") out = QString::fromLocal8Bit(argv[i + 1]);
  if (argc >= 4 && std::string(argv[1]) == "start") return runStart(argv, std::atoi(argv[2]), argv[3], out);

  const windowcheck::FreshHome home;
  if (!home.ok()) return fail("no temporary folder");
  QCoreApplication app(argc, argv);
  for (int start = 1; start <= kStarts; ++start) {
    QStringList arguments{QStringLiteral("start"), QString::number(start), QString::fromStdString(home.root())};
    if (!out.isEmpty()) arguments << QStringLiteral("--out") << out;
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    if (!child.waitForFinished(240000)) {
      child.kill();
      child.waitForFinished();
      return fail("start " + std::to_string(start) + " never ended");
    }
    if (child.exitStatus() != QProcess::NormalExit) return fail("start " + std::to_string(start) + " crashed");
    if (child.exitCode() != 0) return child.exitCode() == kSkip ? kSkip : 1;
  }
  std::fprintf(stderr, "%s: every step held\n", kWho);
  return 0;
}
