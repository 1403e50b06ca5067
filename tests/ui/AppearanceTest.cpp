// The program's one visual language: every text colour the kit gives is readable on the
// background it is drawn on (WCAG contrast of at least 4.5:1), the type scale steps down, and
// there is one "no artwork" picture.
#include <gtest/gtest.h>

#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <cmath>

#include "ui/kit/Appearance.h"
#include "ui/stores/ColorStore.h"
#include "ui/stores/ImageStore.h"

namespace {

// WCAG 2 relative luminance and contrast ratio.
double luminance(const QColor& colour) {
  // Undoes the sRGB curve, a straight line for dark values and a power for the rest, because the
  // weights below apply to linear light. They add up to 1, so white gives 1 and black 0.
  auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

// The lighter colour goes on top, so the order of the arguments does not matter. Black and white
// give 1.05 / 0.05 = 21, equal colours give 1, and the added 0.05 keeps black from dividing by
// zero.
double contrast(const QColor& a, const QColor& b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A translucent fill as it shows over an opaque ground.
QColor over(const QColor& fill, const QColor& ground) {
  // Only the fill's alpha is read, so the ground has to be opaque. Black at alpha 0.4 over white
  // gives 0.4 * 0 + 0.6 * 1 = 0.6 in each channel.
  const double a = fill.alphaF();
  auto mix = [a](double f, double g) { return a * f + (1 - a) * g; };
  return QColor::fromRgbF(float(mix(fill.redF(), ground.redF())), float(mix(fill.greenF(), ground.greenF())),
                          float(mix(fill.blueF(), ground.blueF())));
}

TEST(Appearance, ContrastOfEveryKitTextColourOnItsBackground) {
  using ui::Appearance;
  using ui::ColorStore;
  // Colours asked for without a group come from the palette's current group, which is why the
  // disabled ones below name theirs.
  const QPalette p = Appearance::palette();
  const QColor white(Qt::white);
  // The now-playing screen's dark ground and the wide layout's light player panel.
  const QColor nowPlaying = Appearance::darkGround(), panel = Appearance::panelGround();
  // Each row pairs a text colour with the ground it is drawn on, and `what` identifies the row
  // when it fails. A colour used on several grounds needs a row for each, since the ratio holds
  // for one pair only.
  struct Case {
    const char* what;
    QColor text, background;
  } cases[] = {
      {"list title", p.color(QPalette::Text), p.color(QPalette::Base)},
      {"list subtitle", p.color(QPalette::PlaceholderText), p.color(QPalette::Base)},
      {"secondary line", p.color(QPalette::Disabled, QPalette::Text), p.color(QPalette::Base)},
      {"section band title", p.color(QPalette::Text), p.color(QPalette::AlternateBase)},
      {"section band grey", Appearance::sectionText(), Appearance::sectionBand()},
      {"label on window", p.color(QPalette::WindowText), p.color(QPalette::Window)},
      {"grey label on window", p.color(QPalette::Disabled, QPalette::WindowText), p.color(QPalette::Window)},
      {"selected row", p.color(QPalette::HighlightedText), p.color(QPalette::Highlight)},
      {"title on a pressed row", p.color(QPalette::Text), Appearance::selectedRowFill()},
      {"grey text on now playing", Appearance::secondaryTextOnDark(), nowPlaying},
      {"panel title", p.color(QPalette::Text), panel},
      {"panel grey line", Appearance::secondaryText(), panel},
      {"link", p.color(QPalette::Link), p.color(QPalette::Base)},
      {"button", Appearance::accent(), white},
      {"primary button", white, Appearance::accent()},
      {"destructive button", Appearance::destructive(), white},
      // The song rows' badges keep the designs' own colours (Appearance.cpp says why).
      {"card header band", Appearance::text(), Appearance::bandFill()},
      {"title label", ColorStore::named("TitleLabelText", false), white},
      {"title label, dark", ColorStore::named("TitleLabelText", true), nowPlaying},
      {"greyed text", ColorStore::named("grayOutTextColor", false), white},
      {"greyed text, dark", ColorStore::named("grayOutTextColor", true), nowPlaying},
      {"hi-res rate on panel", ColorStore::named("InputSamplingLbl_TXT_HR", false), panel},
      {"rate on panel", ColorStore::named("InputSamplingLbl_TXT_NotHR", false), panel},
      {"hi-res rate on now playing", ColorStore::named("InputSamplingLbl_TXT_HR", true), nowPlaying},
      {"rate on now playing", ColorStore::named("InputSamplingLbl_TXT_NotHR", true), nowPlaying},
      {"hi-res format badge", white, ColorStore::named("FormatLbl_BG_HighRes", false)},
      {"hi-res format badge, dark", white, ColorStore::named("FormatLbl_BG_HighRes", true)},
      {"format badge", white, ColorStore::named("FormatLbl_BG_NotHR", false)},
      {"format badge, dark", white, ColorStore::named("FormatLbl_BG_NotHR", true)},
      // The scrim over the brightest picture there can be.
      {"white text over a picture", white, over(Appearance::textScrim(), white)},
      {"hi-res mark, light end", Appearance::text(), Appearance::hiResMarkRamp()[0]},
      {"hi-res mark, dark end", Appearance::text(), Appearance::hiResMarkRamp()[1]},
  };
  // EXPECT rather than ASSERT, so one run reports every pair that falls short.
  for (const Case& c : cases)
    EXPECT_GE(contrast(c.text, c.background), 4.5)
        << c.what << ": " << c.text.name().toStdString() << " on " << c.background.name().toStdString();
}

// Marks that carry meaning without text (WCAG asks 3:1 of them).
TEST(Appearance, MarksStandOutFromTheirGround) {
  using ui::Appearance;
  // The favourite colour is measured twice because the same colour has to stand out on a white
  // list and on the dark screen.
  struct Case {
    const char* what;
    QColor mark, background;
  } cases[] = {
      {"favourite in a list", Appearance::favorite(), Qt::white},
      {"favourite on now playing", Appearance::favorite(), Appearance::darkGround()},
      {"check mark", Appearance::accent(), Qt::white},
      {"meter bar on its panel", Appearance::accent(), Appearance::darkPanel()},
  };
  for (const Case& c : cases) EXPECT_GE(contrast(c.mark, c.background), 3.0) << c.what;
}

TEST(Appearance, OneAccentForSelectionLinksAndSliders) {
  const QPalette p = ui::Appearance::palette();
  EXPECT_EQ(p.color(QPalette::Highlight), ui::Appearance::accent());
  EXPECT_EQ(p.color(QPalette::Link), ui::Appearance::accent());
  // Asked for in the light and the dark variant, as the slider keeps the same accent in both.
  EXPECT_EQ(ui::ColorStore::named("VolumeSliderTint", false), ui::Appearance::accent());
  EXPECT_EQ(ui::ColorStore::named("VolumeSliderTint", true), ui::Appearance::accent());
  // name() spells the colour as "#rrggbb" in lower case and contains() minds the case, so the
  // sheet has to write the accent in exactly that form.
  EXPECT_TRUE(ui::Appearance::styleSheet().contains(ui::Appearance::accent().name()));
}

TEST(Appearance, TypeScaleStepsDownInOneFamily) {
  using Style = ui::Appearance::TextStyle;
  const QFont title = ui::Appearance::font(Style::Title), body = ui::Appearance::font(Style::Body),
              caption = ui::Appearance::font(Style::Caption);
  // pixelSize() is -1 for a font sized in points, so the title and body fonts must be sized in
  // pixels for these two steps to hold.
  EXPECT_GT(title.pixelSize(), body.pixelSize());
  EXPECT_GT(body.pixelSize(), caption.pixelSize());
  EXPECT_EQ(title.families(), body.families());
  EXPECT_EQ(caption.families(), body.families());
  EXPECT_TRUE(ui::Appearance::font(Style::Caption, true).bold());
}

TEST(Appearance, OneNoArtworkPictureWhateverTheSizeAsked) {
  for (double ratio : {1.0, 2.0}) {
    const QImage small = ui::ImageStore::named("noimage_s", {64, 64}, ratio).toImage();
    const QImage large = ui::ImageStore::named("noimage_l", {64, 64}, ratio).toImage();
    // Two null images compare equal, so a picture that failed to load has to stop the test before
    // the comparison.
    ASSERT_FALSE(small.isNull());
    // The size asked for is in logical units: at a ratio of 2 the image has 128 by 128 pixels.
    EXPECT_EQ(small.size(), QSize(64, 64) * ratio);
    // Both are brought to one pixel format first, because images of different formats are unequal
    // even when they look the same.
    EXPECT_EQ(small.convertToFormat(QImage::Format_ARGB32), large.convertToFormat(QImage::Format_ARGB32));
  }
  // A name that is not found still gives a picture of the size asked for, so the checks above
  // could pass without the real artwork; the record of missing names tells the two apart.
  EXPECT_FALSE(ui::ImageStore::missingNames().contains("noimage_s"));
}

}  // namespace
