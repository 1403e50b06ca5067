// The one type scale: its steps keep the designs' order and weights, and no screen in the source
// tree sizes its text outside it.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <vector>

#include "ui/kit/Appearance.h"
#include "ui/stores/TypeScale.h"

namespace {

using ui::TypeScale;

TEST(TypeScale, StepsKeepTheDesignsOrderAndWeights) {
  const auto& steps = TypeScale::kSteps;
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(steps[i].points);
    EXPECT_EQ(TypeScale::pixels(steps[i].points), steps[i].pixels);
    EXPECT_EQ(TypeScale::font(steps[i].points).pixelSize(), steps[i].pixels);
    EXPECT_TRUE(TypeScale::font(steps[i].points, true).bold());
    EXPECT_FALSE(TypeScale::font(steps[i].points).bold());
    if (i > 0) {
      EXPECT_LT(steps[i - 1].points, steps[i].points);
      EXPECT_LT(steps[i - 1].pixels, steps[i].pixels) << "two design sizes drawn alike";
    }
  }
  // Sizes computed from a step (a font scaled with a view's width) keep the order too, below,
  // between and above the steps.
  int previous = 0;
  for (double points = 1; points <= 60; points += 0.25) {
    const int pixels = TypeScale::pixels(points);
    EXPECT_GE(pixels, previous) << points;
    EXPECT_GE(pixels, 1);
    previous = pixels;
  }
  EXPECT_EQ(TypeScale::pixels(0), 1);
  EXPECT_EQ(TypeScale::pixels(-3), 1);
}

TEST(TypeScale, AppearanceStepsAreEntriesOfTheTable) {
  using Style = ui::Appearance::TextStyle;
  const struct {
    Style style;
    double points;
  } cases[] = {{Style::Title, ui::Appearance::kTitleSize},
               {Style::Body, ui::Appearance::kBodySize},
               {Style::Caption, ui::Appearance::kCaptionSize}};
  for (const auto& c : cases) {
    bool entry = false;
    for (const auto& step : TypeScale::kSteps) entry = entry || step.points == c.points;
    EXPECT_TRUE(entry) << c.points;
    EXPECT_EQ(ui::Appearance::font(c.style).pixelSize(), TypeScale::pixels(c.points));
    EXPECT_TRUE(ui::Appearance::font(c.style, true).bold());
  }
}

// The arguments of each call to `name` on a line, split at their top-level commas.
std::vector<QStringList> callArguments(const QString& line, const QString& name) {
  std::vector<QStringList> calls;
  for (qsizetype at = line.indexOf(name); at >= 0; at = line.indexOf(name, at + 1)) {
    QStringList arguments{QString()};
    int depth = 0;
    for (qsizetype i = at + name.size(); i < line.size(); ++i) {
      const QChar c = line[i];
      if (c == QLatin1Char('(')) ++depth;
      if (c == QLatin1Char(')') && --depth < 0) break;
      if (c == QLatin1Char(',') && depth == 0)
        arguments << QString();
      else
        arguments.back() += c;
    }
    calls.push_back(arguments);
  }
  return calls;
}

// A size written into a call of the scale (alone, or as a branch of a choice) is one of its steps.
bool sizesAreSteps(const QString& line) {
  static const QRegularExpression literal(QStringLiteral(R"(^\s*(?:[^?]*\?\s*([\d.]+)\s*:\s*([\d.]+)|([\d.]+))\s*$)"));
  for (const QStringList& arguments : callArguments(line, QStringLiteral("TypeScale::font("))) {
    for (const QString& argument : arguments) {
      const auto match = literal.match(argument);
      for (int group = 1; match.hasMatch() && group <= 3; ++group) {
        if (match.captured(group).isEmpty()) continue;
        const double points = match.captured(group).toDouble();
        bool step = false;
        for (const auto& s : TypeScale::kSteps) step = step || s.points == points;
        if (!step) return false;
      }
    }
  }
  return true;
}

// Every way a screen could pick a size of its own: the font store's sizes, a QFont's size setters
// or constructor with a size, a style sheet's font size, or a size written into a call of the
// scale that is none of its steps.
bool outsideTheScale(const QString& line) {
  static const QRegularExpression ways(QStringLiteral(R"(Fonts::(system|bold)\s*\()"
                                                      R"(|setPixelSize\s*\(|setPointSize(F)?\s*\()"
                                                      R"(|font-size|font\s*:\s*[^;"]*\d+\s*(px|pt))"
                                                      R"(|\bQFont(\s+\w+)?\s*[({](?!\s*(const\b|\w+[\s&*]+\w+\s*[,=)]))[^(){};]*(\([^()]*\)[^(){};]*)*,)"));
  return ways.match(line).hasMatch() || !sizesAreSteps(line);
}

TEST(TypeScale, EveryWayOfSizingTextOutsideItIsFound) {
  const struct {
    const char* line;
    bool outside;
  } cases[] = {{"label->setFont(ui::TypeScale::font(17, true));", false},
               {"ui::TypeScale::font(painter.font(), 10)", false},
               {"ui::TypeScale::font(pad ? 18 : 12, true)", false},
               {"ui::TypeScale::font(std::max(12, size / 4))", false},
               {"ui::TypeScale::font(QFont(), std::floor(21 * s))", false},
               {"QFontMetrics(font).horizontalAdvance(title) > width", false},
               {"QFont scaled(const QPainter& painter, double points, bool bold = false) {", false},
               {"QFont fittedFont(int designed, bool bold, int lineHeight) {", false},
               {"ui::TypeScale::font(11)", true},
               {"ui::TypeScale::font(painter.font(), 9.5, true)", true},
               {"ui::TypeScale::font(pad ? 20 : 12)", true},
               {"a(ui::TypeScale::font(15)), b(ui::TypeScale::font(34, true))", true},
               {"label->setFont(ui::Fonts::system(15));", true},
               {"font.setPixelSize(9);", true},
               {"font.setPointSizeF(font.pointSizeF() * 0.8);", true},
               {"painter.setFont(QFont(painter.font().family(), 12));", true},
               {"QFont big(QStringLiteral(\"DejaVu Sans\"), 20);", true},
               {"QStringLiteral(\"color: red; font-size: 18px;\")", true},
               {"QStringLiteral(\"QLabel { font: bold 14px; }\")", true}};
  for (const auto& c : cases) EXPECT_EQ(outsideTheScale(QString::fromLatin1(c.line)), c.outside) << c.line;
}

TEST(TypeScale, NoScreenSizesTextOutsideTheTable) {
  const QString root = QStringLiteral(ORVALO_SOURCE_TREE);
  // The table's own implementation and the store of the face it draws with.
  const QStringList own{QStringLiteral("ui/stores/TypeScale.cpp"), QStringLiteral("ui/stores/TypeScale.h"),
                        QStringLiteral("ui/stores/Fonts.cpp"), QStringLiteral("ui/stores/Fonts.h")};
  QStringList found;
  int files = 0;
  QDirIterator it(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QString relative = path.mid(root.size() + 1);
    if (own.contains(relative)) continue;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    ++files;
    int line = 0;
    for (const QByteArray& text : file.readAll().split('\n')) {
      ++line;
      const QString s = QString::fromUtf8(text);
      if (s.trimmed().startsWith(QStringLiteral("//"))) continue;
      if (outsideTheScale(s))
        found << QStringLiteral("%1:%2: %3").arg(relative).arg(line).arg(s.trimmed());
    }
  }
  EXPECT_GT(files, 100) << "the source tree was not found at " << root.toStdString();
  EXPECT_TRUE(found.isEmpty()) << found.size() << " sizes outside the type scale:\n"
                               << found.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
