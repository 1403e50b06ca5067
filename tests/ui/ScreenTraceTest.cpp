// The screen trace is what the window monkey reads to know where its clicks led: a screen that
// appears and a row drag that begins each write one line in the form it parses, and nothing
// is written while the category is off (the default).
#include <gtest/gtest.h>

#include <QApplication>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "ui/kit/Screen.h"
#include "ui/kit/ScreenTrace.h"
#include "ui/table/TableView.h"

namespace {

std::vector<std::string>* gTraced = nullptr;

void keepTrace(QtMsgType, const QMessageLogContext& context, const QString& message) {
  if (gTraced && context.category && std::string(context.category) == "orvalo.screens")
    gTraced->push_back(message.toStdString());
}

class TwoRows final : public ui::TableDataSource {
 public:
  int numberOfRows(int) const override { return 2; }
  QString cellKind(ui::IndexPath) const override { return QStringLiteral("text"); }
  QVariant cellData(ui::IndexPath path) const override { return QStringLiteral("row %1").arg(path.row); }
  bool canMoveRow(ui::IndexPath) const override { return true; }
  void moveRow(ui::IndexPath, ui::IndexPath) override {}
};

// A screen holding a list, made to appear and one of its rows dragged with the mouse.
std::vector<std::string> appearAndDrag() {
  std::vector<std::string> traced;
  gTraced = &traced;
  const QtMessageHandler previous = qInstallMessageHandler(keepTrace);
  {
    TwoRows source;
    ui::Screen screen;
    auto* table = new ui::TableView(&source, &screen);
    auto* layout = new QVBoxLayout(&screen);
    layout->addWidget(table);
    screen.resize(320, 480);
    screen.show();
    screen.beginAppearanceTransition(true, false);
    screen.endAppearanceTransition();
    uitest::drain();
    ui::SectionListView* view = table->view();
    QWidget* viewport = view->viewport();
    const QPoint at = view->visualRect(table->model()->indexFor({0, 0})).center();
    const QPoint to = at + QPoint(0, 3 * QApplication::startDragDistance() + 10);
    QMouseEvent press(QEvent::MouseButtonPress, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(viewport, &press);
    for (const QPoint step : {at + QPoint(0, 1), to}) {
      QMouseEvent move(QEvent::MouseMove, step, viewport->mapToGlobal(step), Qt::NoButton, Qt::LeftButton,
                       Qt::NoModifier);
      QApplication::sendEvent(viewport, &move);
    }
    QMouseEvent release(QEvent::MouseButtonRelease, to, viewport->mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(viewport, &release);
    uitest::drain();
  }
  qInstallMessageHandler(previous);
  gTraced = nullptr;
  return traced;
}

}  // namespace

TEST(ScreenTrace, AnAppearanceAndARowDragWithItsDropAreTracedOnlyWhenAskedFor) {
  EXPECT_TRUE(appearAndDrag().empty()) << "off by default";

  QLoggingCategory::setFilterRules(QStringLiteral("orvalo.screens.debug=true"));
  const std::vector<std::string> traced = appearAndDrag();
  QLoggingCategory::setFilterRules(QString());
  EXPECT_EQ(traced,
            (std::vector<std::string>{"appeared ui::Screen", "row drag in ui::Screen", "row drop in ui::Screen"}));
}
