// handover-notice-window: files handed to the running program (here dropped on its window) are
// taken into the library, and the program says so in a dialog with one OK button that stays until
// it is answered; after OK nothing of it is left over the window.
// Its `refused` flow hands over a good FLAC, an 18-byte broken FLAC, a text file and a file that
// cannot be read, by a second start of the program with them as arguments (`start`) or by a drop
// on the window (`drop`): the window names the three not added and why, in the language of the environment, no copy of them
// is left in the library folder, and the good one is listed. Its `many` flow starts the program
// twenty times at once, each start handing over a text file of its own: the refusals are told in
// one dialog naming them, not a dialog each; once that is answered, a later refusal is told anew.
// Its `calloff` flow drops a good FLAC and then four FLACs on a share that stopped answering (a
// FUSE image whose daemon is stopped; 77 where none can be mounted) with the stall limit at an
// hour: the progress shows a Cancel button; clicked, the import ends, the window tells the share's
// files as called off, and the good one is listed.
//   handover-notice-window [--out DIR]
//   handover-notice-window refused start|drop|many [--orvalo PROGRAM] [--out DIR]
//   handover-notice-window calloff [--out DIR]
// (ctest runs it with xvfb-run.) Exit status 0 when every step holds, 77 without an X server
// that takes synthetic input.
#include <X11/keysym.h>
#include <signal.h>
#include <unistd.h>

#include <QAbstractScrollArea>
#include <QPushButton>
#include <QApplication>
#include <QAbstractButton>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QUrl>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Hands.h"
#include "RemovableImage.h"
#include "UserSteps.h"
#include "WindowCheck.h"
#include "app/MainWindow.h"
#include "app/OvAppDelegate.h"
#include "app/SingleInstance.h"
#include "app/startup/InboxImport.h"
#include "platform/UserDefaults.h"
#include "library/model/OVUtilityMediaItem.h"
#include "shell/frame/TopTabViewController.h"
#include "shell/list/OvTableViewController.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "ui/dialogs/DialogBaseView.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/dialogs/ProgressDialogView.h"
#include "ui/stores/Strings.h"

namespace {

using windowcheck::waitFor;

const char* const kWho = "handover-notice-window";

int fail(const std::string& what) { return windowcheck::fail(kWho, what); }

// The refusals' message and the library's update are each a dialog answered by OK, in either
// order: the good file came in, so the library also says it was updated. The one on top is
// answered first.
std::string answerTheDialogs(windowcheck::Hands& hands) {
  const QString updated = ui::Strings::ids("IDS_LBL_DIALOG_UPDATEDHDLIBRARY_TITLE");
  bool sawUpdate = false;
  for (int answered = 0; answered < 4 && !(sawUpdate && answered >= 2); ++answered) {
    QPushButton* ok = nullptr;
    OKCancelDialogView* dialog = nullptr;
    if (!waitFor([&] {
          for (auto* widget : QApplication::topLevelWidgets())
            for (auto* d : widget->findChildren<OKCancelDialogView*>()) {
              QPushButton* button = d->oOnlyBtn();
              if (!d->isVisible() || !button || !button->isVisible() || !button->isEnabled()) continue;
              if (QApplication::widgetAt(button->mapToGlobal(button->rect().center())) != button) continue;
              dialog = d;
              ok = button;
              return true;
            }
          return false;
        }))
      return sawUpdate ? "a dialog stayed over the window" : "the window never said that the library was updated";
    if (dialog->oTitleLbl() && dialog->oTitleLbl()->text() == updated) sawUpdate = true;
    windowcheck::settle();
    QPointer<QPushButton> guard(ok);
    hands.click(ok);
    if (!waitFor([&] { return !guard || !guard->isVisible(); })) return "the message could not be closed with its OK";
  }
  windowcheck::settle();
  return sawUpdate ? "" : "the window never said that the library was updated";
}

std::string run(windowcheck::Hands& hands, MainWindow& window, const std::filesystem::path& song, const QString& out) {
  shell::TopTabViewController* tabs = window.tabs();
  if (!tabs) return "the window has no tabs";
  windowcheck::settle();
  emit window.filesDropped({QByteArray::fromStdString(song.string())});

  // The library says it was updated in a dialog with one OK button.
  const QString text = ui::Strings::ids("IDS_LBL_DIALOG_UPDATEDHDLIBRARY_TITLE");
  OKCancelDialogView* dialog = nullptr;
  if (!waitFor([&] {
        dialog = windowcheck::shown<OKCancelDialogView>(
            [&](OKCancelDialogView* d) { return d->oTitleLbl() && d->oTitleLbl()->text() == text; });
        return dialog != nullptr;
      }))
    return "the window never said in a dialog that the library was updated";
  QPointer<OKCancelDialogView> shownDialog(dialog);
  QPushButton* ok = dialog->oOnlyBtn();
  if (!ok || !ok->isVisible() || ok->text() != ui::Strings::ids("IDS_BTN_OK"))
    return "the library-updated dialog has no OK button";
  if (dialog->oCancelBtn() && dialog->oCancelBtn()->isVisible()) return "the library-updated dialog offers a cancel button";
  if (dialog->oMessageLbl() && dialog->oMessageLbl()->isVisible() && !dialog->oMessageLbl()->text().isEmpty())
    return "the library-updated dialog carries a message under its title";
  // The import's progress fades out under it; the dialog stays until it is answered.
  waitFor([&] { return windowcheck::shown<ProgressDialogView>() == nullptr; }, std::chrono::seconds(5));
  windowcheck::settle();
  if (!shownDialog || !shownDialog->isVisible()) return "the library-updated dialog went by itself";
  windowcheck::screenshot(out, "handover-updated-dialog");

  hands.click(ok);
  if (!waitFor([&] { return !shownDialog || !shownDialog->isVisible(); }, std::chrono::seconds(10)))
    return "OK did not close the library-updated dialog";

  // Nothing of the news is left over the window: the mini player's play button takes the click.
  windowcheck::settle();
  if (QAbstractButton* play = windowcheck::shown<QAbstractButton>(
          [](QAbstractButton* b) { return b->objectName() == QStringLiteral("oBottomSongPlayBtn"); })) {
    const QPoint centre = play->mapToGlobal(play->rect().center());
    if (QApplication::widgetAt(centre) != play) return "something stands over the mini player's play button after the update";
  }
  for (QLabel* label : window.findChildren<QLabel*>())
    if (label->isVisible() && label->text() == text) return "the update is still told over the window after OK";
  windowcheck::screenshot(out, "handover-updated-closed");
  return "";
}

// The refused flow's files, outside the library folder.
struct Handed {
  std::filesystem::path good, broken, text, locked;
  std::vector<std::filesystem::path> all() const { return {good, broken, text, locked}; }
};

constexpr const char* kGoodTitle = "Handed Good";
constexpr uintmax_t kBrokenBytes = 18;

// As a user does from a terminal or a file manager: the program started again with the files;
// it hands them to the running one (this process) and ends.
std::string handOverBySecondStart(const std::string& orvalo, const Handed& files) {
  QStringList arguments;
  for (const auto& file : files.all()) arguments << QString::fromStdString(file.string());
  QProcess second;
  second.setProcessChannelMode(QProcess::ForwardedChannels);
  second.start(QString::fromStdString(orvalo), arguments);
  if (!second.waitForStarted(30000)) return "the second start did not run: " + second.errorString().toStdString();
  // The running player answers from this loop.
  if (!waitFor([&] { return second.state() == QProcess::NotRunning; }, std::chrono::seconds(60))) {
    second.kill();
    second.waitForFinished(10000);
    return "the second start never ended";
  }
  if (second.exitStatus() != QProcess::NormalExit || second.exitCode() != 0)
    return "the second start ended with status " + std::to_string(second.exitCode()) + " instead of handing its files over";
  return "";
}

// The files dragged from a file manager and dropped on the window.
std::string dropFiles(MainWindow& window, const std::vector<std::filesystem::path>& files) {
  QMimeData data;
  QList<QUrl> urls;
  for (const auto& file : files) urls << QUrl::fromLocalFile(QString::fromStdString(file.string()));
  data.setUrls(urls);
  const QPoint at = window.rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&window, &enter);
  if (!enter.isAccepted()) return "the window did not take the drag";
  QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&window, &drop);
  if (!drop.isAccepted()) return "the window did not take the drop";
  return "";
}

std::string handOverByDrop(MainWindow& window, const Handed& files) { return dropFiles(window, files.all()); }

// Every file below `folder` (none when it is missing).
std::vector<std::string> filesBelow(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    if (it->is_regular_file()) names.push_back(it->path().lexically_relative(folder).string());
  return names;
}

std::string runRefused(windowcheck::Hands& hands, MainWindow& window, bool bySecondStart, const std::string& orvalo,
                       const Handed& files, const std::filesystem::path& documents, const QString& out) {
  windowcheck::settle();
  if (const std::string failure = bySecondStart ? handOverBySecondStart(orvalo, files) : handOverByDrop(window, files);
      !failure.empty())
    return failure;

  const QString title = ui::Strings::ids("IDS_TTL_FILES_NOT_ADDED");
  if (title == QStringLiteral("IDS_TTL_FILES_NOT_ADDED")) return "the language's table has no title for files not added";
  OKCancelDialogView* dialog = nullptr;
  if (!waitFor([&] {
        dialog = windowcheck::shown<OKCancelDialogView>([&](OKCancelDialogView* d) { return d->oTitleLbl()->text() == title; });
        return dialog != nullptr;
      }))
    return "the window never said which files were not added (only the progress passed)";
  const QString message = dialog->oMessageLbl()->text();
  struct Told {
    const char* name;
    const char* reasonKey;
    QStringList arguments;
  };
  for (const Told& told : {Told{"broken.flac", "IDS_MSG_NOT_ADDED_DAMAGED", {}}, Told{"notes.txt", "IDS_MSG_NOT_ADDED_NOT_AUDIO", {}},
                           Told{"locked.flac", "IDS_MSG_NOT_ADDED_UNREADABLE", {QString::fromLocal8Bit(std::strerror(EACCES))}}}) {
    if (ui::Strings::ids(told.reasonKey) == QString::fromLatin1(told.reasonKey))
      return std::string("the language's table has no words for ") + told.reasonKey;
    const QString reason = ui::Strings::formatIds(told.reasonKey, told.arguments);
    const QString line = ui::Strings::formatIds("IDS_MSG_FILE_NOT_ADDED", {QString::fromLatin1(told.name), reason});
    if (!message.contains(line))
      return "the message \"" + message.toStdString() + "\" does not say \"" + line.toStdString() + "\"";
  }
  if (message.contains(QStringLiteral("good.flac"))) return "the message names the file that was added: " + message.toStdString();
  windowcheck::settle();
  windowcheck::screenshot(out, bySecondStart ? "handover-refused-start" : "handover-refused-drop");

  // Nothing of the two is left in the library folder; the user's own files are untouched.
  const std::vector<std::string> kept = filesBelow(documents);
  for (const std::string& file : kept)
    if (file.find("broken") != std::string::npos || file.find("notes") != std::string::npos ||
        file.find("locked") != std::string::npos)
      return "a copy of a file not added is left in the library folder: " + file;
  std::error_code error;
  if (std::filesystem::file_size(files.broken, error) != kBrokenBytes || !std::filesystem::exists(files.text))
    return "the user's own files were changed";

  // Read, the message is closed, and the good one is in the library's song list.
  if (std::string failure = answerTheDialogs(hands); !failure.empty()) return failure;
  const auto ready = [](shell::OvTableViewController* list) { return windowcheck::songRow(*list, kGoodTitle).has_value(); };
  if (!windowcheck::openCategory(hands, window, DeviceTypeDocument, FeatureTypeMusicList, ready, kWho))
    return "the good FLAC is not listed among the library's songs";
  windowcheck::screenshot(out, bySecondStart ? "handover-refused-start-listed" : "handover-refused-drop-listed");
  return "";
}

// Twenty later starts at once, each handing over a text file of its own, each refused.
constexpr int kManyStarts = 20;

std::filesystem::path manyFile(const std::filesystem::path& folder, int n) {
  char name[32];
  std::snprintf(name, sizeof name, "notes-%02d.txt", n);
  return folder / name;
}

// The shown dialogs that tell of files not added.
std::vector<OKCancelDialogView*> refusalDialogs() {
  const QString title = ui::Strings::ids("IDS_TTL_FILES_NOT_ADDED");
  std::vector<OKCancelDialogView*> dialogs;
  for (QWidget* widget : QApplication::allWidgets())
    if (auto* d = qobject_cast<OKCancelDialogView*>(widget); d && d->isVisible() && d->oTitleLbl()->text() == title)
      dialogs.push_back(d);
  return dialogs;
}

// How many of `files` a dialog's message tells of: the lines that name one, and the others it
// counts after them.
size_t toldIn(const QString& message, const std::vector<std::filesystem::path>& files, size_t* named = nullptr) {
  const QString reason = ui::Strings::formatIds("IDS_MSG_NOT_ADDED_NOT_AUDIO", {});
  size_t lines = 0;
  for (const auto& file : files)
    if (message.contains(ui::Strings::formatIds("IDS_MSG_FILE_NOT_ADDED",
                                                {QString::fromStdString(file.filename().string()), reason})))
      ++lines;
  if (named) *named = lines;
  for (uint64_t more = files.size(); more > 0; --more)
    if (message.contains(ui::Strings::pluralIds("IDS_MSG_FILES_NOT_ADDED_MORE", {more}))) return lines + more;
  return lines;
}

// The later starts, all begun before any is waited for; "" once each handed its file over.
std::string startAtOnce(const std::string& orvalo, const std::vector<std::filesystem::path>& files) {
  std::vector<std::unique_ptr<QProcess>> starts;
  for (const auto& file : files) {
    starts.push_back(std::make_unique<QProcess>());
    starts.back()->setProcessChannelMode(QProcess::ForwardedChannels);
    starts.back()->start(QString::fromStdString(orvalo), {QString::fromStdString(file.string())});
  }
  std::string failure;
  for (auto& start : starts)
    if (!start->waitForStarted(30000) && failure.empty())
      failure = "a later start did not run: " + start->errorString().toStdString();
  // The running player answers from this loop.
  const bool ended = waitFor(
      [&] {
        return std::all_of(starts.begin(), starts.end(), [](const auto& p) { return p->state() == QProcess::NotRunning; });
      },
      std::chrono::seconds(240));
  for (auto& start : starts) {
    if (start->state() != QProcess::NotRunning) {
      start->kill();
      start->waitForFinished(10000);
      if (failure.empty()) failure = "a later start never ended";
    } else if ((start->exitStatus() != QProcess::NormalExit || start->exitCode() != 0) && failure.empty()) {
      failure = "a later start ended with status " + std::to_string(start->exitCode()) + " instead of handing its file over";
    }
  }
  if (!ended && failure.empty()) failure = "the later starts never ended";
  return failure;
}

// Every line of a dialog's message can be read: the panel shows it whole, or the message's room
// inside the panel scrolls to each line.
bool wholeMessageReadable(OKCancelDialogView& dialog) {
  QLabel* label = dialog.oMessageLbl();
  if (label->height() < label->heightForWidth(label->width())) return false;
  QWidget* room = label->parentWidget();
  const QRect panel(dialog.oContentsView()->mapToGlobal(QPoint(0, 0)), dialog.oContentsView()->size());
  const QRect seen(room->mapToGlobal(QPoint(0, 0)), room->size());
  if (!panel.contains(seen)) return false;
  if (seen.contains(QRect(label->mapToGlobal(QPoint(0, 0)), label->size()))) return true;
  auto* scroll = room->parentWidget() ? qobject_cast<QAbstractScrollArea*>(room->parentWidget()) : nullptr;
  return scroll && scroll->verticalScrollBar()->isVisible() &&
         scroll->verticalScrollBar()->maximum() + room->height() >= label->height();
}

// Twenty starts at once, each refused: the refusals are told in one dialog, which names them (the
// first lines by name, the rest counted); once answered, the next refusal is told anew, alone.
std::string runRefusedMany(windowcheck::Hands& hands, const std::string& orvalo, const std::filesystem::path& folder,
                           const QString& out) {
  windowcheck::settle();
  std::vector<std::filesystem::path> files;
  for (int n = 1; n <= kManyStarts; ++n) files.push_back(manyFile(folder, n));
  if (std::string failure = startAtOnce(orvalo, files); !failure.empty()) return failure;
  // Each refusal comes as its hand-over is looked at: until all twenty are told.
  size_t told = 0;
  if (!waitFor(
          [&] {
            told = 0;
            for (OKCancelDialogView* dialog : refusalDialogs()) told += toldIn(dialog->oMessageLbl()->text(), files);
            return told >= files.size();
          },
          std::chrono::seconds(120)))
    return "the window told " + std::to_string(told) + " of the " + std::to_string(files.size()) + " files not added";
  windowcheck::settle();
  const std::vector<OKCancelDialogView*> dialogs = refusalDialogs();
  windowcheck::screenshot(out, "handover-refused-many");
  if (dialogs.size() != 1)
    return std::to_string(dialogs.size()) + " dialogs tell of the files not added, one over the other";
  OKCancelDialogView* dialog = dialogs.front();
  size_t named = 0;
  const QString message = dialog->oMessageLbl()->text();
  if (toldIn(message, files, &named) != files.size() || named == 0)
    return "the dialog does not tell of every file: \"" + message.toStdString() + "\"";
  if (!wholeMessageReadable(*dialog)) return "the dialog's message cannot be read whole";
  std::printf("%s: %d later starts at once, each refused: one dialog, %zu named and %zu counted\n", kWho, kManyStarts, named,
              files.size() - named);

  // Answered, it goes; the next refusal has a dialog of its own, telling of it alone.
  if (!windowcheck::clickDialogButton<OKCancelDialogView>(hands, "oOnlyBtn")) return "the message could not be closed with its OK";
  if (!waitFor([] { return refusalDialogs().empty(); })) return "a dialog of files not added stayed after OK";
  const std::vector<std::filesystem::path> last{manyFile(folder, kManyStarts + 1)};
  if (std::string failure = startAtOnce(orvalo, last); !failure.empty()) return failure;
  if (!waitFor([&] {
        const auto shown = refusalDialogs();
        return shown.size() == 1 && toldIn(shown.front()->oMessageLbl()->text(), last) == 1;
      }))
    return "a refusal after the answer is not told in a dialog of its own";
  if (toldIn(refusalDialogs().front()->oMessageLbl()->text(), files) != 0)
    return "the new dialog tells again of the files already answered";
  if (!windowcheck::clickDialogButton<OKCancelDialogView>(hands, "oOnlyBtn")) return "the last message could not be closed";
  return "";
}

// A share that stopped answering: the files on it stand still until the daemon is continued.
constexpr int kShareFiles = 4;

std::string runCallOff(windowcheck::Hands& hands, MainWindow& window, const std::filesystem::path& good,
                       const std::vector<std::filesystem::path>& onShare, const std::filesystem::path& documents,
                       const QString& out) {
  windowcheck::settle();
  std::vector<std::filesystem::path> given{good};
  given.insert(given.end(), onShare.begin(), onShare.end());
  if (std::string failure = dropFiles(window, given); !failure.empty()) return failure;
  if (!waitFor([&] {
        ProgressDialogView* progress = windowcheck::shown<ProgressDialogView>();
        auto* cancel = progress ? progress->findChild<QPushButton*>(QStringLiteral("oCancelBtn")) : nullptr;
        return cancel && cancel->isVisible();
      }))
    return "the import's progress has no button to call it off while it waits for the share";
  // The good one has been copied in by then; the share's first file is being waited for.
  if (!waitFor([&] { return std::filesystem::exists(documents / "Inbox" / good.filename()); }))
    return "the good FLAC given first was never copied in";
  windowcheck::settle();
  windowcheck::screenshot(out, "handover-calloff-waiting");
  if (!windowcheck::clickDialogButton<ProgressDialogView>(hands, "oCancelBtn")) return "the Cancel button could not be clicked";

  const QString title = ui::Strings::ids("IDS_TTL_FILES_NOT_ADDED");
  OKCancelDialogView* dialog = nullptr;
  if (!waitFor([&] {
        dialog = windowcheck::shown<OKCancelDialogView>([&](OKCancelDialogView* d) { return d->oTitleLbl()->text() == title; });
        return dialog != nullptr;
      }))
    return "after Cancel the window never said which files were not added";
  if (ui::Strings::ids("IDS_MSG_NOT_ADDED_CALLED_OFF") == QStringLiteral("IDS_MSG_NOT_ADDED_CALLED_OFF"))
    return "the language's table has no words for a file the import did not reach";
  const QString message = dialog->oMessageLbl()->text();
  // The first file on the share was being looked at: it is called off with the others.
  for (const auto& file : onShare) {
    const QString line = ui::Strings::formatIds(
        "IDS_MSG_FILE_NOT_ADDED", {QString::fromStdString(file.filename().string()), ui::Strings::ids("IDS_MSG_NOT_ADDED_CALLED_OFF")});
    if (!message.contains(line)) return "the message \"" + message.toStdString() + "\" does not say \"" + line.toStdString() + "\"";
  }
  if (message.contains(QString::fromStdString(good.filename().string())))
    return "the message names the file that was added: " + message.toStdString();
  windowcheck::settle();
  windowcheck::screenshot(out, "handover-calloff-told");
  if (std::string failure = answerTheDialogs(hands); !failure.empty()) return failure;
  const auto ready = [](shell::OvTableViewController* list) { return windowcheck::songRow(*list, kGoodTitle).has_value(); };
  if (!windowcheck::openCategory(hands, window, DeviceTypeDocument, FeatureTypeMusicList, ready, kWho))
    return "the good FLAC given before the share's files is not listed among the library's songs";
  return "";
}

}  // namespace

int main(int argc, char* argv[]) {
  QString out;
  bool refused = false, bySecondStart = false, many = false, callOff = false;
  std::string orvalo;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--out" && i + 1 < argc) {
      out = QString::fromLocal8Bit(argv[++i]);
    } else if (argument == "--orvalo" && i + 1 < argc) {
      orvalo = argv[++i];
    } else if (argument == "refused" && i + 1 < argc) {
      refused = true;
      const std::string via = argv[++i];
      bySecondStart = via == "start" || via == "many";
      many = via == "many";
    } else if (argument == "calloff") {
      callOff = true;
    } else {
      return fail("unknown argument " + argument);
    }
  }
  if (refused && bySecondStart && orvalo.empty()) return fail("the second start needs --orvalo PROGRAM");
  const windowcheck::FreshHome home;
  if (!home.ok()) return fail("no temporary folder");
  const auto outside = std::filesystem::path(home.root()) / "Downloads";
  std::filesystem::create_directories(outside);
  const auto song = outside / "handed.flac";
  if (!windowcheck::writeFlac(song, {{"TITLE", "Handed Over"}, {"ALBUM", "Handed"}}, 44100, 16, 44100,
                              windowcheck::quietSample))
    return fail("cannot write the song");
  const Handed files{outside / "good.flac", outside / "broken.flac", outside / "notes.txt", outside / "locked.flac"};
  if (!windowcheck::writeFlac(files.good, {{"TITLE", kGoodTitle}, {"ALBUM", "Handed"}}, 44100, 16, 44100,
                              windowcheck::quietSample))
    return fail("cannot write the good song");
  {
    // A download cut off after the stream's first header bytes.
    std::ifstream whole(files.good, std::ios::binary);
    std::string head(kBrokenBytes, '\0');
    whole.read(head.data(), std::streamsize(head.size()));
    std::ofstream(files.broken, std::ios::binary) << head;
    std::ofstream(files.text) << "Not music.\n";
    // A file that cannot be read. Root reads a file of mode 000 all the same: as root, a link to
    // the kernel's write-only setting stands in for it (nobody may read that, root included).
    std::error_code error;
    if (::geteuid() == 0) {
      std::filesystem::create_symlink("/proc/sys/vm/drop_caches", files.locked, error);
    } else {
      std::ofstream(files.locked, std::ios::binary) << "fLaC";
      std::filesystem::permissions(files.locked, std::filesystem::perms::none, error);
    }
    if (error) return fail("cannot make the unreadable file: " + error.message());
    for (int n = 1; n <= kManyStarts + 1; ++n) std::ofstream(manyFile(outside, n)) << "Not music either.\n";
  }

  // The share, stopped once its files are there; continued before it goes.
  std::optional<RemovableImage> share;
  std::vector<std::filesystem::path> onShare;
  struct Continue {
    std::optional<RemovableImage>* share;
    ~Continue() {
      if (*share && (*share)->daemon() > 0) ::kill((*share)->daemon(), SIGCONT);
    }
  } continueShare{&share};
  if (callOff) {
    if (const std::string why = RemovableImage::unavailableReason(RemovableImage::Kind::Fat32); !why.empty()) {
      std::fprintf(stderr, "%s: skipped: %s\n", kWho, why.c_str());
      return 77;
    }
    share.emplace(RemovableImage::Kind::Fat32, std::filesystem::path(home.root()) / "share.img",
                  std::filesystem::path(home.root()) / "share", 16u << 20);
    if (const std::string failure = share->mount(); !failure.empty()) return fail("cannot mount the share: " + failure);
    std::ifstream in(files.good, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Written plainly: the FUSE file system copies no range.
    for (int n = 1; n <= kShareFiles; ++n) {
      onShare.push_back(share->mountPoint() / ("far-" + std::to_string(n) + ".flac"));
      std::ofstream(onShare.back(), std::ios::binary) << bytes;
    }
    ::sync();
    // Only the Cancel button ends the wait.
    platform::UserDefaults::standard().setInteger(3600000, InboxImport::kStallLimitKey);
    if (::kill(share->daemon(), SIGSTOP) != 0) return fail("cannot stop the share's daemon");
  }

  windowcheck::Program program(argc, argv, windowcheck::Program::Screens::Library);
  windowcheck::Hands hands;
  if (!hands.ok()) return windowcheck::skipWithoutXTest(kWho);
  std::string failure;
  {
    // The running player, as main() makes it: later starts hand their files to this one.
    SingleInstance instance;
    if (refused && instance.start({}) != SingleInstance::Role::Primary)
      return fail("the check could not become the running player: " + instance.errorString().toStdString());
    MainWindow* window = program.launch();
    if (window && program.delegate())
      QObject::connect(&instance, &SingleInstance::filesReceived, program.delegate(),
                       [&program](const QByteArrayList& received) { program.delegate()->handOverFiles(received); });
    if (!window) {
      failure = "the program did not show its window";
    } else if (callOff) {
      failure = runCallOff(hands, *window, files.good, onShare, home.documents(), out);
    } else if (many) {
      failure = runRefusedMany(hands, orvalo, outside, out);
    } else if (refused) {
      failure = runRefused(hands, *window, bySecondStart, orvalo, files, home.documents(), out);
    } else {
      failure = run(hands, *window, song, out);
    }
    program.quit();
  }
  if (!failure.empty()) return fail(failure);
  std::fprintf(stderr, "%s: every step held\n", kWho);
  return 0;
}
