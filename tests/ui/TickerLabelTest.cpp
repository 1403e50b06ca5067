#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QLabel>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include "UiTestSupport.h"
#include "fakes/ManualScheduler.h"
#include "ui/controls/TickerLabel.h"
#include "ui/kit/Anim.h"
#include "ui/stores/Fonts.h"

using namespace std::chrono_literals;

namespace {

struct TickerFixture : ::testing::Test {
  void SetUp() override {
    label = std::make_unique<TickerLabel>(nullptr, &clock);
    label->setFont(ui::Fonts::system(15));
    label->show();  // a hidden widget gets its resize only when shown
  }
  void TearDown() override {
    label.reset();
    uitest::drain();
  }
  int widthOf(const QString& text) const {
    return int(std::ceil(QFontMetricsF(ui::Fonts::system(15)).horizontalAdvance(text)));
  }
  ManualScheduler clock;
  std::unique_ptr<TickerLabel> label;
};

const QString kLong = QStringLiteral("A title far too long to fit into the narrow label at all");

}  // namespace

TEST_F(TickerFixture, TextThatFitsStandsStillAtItsAlignment) {
  const QString text = QStringLiteral("Short");
  const int w = widthOf(text);
  struct Case { int alignment; int labelWidth; int x; };
  // Centre rounds half away from zero: (w + 99 - w) / 2 = 49.5 gives 50.
  for (Case c : {Case{0, w + 99, 0}, Case{1, w + 99, 50}, Case{2, w + 99, 99}, Case{1, w, 0}}) {
    // Both ways in: a layout pass alone, and a start after it.
    for (bool start : {false, true}) {
      label = std::make_unique<TickerLabel>(nullptr, &clock);
      label->setFont(ui::Fonts::system(15));
      label->show();
      label->setText(text);
      label->setTextAlignment(c.alignment);
      label->resize(c.labelWidth, 20);
      if (start) label->startAnimation();
      SCOPED_TRACE(testing::Message() << "alignment " << c.alignment << " width " << c.labelWidth
                                      << (start ? " started" : " laid out"));
      EXPECT_EQ(label->firstLbl()->x(), c.x);
      EXPECT_EQ(label->firstLbl()->width(), w);
      EXPECT_TRUE(label->secondLbl()->isHidden());
      EXPECT_EQ(label->firstLbl()->visibleRegion().boundingRect().width(), w) << "drawn whole";
      EXPECT_EQ(clock.pending(), 0u) << "text as wide as the label does not scroll";
    }
  }
}

TEST_F(TickerFixture, WideTextWaitsTwoSecondsScrollsOnePassAndWaitsAgain) {
  label->setText(kLong);
  label->resize(120, 20);  // the layout pass starts the ticker
  const int w = widthOf(kLong);
  EXPECT_FALSE(label->secondLbl()->isHidden());
  EXPECT_EQ(label->secondLbl()->x(), w + TickerLabel::kGap);
  EXPECT_EQ(label->passDurationMs(), (w + 60) * 50);

  // Waiting, the first copy stands at its start, cut by the label's edge, with the second
  // copy behind it.
  auto standsAtItsStart = [&] {
    EXPECT_FALSE(label->contentView()->isHidden());
    EXPECT_EQ(label->contentView()->x(), 0);
    EXPECT_EQ(label->firstLbl()->x(), 0);
    EXPECT_EQ(label->firstLbl()->text(), kLong);
    EXPECT_EQ(label->firstLbl()->visibleRegion().boundingRect(), QRect(0, 0, 120, 20));
    EXPECT_FALSE(label->secondLbl()->isHidden());
    EXPECT_EQ(label->findChildren<QLabel*>().size(), 2) << "the two copies, nothing else";
  };
  standsAtItsStart();
  clock.advance(1999ms);
  EXPECT_FALSE(label->isAnimating());
  clock.advance(1ms);
  EXPECT_TRUE(label->isAnimating());
  EXPECT_EQ(label->graphicsEffect(), nullptr) << "the copies are drawn as they are";
  ui::Anim::finishAll();
  EXPECT_FALSE(label->isAnimating());
  standsAtItsStart();
  EXPECT_EQ(clock.pending(), 1u) << "the next pass waits again";
  clock.advance(2000ms);
  EXPECT_TRUE(label->isAnimating());
}

TEST_F(TickerFixture, StopCancelsTheWaitAndANewTextStartsStillAtZero) {
  label->setText(kLong);
  label->resize(120, 20);
  clock.advance(2000ms);
  ASSERT_TRUE(label->isAnimating());
  label->stopAnimation();
  EXPECT_FALSE(label->isAnimating());
  EXPECT_EQ(clock.pending(), 0u);
  EXPECT_TRUE(label->secondLbl()->isHidden());

  label->setText(kLong + QStringLiteral(" (live)"));
  label->startAnimation();
  EXPECT_EQ(label->contentView()->x(), 0);
  EXPECT_EQ(label->firstLbl()->x(), 0);
  EXPECT_EQ(label->firstLbl()->width(), widthOf(kLong + QStringLiteral(" (live)")));
  clock.advance(1999ms);
  EXPECT_FALSE(label->isAnimating()) << "the 2 s wait begins again";
  clock.advance(1ms);
  EXPECT_TRUE(label->isAnimating());
}

// A new text (the next song) is laid out at once: it is never cut to the last one's width, and
// while it overflows and waits it stands at its start, cut by the label's edge.
TEST_F(TickerFixture, ANewTextTakesItsOwnWidthAtOnceAndWaitsAtItsStartWhenItOverflows) {
  label->resize(300, 20);
  struct Case {
    QString text;
    bool overflows;
  };
  for (const Case& c : {Case{QStringLiteral("First"), false}, Case{QStringLiteral("Second Song Title"), false},
                        Case{kLong, true}, Case{QStringLiteral("Short"), false}}) {
    label->setText(c.text);
    SCOPED_TRACE(c.text.toStdString());
    EXPECT_EQ(label->firstLbl()->width(), widthOf(c.text));
    EXPECT_EQ(label->secondLbl()->isHidden(), !c.overflows);
    EXPECT_FALSE(label->contentView()->isHidden());
    EXPECT_EQ(label->firstLbl()->text(), c.text);
    EXPECT_EQ(label->firstLbl()->visibleRegion().boundingRect().width(),
              c.overflows ? label->width() : widthOf(c.text));
    if (c.overflows) {
      EXPECT_EQ(label->firstLbl()->x(), 0);
      EXPECT_EQ(label->secondLbl()->x(), widthOf(c.text) + TickerLabel::kGap);
    }
  }
}

TEST_F(TickerFixture, FontScalesWithWidthAgainstTheBaseWidth) {
  struct Case { double baseWidth; int labelWidth; int size; };
  // 375 / 320 × 15 = 17.58 → 18; 320 → 15; no base width → nominal.
  for (Case c : {Case{320, 375, 18}, Case{320, 320, 15}, Case{320, 160, 8}, Case{0, 375, 15}}) {
    label->setFont(ui::Fonts::system(15));  // gives both copies the nominal size again
    label->setBaseWidth(c.baseWidth);
    label->setText(QStringLiteral("Title"));
    label->resize(c.labelWidth, 24);
    EXPECT_EQ(label->firstLbl()->font().pixelSize(), c.size) << c.baseWidth << " " << c.labelWidth;
    EXPECT_EQ(label->secondLbl()->font().pixelSize(), c.size);
    EXPECT_EQ(label->font().pixelSize(), 15) << "the nominal font stays";
    label->resize(1, 1);
  }
}

TEST_F(TickerFixture, HidingStopsTheTicker) {
  label->setText(kLong);
  label->show();
  label->resize(120, 20);
  clock.advance(2000ms);
  ASSERT_TRUE(label->isAnimating());
  label->hide();
  EXPECT_FALSE(label->isAnimating());
  EXPECT_EQ(clock.pending(), 0u);
}

// Minimising a window hides its widgets and restoring shows them again without a resize; hiding
// a window to the tray and showing it does the same. The ticker scrolls again either way.
TEST_F(TickerFixture, AWindowShownAgainScrollsItsTickerAgain) {
  const std::vector<std::pair<const char*, std::function<void(QWidget&)>>> ways = {
      {"minimised and restored",
       [](QWidget& w) {
         w.setWindowState(Qt::WindowMinimized);
         w.setWindowState(Qt::WindowNoState);
       }},
      {"hidden and shown", [](QWidget& w) {
         w.hide();
         w.show();
       }}};
  for (const auto& [way, hideAndShow] : ways) {
    SCOPED_TRACE(way);
    QWidget window;
    auto* inner = new TickerLabel(&window, &clock);
    inner->setFont(ui::Fonts::system(15));
    inner->resize(120, 20);
    window.resize(200, 40);
    window.show();
    inner->setText(kLong);
    clock.advance(2000ms);
    ASSERT_TRUE(inner->isAnimating());
    hideAndShow(window);
    uitest::drain();
    ASSERT_TRUE(inner->isVisible());
    EXPECT_FALSE(inner->isAnimating()) << "it waits at its start again";
    clock.advance(2000ms);
    EXPECT_TRUE(inner->isAnimating());
  }
}

// A text that fits stays still when its window comes back.
TEST_F(TickerFixture, AFittingTextStaysStillWhenItsWindowIsShownAgain) {
  QWidget window;
  auto* inner = new TickerLabel(&window, &clock);
  inner->setFont(ui::Fonts::system(15));
  inner->resize(300, 20);
  window.resize(320, 40);
  window.show();
  inner->setText(QStringLiteral("Short"));
  window.setWindowState(Qt::WindowMinimized);
  window.setWindowState(Qt::WindowNoState);
  uitest::drain();
  clock.advance(5000ms);
  EXPECT_FALSE(inner->isAnimating());
  EXPECT_EQ(clock.pending(), 0u);
}

// Tags come from files: a line break, tab or other control character in one would lay the
// ticker's copies out on several lines inside its one-line height, each cut and drawn over the
// other. They show as spaces, on one line.
TEST_F(TickerFixture, ControlCharactersShowOnOneLine) {
  label->resize(400, 20);
  // One line of the shown text: a line with Japanese in it is as tall as the Japanese face's line.
  auto lineHeightOf = [](const QString& text) {
    QLabel oneLine;
    oneLine.setFont(ui::Fonts::system(15));
    oneLine.setText(text);
    return oneLine.sizeHint().height();
  };
  struct Case { const char* name; QString text; QString shown; };
  for (const Case& c : {
           Case{"line feed", QStringLiteral("One\nTwo"), QStringLiteral("One Two")},
           Case{"CR LF", QStringLiteral("One\r\nTwo"), QStringLiteral("One  Two")},
           Case{"tab and bell", QStringLiteral("One\tTwo\x07"), QStringLiteral("One Two ")},
           Case{"escape sequence", QStringLiteral("\x1b[31mRed"), QStringLiteral(" [31mRed")},
           Case{"line and paragraph separators", QStringLiteral("One\u2028Two\u2029Three\u0085"),
                QStringLiteral("One Two Three ")},
           Case{"plain text kept", QStringLiteral("Caf\u00e9 \u6e2f"), QStringLiteral("Caf\u00e9 \u6e2f")},
       }) {
    SCOPED_TRACE(c.name);
    label->setText(c.text);
    label->startAnimation();
    EXPECT_EQ(label->text().toStdString(), c.shown.toStdString());
    for (QLabel* copy : {label->firstLbl(), label->secondLbl()}) {
      EXPECT_EQ(copy->text().toStdString(), c.shown.toStdString());
      EXPECT_EQ(copy->sizeHint().height(), lineHeightOf(c.shown)) << "one line";
    }
    EXPECT_EQ(label->firstLbl()->width(), widthOf(c.shown));
    label->stopAnimation();
  }
}

// A megabyte-long tag: past what Qt's text layout can place on one line (about 8.4 million
// pixels) the copies wrap onto a second line inside the one-line height. The ticker shows the
// text's start, on one line, without cutting a character in two.
TEST_F(TickerFixture, AMegabyteLongTextShowsItsStartOnOneLine) {
  label->resize(400, 20);
  QLabel oneLine;
  oneLine.setFont(ui::Fonts::system(15));
  oneLine.setText(QStringLiteral("W"));
  const int lineHeight = oneLine.sizeHint().height();
  const QString clef = QStringLiteral("\U0001D11E");  // one character, two UTF-16 units
  // The second is cut between the two halves of a character unless the cut steps back.
  for (const QString& text : {QString(1'000'000, QChar('W')), QStringLiteral("W") + clef.repeated(500'000)}) {
    label->setText(text);
    label->startAnimation();
    const QString shown = label->text();
    EXPECT_FALSE(shown.isEmpty());
    EXPECT_TRUE(text.startsWith(shown));
    EXPECT_FALSE(shown.back().isHighSurrogate()) << "a character cut in two";
    EXPECT_EQ(label->firstLbl()->sizeHint().height(), lineHeight) << "one line";
    EXPECT_EQ(label->firstLbl()->width(), widthOf(shown));
    label->stopAnimation();
  }
}
