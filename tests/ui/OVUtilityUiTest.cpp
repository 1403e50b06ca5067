#include <gtest/gtest.h>

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <filesystem>
#include <memory>

#include "UiTestSupport.h"
#include "platform/LocalizedString.h"
#include "platform/Paths.h"
#include "ui/stores/Fonts.h"
#include "ui/stores/Strings.h"
#include "ui/util/OVUtilityUi.h"

namespace {

struct Language {
  explicit Language(const char* language) { platform::setPreferredLanguage(language); }
  ~Language() { platform::setPreferredLanguage(""); }
};

TEST(OVUtilityUi, ColoursFromHexTextsAndComponents) {
  EXPECT_EQ(OVUtility::grayColor(), QColor(201, 202, 202));
  struct Case {
    const char* text;
    QColor colour;
  };
  const Case cases[] = {
      {"#FF8000", QColor(255, 128, 0)}, {"#ff8000", QColor(255, 128, 0)},
      {"#0000Fa", QColor(0, 0, 250)},   {"#12", QColor(0, 0, 0x12)},
      {"#", QColor(0, 0, 0)},           {"", QColor(0, 0, 0)},
      {"#80zz00", QColor(0, 0, 0x80)},  {"#FFFFFFFFFF808080", QColor(0x80, 0x80, 0x80)},
  };
  for (const Case& c : cases) {
    const QColor colour = OVUtility::colorFromHexString(QString::fromUtf8(c.text));
    EXPECT_EQ(colour, c.colour) << c.text << " gave " << colour.name().toStdString();
    EXPECT_EQ(colour.alpha(), 255);
  }
  EXPECT_EQ(OVUtility::colorWith255Red(255, 128, 0), QColor(255, 128, 0));
  EXPECT_EQ(OVUtility::colorWith255Red(300, -5, 10), QColor(255, 0, 10));
}

TEST(OVUtilityUi, TextMeasuringWrapsWithinTheConstraint) {
  const QFont font = ui::Fonts::system(15, false);
  const QString text = QStringLiteral("Seven quiet rivers under a lantern sky");
  const QSize line = OVUtility::wrapperSizeWithFont(text, font);
  EXPECT_GT(line.width(), 150);
  EXPECT_GT(line.height(), 0);

  const QSize wrapped = OVUtility::wrapperSizeWithFont(
      text, font, QSize(120, 1000), OVUtility::LineBreakMode::ByWordWrapping);
  EXPECT_LE(wrapped.width(), 120);
  EXPECT_GE(wrapped.height(), 2 * line.height());
  // A height bound caps the answer.
  const QSize capped = OVUtility::wrapperSizeWithFont(
      text, font, QSize(120, line.height()), OVUtility::LineBreakMode::ByTruncatingTail);
  EXPECT_LE(capped.height(), line.height());
  // A word longer than the width only fits when breaking anywhere.
  const QString word = QStringLiteral("Supercalifragilisticexpialidocious");
  EXPECT_LE(OVUtility::wrapperSizeWithFont(word, font, QSize(60, 1000),
                                           OVUtility::LineBreakMode::ByCharWrapping).width(), 60);
  EXPECT_GT(OVUtility::wrapperSizeWithFont(word, font, QSize(60, 1000),
                                           OVUtility::LineBreakMode::ByCharWrapping).height(),
            line.height());
}

// The faces (family and style) the glyphs of `text` are drawn from in `font`.
QStringList facesOf(const QString& text, const QFont& font) {
  QTextLayout layout(text, font);
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  QStringList faces;
  for (const QGlyphRun& run : layout.glyphRuns())
    faces << run.rawFont().familyName() + QStringLiteral(" / ") + run.rawFont().styleName();
  return faces;
}

// Bold Japanese needs a face with a bold weight of its own (scripts/install-deps installs one):
// a regular-only face is only smeared wider, and its bold titles look like the text beside them.
TEST(OVUtilityUi, BoldJapaneseIsDrawnFromABoldFace) {
  struct Case {
    const char* text;
  };
  for (const Case& c : {Case{"再生中の曲"}, Case{"お気に入り"}, Case{"アルバム"}}) {
    const QString text = QString::fromUtf8(c.text);
    const QStringList bold = facesOf(text, ui::Fonts::system(20, true));
    ASSERT_FALSE(bold.isEmpty()) << c.text;
    for (const QString& face : bold) EXPECT_TRUE(face.contains(QStringLiteral("Bold"))) << c.text << ": " << face.toStdString();
    for (const QString& face : facesOf(text, ui::Fonts::system(20, false)))
      EXPECT_FALSE(face.contains(QStringLiteral("Bold"))) << c.text << ": " << face.toStdString();
  }
}

// The program's pictures with words in them (badges, store names) name the program's Latin face:
// a generic "sans-serif" is resolved by the desktop's language, and a Japanese desktop's choice
// draws Latin monospaced.
TEST(OVUtilityUi, PicturesWithWordsNameTheProgramsLatinFace) {
  const QString face = ui::Fonts::system(15, false).families().value(0);
  ASSERT_TRUE(QFontDatabase::hasFamily(face)) << face.toStdString();
  const std::filesystem::path folder = platform::Paths::resources() / "images";
  static const QRegularExpression family(QStringLiteral("font-family=\"([^\"]*)\""));
  int seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".svg") continue;
    QFile file(QString::fromStdString(entry.path().string()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    for (auto it = family.globalMatch(text); it.hasNext();) {
      ++seen;
      EXPECT_EQ(it.next().captured(1), face) << entry.path().filename().string();
    }
  }
  EXPECT_GT(seen, 0) << "the badges and store names carry words";
}

TEST(OVUtilityUi, HeightWithWidthFollowsWrappedContent) {
  QWidget panel;
  auto* layout = new QVBoxLayout(&panel);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* label = new QLabel(QStringLiteral("A long caption that has to wrap onto several lines when the panel is narrow"));
  label->setWordWrap(true);
  layout->addWidget(label);
  const int wide = OVUtility::heightWithWidth(&panel, 2000);
  const int narrow = OVUtility::heightWithWidth(&panel, 80);
  EXPECT_GT(narrow, wide);
  EXPECT_EQ(panel.width(), 80);
  EXPECT_EQ(panel.height(), narrow);
}

TEST(OVUtilityUi, OrientationFollowsTheWindowShape) {
  std::unique_ptr<QWidget> window(uitest::makeWindow(375, 667));
  auto* inner = new QWidget(window.get());
  EXPECT_TRUE(OVUtility::isPortraitInterfaceOrientation(inner));
  window->resize(667, 375);
  EXPECT_FALSE(OVUtility::isPortraitInterfaceOrientation(inner));
  window->resize(500, 500);
  EXPECT_TRUE(OVUtility::isPortraitInterfaceOrientation(inner));
}

TEST(OVUtilityUi, LocalizedSettersTakeKeysAndShowTheirTextAsWritten) {
  Language english("en");
  QLabel label(QStringLiteral("before"));
  OVUtility::setLocalizedKey(&label, "");
  EXPECT_EQ(label.text(), QStringLiteral("before"));
  OVUtility::setLocalizedKey(&label, "IDS_UNKNOWN_TITLE");
  EXPECT_EQ(label.text(), QStringLiteral("Unknown Title"));

  QPushButton button(QStringLiteral("before"));
  OVUtility::setLocalizedKey(&button, nullptr);
  EXPECT_EQ(button.text(), QStringLiteral("before"));
  OVUtility::setLocalizedKey(&button, "IDS_UNKNOWN_ALBUM");
  EXPECT_EQ(button.text(), QStringLiteral("Unknown Album"));

  // The indented form is markup; a translation holding "<" or "&" must stay text. The
  // deletion format holds "%@" and so stands in for such a text here.
  OVUtility::setLocalizedWithIndentKey(&label, "IDS_LBL_DIALOG_DELETESONG_FROM_TITLE");
  EXPECT_EQ(label.textFormat(), Qt::RichText);
  EXPECT_TRUE(label.text().contains(QStringLiteral("text-indent:-8px")));
  EXPECT_TRUE(label.text().contains(QStringLiteral("Delete the selected songs from %@?")));
}

// A title shown as written and a format filled with a name are two different keys in every
// table: one text cannot serve both without showing "%@" or losing the name.
TEST(OVUtilityUi, DeleteSongTitleAndItsFormatAreSeparateKeys) {
  const QRegularExpression specifier(QStringLiteral("%(\\d+\\$)?[@dsuf]|%l[du]|%zd|%tu"));
  for (const char* language : {"en", "ja"}) {
    Language chosen(language);
    const QString title = ui::Strings::ids("IDS_LBL_DIALOG_DELETESONG_TITLE");
    const QString format = ui::Strings::ids("IDS_LBL_DIALOG_DELETESONG_FROM_TITLE");
    EXPECT_FALSE(title.isEmpty()) << language;
    EXPECT_NE(title, QStringLiteral("IDS_LBL_DIALOG_DELETESONG_TITLE")) << language;
    EXPECT_FALSE(title.contains(specifier)) << language;
    EXPECT_EQ(format.count(QStringLiteral("%@")), 1) << language;

    // A stored name is an argument: its own "%@" and "%d" come out as written.
    const QString filled = ui::Strings::formatIds("IDS_LBL_DIALOG_DELETESONG_FROM_TITLE",
                                                  {QStringLiteral("Disk %@ 100%d")});
    EXPECT_TRUE(filled.contains(QStringLiteral("Disk %@ 100%d"))) << language;
    EXPECT_FALSE(filled.contains(QStringLiteral("%@?"))) << language;
  }
}

}  // namespace
