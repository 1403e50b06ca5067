// quick-edit-window: the quick-function list in edit mode, by real pointer and key events
// (XTest), in a window 440 and 1280 px wide. Four functions the user made earlier are listed;
// one has a name too long for its row. With the pointer away from the list, the long name keeps
// scrolling as a ticker label does. The bar's Edit puts the list in edit mode: every function's
// row shows a red delete control at its left and a handle at its right, drawn on screen. A click
// on a delete control asks to delete that function and Delete removes it; a row clicked and the
// Delete key ask for that one; a row dragged by its handle onto another moves there. Done leaves
// edit mode, and the list closes. The language is the environment's (ctest runs it in English
// and in Japanese).
//   quick-edit-window [--out DIR]     (ctest runs it with xvfb-run)
// Exit status 0 when every step holds, 77 without an X server that takes synthetic input.
#include <X11/keysym.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "Hands.h"
#include "UserSteps.h"
#include "WindowCheck.h"
#include "app/MainWindow.h"
#include "extras/quick/OvQuickFunctionManager.h"
#include "extras/ui/quick/OvQuickFunctionListViewController.h"
#include "extras/ui/quick/QuickScreens.h"
#include "screens/home/OvQuickFunctionTableViewCell.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/PresentationHost.h"
#include "ui/stores/Strings.h"
#include "ui/table/TableView.h"

namespace {

using windowcheck::Hands;
using windowcheck::shown;
using windowcheck::waitFor;

const char* const kWho = "quick-edit-window";
const std::string kLongName =
    "Evening Walk Along The Harbour With Every Song Of The Autumn Album, Then Home By The Old Coast Road And Over "
    "The Hill";
// The strips of a row in edit mode where its delete control and its handle stand.
constexpr int kControlStrip = 44;

int fail(const std::string& what) { return windowcheck::fail(kWho, what); }

std::vector<std::string> names() {
  std::vector<std::string> got;
  for (const auto& item : OvQuickFunctionManager::sharedManager().items()) got.push_back(item ? item->name : "");
  return got;
}

std::string joined(const std::vector<std::string>& list) {
  std::string text;
  for (const auto& s : list) text += (text.empty() ? "" : ", ") + s;
  return "[" + text + "]";
}

// The row of the function named `name`; nullopt while the list has none.
std::optional<ui::IndexPath> rowOf(quickui::OvQuickFunctionListViewController& list, const std::string& name) {
  const auto& items = list.items();
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i] && items[i]->name == name) return ui::IndexPath{0, int(i) + 1};
  return std::nullopt;
}

// The list's rows as they are on screen.
QImage viewportImage(quickui::OvQuickFunctionListViewController& list) {
  windowcheck::settle();
  return list.tableView()->view()->viewport()->grab().toImage();
}

// How many pixels of `area` in `image` are near `colour`.
int pixelsNear(const QImage& image, const QRect& area, const QColor& colour) {
  int count = 0;
  const QRect box = area.intersected(image.rect());
  for (int y = box.top(); y <= box.bottom(); ++y)
    for (int x = box.left(); x <= box.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) + std::abs(c.blue() - colour.blue()) < 60)
        ++count;
    }
  return count;
}

QRect rowRect(quickui::OvQuickFunctionListViewController& list, ui::IndexPath path) {
  return list.tableView()->view()->visualRect(list.tableView()->model()->indexFor(path));
}

// The shown bar button whose title is the string of `key`.
QAbstractButton* barButton(QWidget& inside, const char* key) {
  QAbstractButton* found = nullptr;
  waitFor([&] {
    for (auto* button : inside.findChildren<QAbstractButton*>())
      if (button->isVisible() && button->isEnabled() &&
          windowcheck::plain(button->text()) == windowcheck::plain(ui::Strings::ids(key)))
        found = button;
    return found != nullptr;
  });
  return found;
}

// The delete question for `name` answered with its Delete button; "" once the function is gone.
std::string answerDelete(Hands& hands, const std::string& name) {
  OKCancelDialogView* dialog = nullptr;
  if (!waitFor([&] {
        dialog = shown<OKCancelDialogView>();
        return dialog && dialog->isEnabled();
      }))
    return "no question was asked before deleting " + name;
  if (!windowcheck::clickDialogButton<OKCancelDialogView>(hands, "oDeleteBtn")) return "the question's Delete could not be clicked";
  if (!waitFor([&] {
        for (const auto& n : names())
          if (n == name) return false;
        return true;
      }))
    return name + " was not deleted: " + joined(names());
  return "";
}

// The row at `from` taken by its handle, drawn slowly onto the middle of the row at `to` and let
// go. The steps run from a timer and only send the events, so they go on inside the drag's own
// event loop. True once the drag is over.
bool dragByHandle(Hands& hands, quickui::OvQuickFunctionListViewController& list, ui::IndexPath from, ui::IndexPath to) {
  QAbstractItemView* view = list.tableView()->view();
  const QRect a = rowRect(list, from), b = rowRect(list, to);
  const QPoint start = view->viewport()->mapToGlobal(QPoint(a.right() - kControlStrip / 2, a.center().y()));
  const QPoint end = view->viewport()->mapToGlobal(QPoint(b.right() - kControlStrip / 2, b.center().y()));
  std::vector<QPoint> path{start, start, start};
  const int direction = end.y() >= start.y() ? 1 : -1;
  for (int i = 1; i <= 4; ++i) path.push_back(start + QPoint(0, direction * 4 * i));
  const QPoint from2 = path.back();
  for (int i = 1; i <= 12; ++i) path.push_back(from2 + (end - from2) * i / 12);
  for (int i = 0; i < 12; ++i) path.push_back(end + QPoint(i % 2, 0));
  size_t step = 0;
  int afterRelease = 0;
  bool released = false;
  QTimer timer;
  timer.setInterval(40);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (step < path.size()) {
      hands.sendMove(path[step]);
      if (step == 0) hands.sendButton(true);
      ++step;
      return;
    }
    if (!released) {
      hands.sendButton(false);
      released = true;
      return;
    }
    ++afterRelease;
  });
  timer.start();
  const bool done = waitFor([&] { return released && afterRelease > 2; }, std::chrono::seconds(60));
  timer.stop();
  windowcheck::settle();
  return done;
}

std::string atWidth(Hands& hands, MainWindow& window, int width, const QString& out) {
  const QString tag = QStringLiteral("%1").arg(width);
  auto* host = window.findChild<ui::PresentationHost*>();
  if (!host) return "the window presents nothing";
  auto& manager = OvQuickFunctionManager::sharedManager();
  for (const auto& item : manager.items()) manager.deleteItem(item);
  for (const std::string& name : {std::string("Morning Run"), kLongName, std::string("Night Bus"), std::string("Sunday")})
    if (!manager.addNewItem(std::make_shared<OvQuickFunctionItem>(name))) return "a quick function could not be stored";
  if (!windowcheck::resizeWindow(window, width)) return "the window did not take the width";

  // The list, from home's card.
  if (!windowcheck::clickWhenSteady(hands, [&]() -> QWidget* {
        auto* card = windowcheck::visible<screens::OvQuickFunctionTableViewCell>(window);
        return card ? card->settingButton() : nullptr;
      }))
    return "home's quick-function card could not be clicked";
  quickui::OvQuickFunctionListViewController* list = nullptr;
  if (!waitFor([&] { return (list = shown<quickui::OvQuickFunctionListViewController>()) && list->numberOfRows(0) == 5; }))
    return "the card opened no list of the four functions";
  QPointer<quickui::OvQuickFunctionListViewController> open(list);

  // The long name keeps scrolling with the pointer away from the list, as a ticker does.
  hands.moveTo(window.mapToGlobal(QPoint(4, 4)));
  const auto longRow = rowOf(*list, kLongName);
  if (!longRow) return "the long-named function is not listed";
  const QRect longRect = rowRect(*list, *longRow);
  const QImage first = viewportImage(*list).copy(longRect);
  windowcheck::screenshot(out, qPrintable("quick-edit-" + tag + "-1-list"));
  if (!waitFor([&] { return open && viewportImage(*list).copy(longRect) != first; }, std::chrono::seconds(20)))
    return "the long name stands still while the pointer is away from its row";

  // Edit: every function's row shows its delete control and its handle, drawn on screen.
  QWidget* top = host->presented().empty() ? nullptr : host->presented().back();
  QAbstractButton* edit = top ? barButton(*top, "IDS_BTN_EDIT") : nullptr;
  if (!edit) return "the list's bar shows no Edit";
  hands.click(edit);
  if (!waitFor([&] { return open && open->property("editing").toBool(); })) return "Edit did not put the list in edit mode";
  const QImage editing = viewportImage(*list);
  windowcheck::screenshot(out, qPrintable("quick-edit-" + tag + "-2-editing"));
  for (int row = 1; row <= 4; ++row) {
    const QRect r = rowRect(*list, {0, row});
    const QRect control(r.left(), r.top(), kControlStrip, r.height());
    const QRect handle(r.right() + 1 - kControlStrip, r.top(), kControlStrip, r.height());
    if (pixelsNear(editing, control, ui::Appearance::destructive()) < 40)
      return "row " + std::to_string(row) + " shows no red delete control at its left";
    if (pixelsNear(editing, handle, ui::Appearance::secondaryText()) < 20)
      return "row " + std::to_string(row) + " shows no handle at its right";
  }
  if (pixelsNear(editing, QRect(0, rowRect(*list, {0, 0}).top(), kControlStrip, rowRect(*list, {0, 0}).height()),
                 ui::Appearance::destructive()) > 0)
    return "the create row shows a delete control";

  // The delete control of "Night Bus" asks, then deletes it.
  {
    const QRect r = rowRect(*list, *rowOf(*list, "Night Bus"));
    hands.click(list->tableView()->view()->viewport(), QPoint(r.left() + kControlStrip / 2, r.center().y()));
    if (const std::string failure = answerDelete(hands, "Night Bus"); !failure.empty()) return failure;
  }
  windowcheck::screenshot(out, qPrintable("quick-edit-" + tag + "-3-deleted-by-control"));

  // "Sunday" clicked (in edit mode a click opens nothing), then Delete.
  {
    if (!waitFor([&] { return open && open->numberOfRows(0) == 4 && rowOf(*open, "Sunday"); })) return "the list did not follow";
    if (!windowcheck::clickRow(hands, list, *rowOf(*list, "Sunday"))) return "Sunday's row could not be clicked";
    windowcheck::settle();
    if (!open || !open->isVisible()) return "a click on a row in edit mode opened its settings";
    hands.key(XK_Delete);
    if (const std::string failure = answerDelete(hands, "Sunday"); !failure.empty()) return "Delete: " + failure;
  }

  // The long-named function dragged by its handle onto the first row.
  if (!waitFor([&] { return open && open->numberOfRows(0) == 3; })) return "the list did not follow the deletes";
  if (names() != std::vector<std::string>{"Morning Run", kLongName}) return "the functions left are " + joined(names());
  if (!dragByHandle(hands, *list, {0, 2}, {0, 1})) return "the drag could not be made";
  if (!waitFor([&] { return names() == std::vector<std::string>{kLongName, "Morning Run"}; }, std::chrono::seconds(20)))
    return "the drag by the handle left the order " + joined(names());
  windowcheck::screenshot(out, qPrintable("quick-edit-" + tag + "-4-moved"));

  // Done leaves edit mode; the list closes by its own control.
  QAbstractButton* done = barButton(*top, "IDS_BTN_COMPLETE");
  if (!done) return "edit mode shows no Done";
  hands.click(done);
  if (!waitFor([&] { return open && !open->property("editing").toBool(); })) return "Done did not leave edit mode";
  const QImage after = viewportImage(*list);
  for (int row = 1; row <= 2; ++row) {
    const QRect r = rowRect(*list, {0, row});
    if (pixelsNear(after, QRect(r.left(), r.top(), kControlStrip, r.height()), ui::Appearance::destructive()) > 0)
      return "a delete control stays after Done";
  }
  QAbstractButton* close = barButton(*top, "IDS_LBL_CLOSE");
  if (!close) return "the list shows no Close";
  hands.click(close);
  if (!waitFor([&] { return host->presented().empty(); })) return "Close left the list open";
  return "";
}

}  // namespace

int main(int argc, char* argv[]) {
  const QString out = windowcheck::outFolder(argc, argv);
  const windowcheck::FreshHome home;
  if (!home.ok()) return fail("no temporary folder");
  windowcheck::Program program(argc, argv, windowcheck::Program::Screens::Settings);
  Hands hands;
  if (!hands.ok()) return windowcheck::skipWithoutXTest(kWho);
  quickui::registerQuickScreens();
  const windowcheck::KeptQuickFunctions keptQuickFunctions;
  return windowcheck::runOnWindow(program, kWho, [&](MainWindow& window) {
    for (int width : {440, 1280}) {
      const std::string failure = atWidth(hands, window, width, out);
      if (!failure.empty()) {
        windowcheck::screenshot(out, "quick-edit-failed");
        return "at " + std::to_string(width) + " px: " + failure;
      }
      std::fprintf(stderr, "%s: %d px held\n", kWho, width);
    }
    return std::string();
  });
}
