// handover-notice-window: files handed to the running program (here dropped on its window) are
// taken into the library, and the program says so with a notice that passes: no dialog stands
// in front of the window, the keys go on working while it shows, and it goes away by itself.
//   handover-notice-window [--out DIR]   (ctest runs it with xvfb-run)
// Exit status 0 when every step holds, 77 without an X server that takes synthetic input.
#include <X11/keysym.h>

#include <QLabel>
#include <QPointer>
#include <cstdio>
#include <filesystem>
#include <string>

#include "Hands.h"
#include "UserSteps.h"
#include "WindowCheck.h"
#include "app/MainWindow.h"
#include "shell/frame/TopTabViewController.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "ui/dialogs/DialogBaseView.h"
#include "ui/stores/Strings.h"

namespace {

using windowcheck::waitFor;

const char* const kWho = "handover-notice-window";

int fail(const std::string& what) {
  std::fprintf(stderr, "%s: FAILED: %s\n", kWho, what.c_str());
  return 1;
}

bool insideDialog(QWidget* widget) {
  for (QWidget* w = widget; w; w = w->parentWidget())
    if (qobject_cast<DialogBaseView*>(w)) return true;
  return false;
}

std::string run(windowcheck::Hands& hands, MainWindow& window, const std::filesystem::path& song, const QString& out) {
  shell::TopTabViewController* tabs = window.tabs();
  if (!tabs) return "the window has no tabs";
  windowcheck::settle();
  emit window.filesDropped({QByteArray::fromStdString(song.string())});

  const QString text = ui::Strings::ids("IDS_LBL_DIALOG_UPDATEDHDLIBRARY_TITLE");
  QLabel* notice = nullptr;
  if (!waitFor([&] {
        notice = windowcheck::shown<QLabel>([&](QLabel* label) { return label->text() == text; });
        return notice != nullptr;
      }))
    return "the window never said that the library was updated";
  if (insideDialog(notice)) return "the library update is told by a dialog that has to be closed";
  // The import's progress may still be fading out; nothing is left to answer once it has.
  waitFor([] { return windowcheck::shown<DialogBaseView>() == nullptr; }, std::chrono::seconds(3));
  if (DialogBaseView* dialog = windowcheck::shown<DialogBaseView>())
    return std::string("a dialog (") + dialog->metaObject()->className() + ") stands in front of the window after the hand-over";
  QPointer<QLabel> shownNotice(notice);
  windowcheck::screenshot(out, "handover-notice");

  // The user goes on while it shows: Alt+2 opens the library tab.
  const int64_t before = tabs->selectedTabType();
  hands.chord(XK_2, false, true);
  if (!waitFor([&] { return tabs->selectedTabType() == TabTypeLibrary; }, std::chrono::seconds(10)) || before == TabTypeLibrary)
    return "the keys did not reach the window while the notice showed";

  // And it goes by itself.
  if (!waitFor([&] { return !shownNotice || !shownNotice->isVisible(); }, std::chrono::seconds(30)))
    return "the notice stayed until someone closed it";
  return "";
}

}  // namespace

int main(int argc, char* argv[]) {
  QString out;
  if (argc == 3 && std::string(argv[1]) == "--out") out = QString::fromLocal8Bit(argv[2]);
  const windowcheck::FreshHome home;
  if (!home.ok()) return fail("no temporary folder");
  const auto outside = std::filesystem::path(home.root()) / "Downloads";
  std::filesystem::create_directories(outside);
  const auto song = outside / "handed.flac";
  if (!windowcheck::writeFlac(song, {{"TITLE", "Handed Over"}, {"ALBUM", "Handed"}}, 44100, 16, 44100,
                              windowcheck::quietSample))
    return fail("cannot write the song");

  windowcheck::Program program(argc, argv, windowcheck::Program::Screens::Library);
  windowcheck::Hands hands;
  if (!hands.ok()) {
    std::fprintf(stderr, "%s: no X server with XTest: skipped\n", kWho);
    return 77;
  }
  std::string failure;
  {
    MainWindow* window = program.launch();
    failure = window ? run(hands, *window, song, out) : "the program did not show its window";
    program.quit();
  }
  if (!failure.empty()) return fail(failure);
  std::fprintf(stderr, "%s: every step held\n", kWho);
  return 0;
}
