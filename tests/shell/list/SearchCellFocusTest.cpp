// The search row starts a search only when the user picks its field, never because the
// window's focus passed on to it.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>
#include <chrono>
#include <vector>

#include "shell/list/SearchCell.h"
#include "ui/kit/Appearance.h"
#include "ui/stores/ImageStore.h"

namespace {

struct Recorder : shell::SearchCellDelegate {
  int began = 0;
  void searchCellDidBeginEditing(shell::SearchCell&) override { ++began; }
};

bool spinUntil(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

TEST(SearchCellFocus, FocusPassedOnFromAClosingWidgetBeginsNoSearch) {
  Recorder recorder;  // outlives the cell, which reports its focus leaving as it goes
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* name = new QLineEdit(&window);  // a dialog's field, say, that had the keyboard
  auto* cell = new shell::SearchCell(&window);
  layout->addWidget(name);
  layout->addWidget(cell);
  cell->setDelegate(&recorder);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(spinUntil([&] { return QApplication::activeWindow() == &window; }));
  name->setFocus();
  ASSERT_TRUE(spinUntil([&] { return name->hasFocus(); }));

  // The field goes away: Qt hands the focus on to the next widget that takes it.
  name->hide();
  QApplication::processEvents();
  EXPECT_FALSE(cell->field()->hasFocus());
  EXPECT_EQ(recorder.began, 0);

  // A click on the field is the user's choice: the search begins. (Through the window, as the
  // window system delivers it: that is where a click gives focus.)
  const QPointF at = cell->field()->mapTo(&window, cell->field()->rect().center());
  const QPointF global = window.mapToGlobal(at);
  QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window.windowHandle(), &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(window.windowHandle(), &release);
  EXPECT_TRUE(spinUntil([&] { return cell->field()->hasFocus(); }));
  EXPECT_EQ(recorder.began, 1);
}

// Enter ends the editing only: the field gives up the keyboard, the list hears the editing end,
// and the text and the search stay.
TEST(SearchCellFocus, EnterEndsTheEditingAndKeepsTheSearch) {
  struct Events : shell::SearchCellDelegate {
    int began = 0, ended = 0, cancelled = 0;
    std::vector<QString> changes;
    void searchCellDidBeginEditing(shell::SearchCell&) override { ++began; }
    void searchCellDidEndEditing(shell::SearchCell&) override { ++ended; }
    void searchCellDidChangeText(shell::SearchCell&, const QString& text) override { changes.push_back(text); }
    void searchCellDidCancel(shell::SearchCell&) override { ++cancelled; }
  } events;
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* cell = new shell::SearchCell(&window);
  auto* list = new QLineEdit(&window);  // something else that takes the focus
  layout->addWidget(cell);
  layout->addWidget(list);
  cell->setDelegate(&events);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(spinUntil([&] { return QApplication::activeWindow() == &window; }));
  cell->field()->setFocus(Qt::MouseFocusReason);
  ASSERT_TRUE(spinUntil([&] { return cell->field()->hasFocus(); }));
  cell->field()->insert(QStringLiteral("harb"));
  ASSERT_EQ(events.began, 1);
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
  QApplication::sendEvent(cell->field(), &press);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
  QApplication::sendEvent(cell->field(), &release);
  EXPECT_TRUE(spinUntil([&] { return !cell->field()->hasFocus(); }));
  EXPECT_EQ(events.ended, 1);
  EXPECT_EQ(events.cancelled, 0);
  EXPECT_EQ(cell->text(), QStringLiteral("harb"));
  EXPECT_EQ(events.changes.back(), QStringLiteral("harb"));
}

// Typed text, and text set by the list (a search restored), can be cleared with the field's
// button, and the list hears of the emptied field.
TEST(SearchCellClear, TheFieldsButtonClearsTypedAndRestoredText) {
  struct Texts : shell::SearchCellDelegate {
    std::vector<QString> changes;
    void searchCellDidChangeText(shell::SearchCell&, const QString& text) override { changes.push_back(text); }
  } texts;
  for (const bool restored : {false, true}) {
    shell::SearchCell cell;
    cell.setDelegate(&texts);
    cell.resize(320, shell::SearchCell::kCellHeight);
    cell.show();
    if (restored)
      cell.setText(QStringLiteral("harbour"));
    else
      cell.field()->insert(QStringLiteral("harbour"));
    QToolButton* clear = nullptr;
    for (QToolButton* b : cell.field()->findChildren<QToolButton*>())
      if (b->isVisibleTo(cell.field())) clear = b;
    ASSERT_NE(clear, nullptr) << "restored " << restored;
    texts.changes.clear();
    clear->click();
    EXPECT_TRUE(cell.field()->text().isEmpty()) << "restored " << restored;
    EXPECT_EQ(texts.changes, std::vector<QString>{QString()}) << "restored " << restored;
  }
}

// The field opens with the magnifier image before its text, typed or not.
TEST(SearchCellImage, TheFieldLeadsWithTheSearchImage) {
  ASSERT_TRUE(ui::ImageStore::exists(QStringLiteral("icon_search")));
  shell::SearchCell cell;
  cell.resize(320, shell::SearchCell::kCellHeight);
  cell.show();
  const QImage image =
      ui::ImageStore::named(QStringLiteral("icon_search"), {16, 16}, 1.0).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
  QAction* search = nullptr;
  for (QAction* action : cell.field()->actions())
    if (action->icon().pixmap(QSize(16, 16), 1.0).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied) == image) search = action;
  ASSERT_NE(search, nullptr);
  // Shown left of the text.
  QToolButton* shown = nullptr;
  for (QToolButton* b : cell.field()->findChildren<QToolButton*>())
    if (b->defaultAction() == search) shown = b;
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(shown->isVisibleTo(cell.field()));
  EXPECT_LT(shown->geometry().center().x(), cell.field()->width() / 2);
}

// The field stands on the searchbarbg image, not on the platform's white field.
TEST(SearchCellImage, TheFieldStandsOnTheSearchBarImage) {
  ASSERT_TRUE(ui::ImageStore::exists(QStringLiteral("searchbarbg")));
  // Under the program's own style sheet, which otherwise paints fields in its own way.
  struct SheetScope {
    QString before = qApp->styleSheet();
    SheetScope() { qApp->setStyleSheet(ui::Appearance::styleSheet()); }
    ~SheetScope() { qApp->setStyleSheet(before); }
  } sheet;
  shell::SearchCell cell;
  cell.resize(320, shell::SearchCell::kCellHeight);
  cell.show();
  cell.setText(QStringLiteral("harbour"));
  QApplication::processEvents();
  const QImage shown = cell.grab().toImage().convertToFormat(QImage::Format_ARGB32);
  // The image's middle over the cell's own ground, as it should come out.
  const QImage image = ui::ImageStore::named(QStringLiteral("searchbarbg"), {28, 28}, 1.0).toImage();
  QImage expected(1, 1, QImage::Format_ARGB32);
  expected.fill(cell.palette().color(QPalette::Window));
  {
    QPainter painter(&expected);
    painter.drawImage(QPoint(0, 0), image, QRect(14, 14, 1, 1));
  }
  const QRect field = cell.field()->geometry();
  const double ratio = shown.devicePixelRatio();
  // Right of any text, left of the clear button's place, and away from the rounded ends.
  const QPoint at(int((field.right() - 40) * ratio), int(field.center().y() * ratio));
  EXPECT_EQ(QColor(shown.pixel(at)).name(), QColor(expected.pixel(0, 0)).name());
  // Its ends are rounded: the cell's corner of the field shows the ground.
  const QPoint corner(int(field.left() * ratio), int(field.top() * ratio));
  EXPECT_EQ(QColor(shown.pixel(corner)).name(), cell.palette().color(QPalette::Window).name());
}

}  // namespace
