#include <gtest/gtest.h>

#include <QLabel>
#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QVBoxLayout>
#include <memory>

#include "UiTestSupport.h"
#include "ui/controls/BaseCell.h"
#include "ui/controls/CheckTitleBtn.h"
#include "ui/controls/HighlightedEffectButton.h"
#include "ui/controls/ScrollInsideScrollView.h"
#include "ui/stores/ImageStore.h"

namespace {

void mouse(QWidget* widget, QEvent::Type type, QPoint at) {
  QMouseEvent event(type, QPointF(at), widget->mapToGlobal(QPointF(at)), Qt::LeftButton,
                    type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

const QColor kRed(220, 30, 30);
const QColor kBlue(30, 60, 200);

// parentView → {badge (red), caption (no background) → {dot (blue)}}.
struct BadgeCell : BaseCell {
  BadgeCell() {
    auto* parent = new QWidget(contentView());
    auto* contentLayout = new QVBoxLayout(contentView());
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->addWidget(parent);
    setBackgroundColor(parent, QColor(250, 250, 250));
    badge = new QLabel(QStringLiteral("HR"), parent);
    setBackgroundColor(badge, kRed);
    caption = new QLabel(QStringLiteral("caption"), parent);
    dot = new QWidget(caption);
    setBackgroundColor(dot, kBlue);
    auto* layout = new QVBoxLayout(parent);
    layout->addWidget(badge);
    layout->addWidget(caption);
  }
  QLabel* badge;
  QLabel* caption;
  QWidget* dot;
};

TEST(BaseCell, InnerBackgroundsSurviveHighlightAndSelection) {
  BadgeCell cell;
  // Without the cell's own keeping, the row state alone clears every inner background.
  cell.BaseCell::setHighlighted(false);
  EXPECT_EQ(BaseCell::backgroundColor(cell.badge), kRed);

  cell.setHighlighted(true);
  EXPECT_EQ(BaseCell::backgroundColor(&cell), BaseCell::rowTint());
  EXPECT_EQ(BaseCell::backgroundColor(cell.badge), kRed);
  EXPECT_EQ(BaseCell::backgroundColor(cell.dot), kBlue);
  EXPECT_EQ(BaseCell::backgroundColor(cell.caption), std::nullopt);
  // The captured order: badge, caption, dot (parentView itself is not captured).
  EXPECT_EQ(cell.highlightedColors(), (BaseCell::Colors{kRed, std::nullopt, kBlue}));
  // parentView is left as the row state leaves it: cleared.
  EXPECT_EQ(BaseCell::backgroundColor(cell.parentView()), std::nullopt);

  cell.setHighlighted(false);
  cell.setSelected(true);
  EXPECT_EQ(BaseCell::backgroundColor(cell.badge), kRed);
  EXPECT_EQ(BaseCell::backgroundColor(cell.dot), kBlue);
  EXPECT_EQ(cell.selectedColors().size(), 3u);

  cell.setSelected(false);
  EXPECT_EQ(BaseCell::backgroundColor(&cell), std::nullopt);
  EXPECT_EQ(BaseCell::backgroundColor(cell.parentView()), QColor(250, 250, 250));
  EXPECT_EQ(BaseCell::backgroundColor(cell.badge), kRed);
  EXPECT_EQ(BaseCell::backgroundColor(cell.caption), std::nullopt);
}

TEST(BaseCell, RestoreTakesEntriesInOrderAndStopsWhenTheyRunOut) {
  QWidget root;
  auto* a = new QWidget(&root);
  auto* b = new QWidget(a);
  auto* c = new QWidget(&root);
  BaseCell::setBackgroundColor(c, kBlue);
  BaseCell::Colors colors = {kRed, std::nullopt};
  BaseCell::setBackgroundColorsInSubviews(&root, colors);
  EXPECT_EQ(BaseCell::backgroundColor(&root), kRed);
  EXPECT_EQ(BaseCell::backgroundColor(a), std::nullopt);
  EXPECT_EQ(BaseCell::backgroundColor(b), std::nullopt);
  EXPECT_EQ(BaseCell::backgroundColor(c), kBlue);
  EXPECT_TRUE(colors.empty());

  BaseCell::Colors captured;
  BaseCell::backgroundColorInSubviews(&root, captured);
  EXPECT_EQ(captured, (BaseCell::Colors{kRed, std::nullopt, std::nullopt, kBlue}));
}

TEST(BaseCell, AnEmptyCellMeasuresZeroAndHighlightsWithoutContent) {
  BaseCell cell;
  EXPECT_EQ(cell.parentView(), nullptr);
  EXPECT_EQ(cell.heightWithTableViewWidth(320), 0);
  cell.setHighlighted(true);
  EXPECT_TRUE(cell.highlightedColors().empty());
  EXPECT_EQ(BaseCell::backgroundColor(&cell), BaseCell::rowTint());
}

// A cell whose text wraps, so its height depends on the width it is measured at.
struct WrappingCell : BaseCell {
  WrappingCell() {
    auto* label = new QLabel(QStringLiteral("A caption long enough to wrap onto a few lines in a narrow table"),
                             contentView());
    label->setWordWrap(true);
    auto* layout = new QVBoxLayout(contentView());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label);
  }
};

TEST(BaseCell, RowHeightIsMeasuredOncePerCellClass) {
  std::unique_ptr<QWidget> window(uitest::makeWindow());
  QWidget wide, narrow;
  wide.resize(375, 600);
  narrow.resize(90, 600);
  auto* first = new WrappingCell;
  auto* second = new WrappingCell;
  auto* third = new WrappingCell;
  for (WrappingCell* cell : {first, second, third}) {
    cell->setParent(window.get());
    cell->show();
  }
  const double measured = first->heightWithTableView(&wide);
  EXPECT_GT(measured, 0);
  EXPECT_EQ(measured, first->parentView()->height());
  // The same class in another table gets the cached height, and the cell is not laid out.
  const QSize before = second->size();
  EXPECT_EQ(second->heightWithTableView(&narrow), measured);
  EXPECT_EQ(second->size(), before);
  // Measuring at that width directly would have given another height.
  EXPECT_GT(third->heightWithTableViewWidth(90), measured);
}

TEST(CheckTitleBtn, ImageFollowsOnAndThePressedLook) {
  std::unique_ptr<QWidget> window(uitest::makeWindow());
  auto* check = new CheckTitleBtn(window.get());
  check->setTitle(QStringLiteral("Do not show again"));
  check->resize(check->sizeHint().expandedTo(QSize(200, 30)));
  EXPECT_EQ(check->oTitleLbl()->text(), QStringLiteral("Do not show again"));

  struct Case {
    bool on, pressed;
    const char* image;
  };
  const Case cases[] = {{false, false, "list_check_1_off"},
                        {false, true, "list_check_1_on"},
                        {true, false, "list_check_2_off"},
                        {true, true, "list_check_2_on"}};
  for (const Case& c : cases) {
    check->setOn(c.on);
    check->setHighlighted(c.pressed);
    EXPECT_EQ(check->shownImageName(), QString::fromLatin1(c.image));
    EXPECT_EQ(check->isDown(), c.pressed);
    EXPECT_TRUE(ui::ImageStore::exists(QString::fromLatin1(c.image))) << c.image;
  }
  check->setHighlighted(false);
  check->setOn(false);
  // The title shows the pressed look too, and loses it again.
  const QColor rest = check->oTitleLbl()->palette().color(QPalette::WindowText);
  check->setHighlighted(true);
  EXPECT_NE(check->oTitleLbl()->palette().color(QPalette::WindowText), rest);
  EXPECT_EQ(check->oTitleLbl()->foregroundRole(), QPalette::WindowText);
  check->setHighlighted(false);
  EXPECT_EQ(check->oTitleLbl()->palette().color(QPalette::WindowText), rest);

  // A click presses and releases the control; the owner decides the state.
  int clicks = 0;
  QObject::connect(check, &QAbstractButton::clicked, [&] {
    ++clicks;
    check->setOn(!check->on());
  });
  mouse(check, QEvent::MouseButtonPress, QPoint(5, 5));
  EXPECT_TRUE(check->isHighlighted());
  EXPECT_EQ(check->shownImageName(), QStringLiteral("list_check_1_on"));
  mouse(check, QEvent::MouseButtonRelease, QPoint(5, 5));
  EXPECT_FALSE(check->isHighlighted());
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(check->on());
  EXPECT_EQ(check->shownImageName(), QStringLiteral("list_check_2_off"));
}

TEST(HighlightedEffectButton, BackgroundFollowsThePress) {
  std::unique_ptr<QWidget> window(uitest::makeWindow());
  auto* button = new HighlightedEffectButton(window.get());
  button->setText(QStringLiteral("Play"));
  button->resize(120, 44);
  button->setNormalColor(kBlue);
  button->setHighlightedColor(kRed);
  EXPECT_EQ(button->backgroundColor(), kBlue);

  mouse(button, QEvent::MouseButtonPress, QPoint(10, 10));
  EXPECT_EQ(button->backgroundColor(), kRed);
  mouse(button, QEvent::MouseButtonRelease, QPoint(10, 10));
  EXPECT_EQ(button->backgroundColor(), kBlue);

  // No colour for a state: no background in it.
  button->setHighlightedColor(std::nullopt);
  button->setHighlighted(true);
  EXPECT_EQ(button->backgroundColor(), std::nullopt);
  button->setHighlighted(false);
  EXPECT_EQ(button->backgroundColor(), kBlue);

  // The colour is what is drawn.
  const QImage image = button->grab().toImage();
  EXPECT_EQ(image.pixelColor(2, 2), kBlue);
}

}  // namespace

namespace {

// A tall form: a slider at the top inside the accept rectangle, then a button and a plain
// label, in a 300 px view.
struct FormFixture : ::testing::Test {
  void SetUp() override {
    window.reset(uitest::makeWindow(375, 300));
    form = new ScrollInsideScrollView(window.get());
    form->setGeometry(0, 0, 375, 300);
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    slider = new QSlider(Qt::Horizontal);
    slider->setRange(0, 100);
    slider->setFixedHeight(40);
    button = new QPushButton(QStringLiteral("Save"));
    button->setFixedHeight(40);
    label = new QLabel(QStringLiteral("Notes"));
    label->setFixedHeight(900);
    layout->addWidget(slider);
    layout->addWidget(button);
    layout->addWidget(label);
    form->setWidget(content);
    form->show();
    uitest::drain();
    form->setScrollAcceptRects({slider->geometry()});
    QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
  }
  void drag(QWidget* target, QPoint from, QPoint by) {
    // The pointer moves on the screen; the target may move under it as the form scrolls.
    const QPoint start = target->mapToGlobal(from);
    mouse(target, QEvent::MouseButtonPress, from);
    for (int step = 1; step <= 4; ++step) {
      const QPoint global = start + by * step / 4;
      QMouseEvent move(QEvent::MouseMove, QPointF(target->mapFromGlobal(global)), QPointF(global),
                       Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(target, &move);
    }
    mouse(target, QEvent::MouseButtonRelease, target->mapFromGlobal(start + by));
  }
  int scrollY() const { return form->verticalScrollBar()->value(); }

  std::unique_ptr<QWidget> window;
  ScrollInsideScrollView* form;
  QSlider* slider;
  QPushButton* button;
  QLabel* label;
  int clicks = 0;
};

TEST_F(FormFixture, AcceptRectanglesDecideByAnyPointInAnyRectangle) {
  form->setScrollAcceptRects({QRect(0, 0, 10, 10), QRect(100, 100, 20, 20)});
  struct Case {
    QList<QPoint> points;
    bool content;
  };
  const Case cases[] = {
      {{QPoint(5, 5)}, true},
      {{QPoint(50, 50)}, false},
      {{QPoint(50, 50), QPoint(110, 119)}, true},
      {{QPoint(120, 120)}, false},
      {{}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(form->touchesShouldBegin(c.points), c.content);
  form->setScrollAcceptRects({});
  EXPECT_FALSE(form->touchesShouldBegin({QPoint(5, 5)}));
}

TEST_F(FormFixture, DraggingOutsideTheRectanglesScrollsTheForm) {
  ASSERT_EQ(scrollY(), 0);
  drag(label, QPoint(20, 100), QPoint(0, -120));
  EXPECT_EQ(scrollY(), 120);
  EXPECT_FALSE(form->isDragScrolling());
  // A drag that starts on the button scrolls too, and the button does not click.
  const int before = scrollY();
  drag(button, QPoint(20, 20), QPoint(0, 60));
  EXPECT_EQ(scrollY(), before - 60);
  EXPECT_EQ(clicks, 0);
  EXPECT_FALSE(button->isDown());
  // A press that does not move is the button's at once: a click.
  mouse(button, QEvent::MouseButtonPress, QPoint(20, 20));
  EXPECT_TRUE(button->isDown());
  mouse(button, QEvent::MouseButtonRelease, QPoint(20, 20));
  EXPECT_EQ(clicks, 1);
}

TEST_F(FormFixture, APressInsideAnAcceptRectangleStaysWithTheContent) {
  const int before = scrollY();
  slider->setValue(0);
  // Upward and sideways: outside the rectangle this would scroll the form down by 100.
  drag(slider, QPoint(10, 20), QPoint(300, -100));
  EXPECT_EQ(scrollY(), before);
  EXPECT_GT(slider->value(), 50);
  // Once the rectangles are gone the same drag scrolls.
  form->setScrollAcceptRects({});
  drag(slider, QPoint(10, 20), QPoint(0, -100));
  EXPECT_EQ(scrollY(), before + 100);
}

}  // namespace
