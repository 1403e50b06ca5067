// quick-function-window: quick functions made and used in the program's real window. A fresh
// home's imported library holds three songs. From the home screen's quick-function row the list
// opens; a function is created there (its name typed in the dialog, its place recorded in the
// library shown full window and completed with its button), its settings edited (renamed, play
// with shuffle and the equaliser, the action chosen on its choice screen) and saved by going
// back; a second one is created, the two reordered and the second deleted after its
// confirmation. The database is read by SQL after each step. Back on the home screen, the
// function's tile plays its songs with its switches.
//   quick-function-window [--out DIR]   (ctest runs it with xvfb-run)
// Exit status 0 when every step holds.
#include <sqlite3.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <cstdio>
#include <filesystem>
#include <string>

#include "WindowCheck.h"
#include "app/MainWindow.h"
#include "extras/quick/OvQuickFunctionManager.h"
#include "extras/ui/quick/OvQuickFunctionListViewController.h"
#include "extras/ui/quick/OvQuickFunctionSettingViewController.h"
#include "extras/ui/quick/OvQuickSettingItemSelectViewController.h"
#include "extras/ui/quick/QuickScreens.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "library/model/DocumentMediaQuery.h"
#include "playback/control/MusicPlayManager.h"
#include "screens/dialogs/CreatePlaylistDialogView.h"
#include "screens/home/OvQuickFunctionTableViewCell.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/frame/TopTabViewController.h"
#include "shell/quick/StoredQuickFunction.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/kit/PresentationHost.h"
#include "ui/kit/Settle.h"
#include "ui/stores/Strings.h"
#include "ui/table/TableView.h"

namespace {

using windowcheck::waitFor;

constexpr uint32_t kRateHz = 44100;

int fail(const char* what) {
  std::fprintf(stderr, "quick-function-window: FAILED: %s\n", what);
  return 1;
}

void capture(const QString& out, const char* name) {
  if (out.isEmpty()) return;
  ui::settle({.finishAnimations = false});
  if (QScreen* screen = QGuiApplication::primaryScreen())
    screen->grabWindow(0).save(QDir(out).filePath(QString::fromLatin1(name) + QStringLiteral(".png")), "PNG");
}

void clickWidget(QWidget* widget) {
  ui::settle();
  windowcheck::click(widget, widget->rect().center());
  ui::settle();
}

// Clicks the row's centre in the list's view, as a pointer would.
bool clickRow(shell::OvTableViewController* list, ui::IndexPath path) {
  QAbstractItemView* view = list->tableView()->view();
  const QModelIndex index = list->tableView()->model()->indexFor(path);
  if (!index.isValid()) return false;
  view->scrollTo(index);
  ui::settle();
  const QRect rect = view->visualRect(index);
  if (!rect.isValid()) return false;
  windowcheck::click(view->viewport(), rect.center());
  ui::settle();
  return true;
}

// Types `name` into the shown name dialog and presses its save button.
bool answerNameDialog(const QString& name) {
  CreatePlaylistDialogView* dialog = nullptr;
  if (!waitFor([&] { return (dialog = windowcheck::shown<CreatePlaylistDialogView>()) != nullptr; })) return false;
  dialog->oTextField()->setText(name);
  clickWidget(dialog->oSaveBtn());
  return true;
}

// Presses the button titled by `key` on the shown message dialog.
bool pressDialogButton(const char* key) {
  QPushButton* button = nullptr;
  waitFor([&] {
    button = windowcheck::shown<QPushButton>([&](QPushButton* b) {
      return b->text() == ui::Strings::ids(key) && qobject_cast<OKCancelDialogView*>(b->window()) == nullptr &&
             b->parentWidget() && b->parentWidget()->parentWidget();
    });
    return button != nullptr;
  });
  if (!button) return false;
  clickWidget(button);
  return true;
}

// The place-recording library: picks the songs and presses its completion button.
bool recordPlace(ui::PresentationHost& host, const std::vector<std::shared_ptr<BaseMediaItem>>& songs) {
  if (!waitFor([&] { return !host.presented().empty() && windowcheck::visible<shell::TopTabViewController>(*host.presented().back()); }))
    return false;
  auto editing = OvQuickFunctionManager::sharedManager().editingItem();
  if (!editing || !editing->isEditing()) return false;
  for (const auto& song : songs) editing->selectMediaItem(song, 1);
  QAbstractButton* complete = nullptr;
  waitFor([&] {
    for (auto* button : host.presented().back()->findChildren<QAbstractButton*>())
      if (button->isVisible() && button->text() == ui::Strings::ids("IDS_BTN_COMPLETE")) complete = button;
    return complete != nullptr;
  });
  if (!complete) return false;
  const size_t before = host.presented().size();
  clickWidget(complete);
  return waitFor([&] { return host.presented().size() < before; });
}

std::string sqlText(const std::filesystem::path& database, const std::string& sql) {
  sqlite3* db = nullptr;
  std::string text;
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_exec(
        db, sql.c_str(),
        [](void* out, int columns, char** values, char**) {
          auto& joined = *static_cast<std::string*>(out);
          for (int c = 0; c < columns; ++c) joined += std::string(values[c] ? values[c] : "NULL") + (c + 1 < columns ? "|" : ";");
          return 0;
        },
        &text, nullptr);
  }
  sqlite3_close(db);
  return text;
}

std::vector<std::shared_ptr<BaseMediaItem>> importedSongs() {
  DocumentMediaQuery query;
  query.loadSongsWithFilter(*BaseMediaQueryFilter::filter());
  return query.allMediaItems();
}

template <typename Content>
Content* topContent(shell::TopTabViewController* unused, ui::PresentationHost& host) {
  (void)unused;
  Content* found = nullptr;
  waitFor([&] { return (found = windowcheck::visible<Content>(host)) != nullptr; });
  return found;
}

}  // namespace

int main(int argc, char* argv[]) {
  QString out;
  if (argc == 3 && std::string(argv[1]) == "--out") out = QString::fromLocal8Bit(argv[2]);

  const windowcheck::FreshHome home;
  if (!home.ok()) return fail("no temporary folder");
  const auto folder = home.documents() / "Evening Songs";
  std::filesystem::create_directories(folder);
  for (int i = 1; i <= 3; ++i)
    if (!windowcheck::writeFlac(folder / ("song" + std::to_string(i) + ".flac"),
                                {{"TITLE", "Song " + std::to_string(i)}, {"ALBUM", "Evening Songs"}, {"TRACKNUMBER", std::to_string(i)}},
                                kRateHz, 16, kRateHz * 2, windowcheck::quietSample))
      return fail("cannot write the songs");
  const auto database = home.documents() / ".ovquick.db";

  windowcheck::Program program(argc, argv, windowcheck::Program::Screens::Settings);
  quickui::registerQuickScreens();
  shell::StoredQuickFunctionStore quickFunctions;
  shell::QuickFunctionStore::install(&quickFunctions);
  {
    MainWindow* window = program.launch();
    if (!window) return fail("the program did not show its window");
    auto* host = window->findChild<ui::PresentationHost*>();
    if (!host) return fail("the window presents nothing");
    if (!waitFor([] { return importedSongs().size() == 3; })) return fail("the songs were never imported");
    const auto songs = importedSongs();

    // The home row: no function yet; its settings tile opens the list.
    screens::OvQuickFunctionTableViewCell* row = nullptr;
    if (!waitFor([&] { return (row = windowcheck::visible<screens::OvQuickFunctionTableViewCell>(*window)) != nullptr; }))
      return fail("the home screen shows no quick-function row");
    if (!row->itemTiles().empty() || row->emptyLabel()->isHidden()) return fail("a fresh home does not say it has no quick function");
    capture(out, "1-home-empty");
    clickWidget(row->settingButton());
    quickui::OvQuickFunctionListViewController* list = topContent<quickui::OvQuickFunctionListViewController>(nullptr, *host);
    if (!list) return fail("the settings tile did not open the quick-function list");

    // Created from the list's first row: named, its place recorded with two songs.
    if (!clickRow(list, {0, 0}) || !answerNameDialog(QStringLiteral("Evening"))) return fail("the create row asked no name");
    if (!recordPlace(*host, {songs[0], songs[1]})) return fail("the place could not be recorded and completed");
    auto* settings = topContent<quickui::OvQuickFunctionSettingViewController>(nullptr, *host);
    if (!settings) return fail("the new function's settings did not open");
    if (sqlText(database, "SELECT name, actionType FROM tblQuickFunction") != "Evening|0;" ||
        sqlText(database, "SELECT count(*) FROM tblQFSong") != "2;")
      return fail("the new function is not stored with its two songs");
    capture(out, "2-settings");

    // Edited: renamed, the action chosen on its screen, shuffle and the equaliser on.
    if (!clickRow(settings, *settings->indexPathFromSettingRow(quickui::OvQuickFunctionSettingViewController::SettingRowName)) ||
        !answerNameDialog(QStringLiteral("Evening Walk")))
      return fail("the name row did not rename");
    if (!clickRow(settings, *settings->indexPathFromSettingRow(quickui::OvQuickFunctionSettingViewController::SettingRowAction)))
      return fail("the action row is not there");
    auto* choice = topContent<quickui::OvQuickSettingItemSelectViewController>(nullptr, *host);
    if (!choice || !clickRow(choice, {0, 1})) return fail("the action's choice screen did not open");
    if (sqlText(database, "SELECT actionType FROM tblQuickFunction") != "0;") return fail("a choice was written before leaving");
    auto* stack = dynamic_cast<ui::NavStack*>(host->presented().back());
    if (!stack) return fail("the list is not in a navigation stack");
    stack->pop(false);
    if (!waitFor([&] { return settings->isVisible(); })) return fail("back did not return to the settings");
    using Row = quickui::OvQuickFunctionSettingViewController;
    settings->settingCellDidChangeSwitchOn(*settings->indexPathFromSettingRow(Row::SettingRowShuffle), true);
    settings->settingCellDidChangeSwitchOn(*settings->indexPathFromSettingRow(Row::SettingRowEqualizer), true);
    capture(out, "3-settings-play");
    stack->pop(false);
    if (!waitFor([&] { return list->isVisible(); })) return fail("back did not return to the list");
    if (sqlText(database, "SELECT name, actionType, shuffleEnable, equalizerEnable FROM tblQuickFunction") != "Evening Walk|1|1|1;")
      return fail("leaving the settings did not store the edits");

    // A second one, then reordered and deleted.
    if (!clickRow(list, {0, 0}) || !answerNameDialog(QStringLiteral("Morning"))) return fail("the second create asked no name");
    if (!recordPlace(*host, {})) return fail("the second place could not be completed");
    if (!topContent<quickui::OvQuickFunctionSettingViewController>(nullptr, *host)) return fail("the second settings did not open");
    stack->pop(false);
    if (!waitFor([&] { return list->isVisible() && list->numberOfRows(0) == 3; })) return fail("the list does not show both");
    list->moveRow({0, 2}, {0, 1});
    if (!waitFor([&] {
          return sqlText(database, "SELECT name FROM tblQuickFunction ORDER BY sort_order") == "Morning;Evening Walk;";
        }))
      return fail("the new order was not stored");
    capture(out, "4-list");
    list->commitEditAction({0, 1}, 0);
    if (!pressDialogButton("IDS_BTN_DELETE")) return fail("deleting asked for no confirmation");
    if (!waitFor([&] { return sqlText(database, "SELECT name FROM tblQuickFunction") == "Evening Walk;"; }))
      return fail("the deleted function is still stored");
    if (sqlText(database, "SELECT count(*) FROM tblQFLocation WHERE qf_id NOT IN (SELECT id FROM tblQuickFunction)") != "0;")
      return fail("the deleted function left its steps");

    // Home again: the tile plays the songs with the function's switches.
    host->dismiss(false);
    if (!waitFor([&] {
          row = windowcheck::visible<screens::OvQuickFunctionTableViewCell>(*window);
          return row && row->itemTiles().size() == 1;
        }))
      return fail("the home row does not show the function");
    capture(out, "5-home-tile");
    MusicPlayManager& player = shell::listPlayManager();
    clickWidget(row->itemTiles()[0]);
    if (!waitFor([&] { return player.playListCount() == 2; })) return fail("the tile did not play the function's two songs");
    if (player.prefPlayMode() != MusicPlayModeShuffle || !player.equalizerOn())
      return fail("the tile did not apply the stored shuffle and equaliser");
    player.stop();
    std::fprintf(stderr, "quick-function-window: every step held\n");
    program.quit();
  }
  shell::QuickFunctionStore::install(nullptr);
  return 0;
}
