// Japanese paragraphs laid out at narrow widths as the wrapping labels and painted texts lay
// them out (Qt's word wrap over the text given to the layout): no line ends inside a katakana
// word, the last line holds two characters or more, a katakana word wider than the line still
// wraps inside the width, other text reaches the layout as it was, and the text a label holds
// or lets the user copy has no joiners.
#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QTextLayout>
#include <algorithm>

#include "ui/controls/WrappingLabel.h"
#include "ui/dialogs/DialogParts.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/TextBreaks.h"
#include "ui/table/GridView.h"

namespace {

using ui::textbreaks::forLayout;
using ui::textbreaks::kWordJoiner;

struct Line {
  QString text;  // joiners removed
  qreal width;
};

// The lines Qt's word wrap makes of `text` in `width` (what Qt::TextWordWrap draws).
std::vector<Line> wrap(const QString& text, const QFont& font, qreal width) {
  QString laidOut = text;
  laidOut.replace(u'\n', QChar::LineSeparator);  // as QPainter::drawText hands it over
  QTextLayout layout(laidOut, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WordWrap);
  layout.setTextOption(option);
  layout.beginLayout();
  std::vector<Line> lines;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    lines.push_back({ui::textbreaks::withoutJoiners(laidOut.mid(line.textStart(), line.textLength())),
                     line.naturalTextWidth()});
  }
  layout.endLayout();
  return lines;
}

int letters(const QString& line) {
  return int(std::count_if(line.begin(), line.end(), [](QChar c) { return !c.isSpace() && !c.isPunct(); }));
}

// The first of `words` that fits in `width` and yet has a line start inside it; empty if none.
QString splitWord(const QString& text, const std::vector<Line>& lines, const QStringList& words, const QFont& font,
                  qreal width) {
  std::vector<qsizetype> starts;
  qsizetype at = 0;
  for (const Line& line : lines) {
    starts.push_back(at);
    at += line.text.size();
  }
  const QFontMetricsF metrics(font);
  for (const QString& word : words) {
    if (metrics.horizontalAdvance(word) > width) continue;
    for (qsizetype pos = text.indexOf(word); pos >= 0; pos = text.indexOf(word, pos + 1))
      for (qsizetype start : starts)
        if (start > pos && start < pos + word.size()) return word;
  }
  return {};
}

QFont body() { return ui::Appearance::font(ui::Appearance::TextStyle::Body); }
qreal em() { return QFontMetricsF(body()).horizontalAdvance(QStringLiteral("ア")); }

const QString kDownload = QStringLiteral("ファイルをダウンロードしてライブラリに追加します。");

TEST(TextBreaks, JapaneseParagraphsKeepKatakanaWordsAndNeverEndOnOneCharacter) {
  const QFont font = body();
  const QStringList downloadWords{"ファイル", "ダウンロード", "ライブラリ"};
  // Qt alone splits a word and leaves a lone character here: the checks below see both.
  const auto plain = wrap(kDownload, font, 6.5 * em());
  ASSERT_NE(splitWord(kDownload, plain, downloadWords, font, 6.5 * em()).toStdString(), "");
  ASSERT_EQ(letters(plain.back().text), 1) << plain.back().text.toStdString();

  struct Case {
    QString text;
    double ems;
    QStringList words;  // katakana words of the text
  } cases[] = {
      {kDownload, 6.5, downloadWords},
      {kDownload, 8.5, downloadWords},
      {kDownload, 10.5, downloadWords},
      {"ストレージの音楽をダウンロードしてください。", 5.5, {"ストレージ", "ダウンロード"}},
      {"ストレージの音楽をダウンロードしてください。", 7.5, {"ストレージ", "ダウンロード"}},
      {"ショッピングのミュージックとワイヤレスストレージ", 6.5, {"ショッピング", "ミュージック", "ワイヤレス", "ストレージ"}},
      {"ネットワークに接続できません。\nWi-Fiの設定を確認して、もう一度お試しください。", 6.5, {"ネットワーク"}},
      {"「ライブラリ」に曲がありません。パソコンからコピーしてください。", 7.5, {"ライブラリ", "パソコン", "コピー"}},
      {"ﾀﾞｳﾝﾛｰﾄﾞ中のﾌｧｲﾙは再生できません", 4.5, {"ﾀﾞｳﾝﾛｰﾄﾞ", "ﾌｧｲﾙ"}},
      {"CD や USB メモリーの曲をライブラリへコピーできます。", 6.5, {"メモリー", "ライブラリ", "コピー"}},
      // Compounds written without a separator may break between their words.
      {"ネットワークプレーヤーを選ぶと、そのプレーヤーで再生できます。", 7.5, {"ネットワーク", "プレーヤー"}},
      {"メディアサーバーの曲はストリーミングサービスの曲と並びます。", 9.5, {"メディア", "サーバー", "ストリーミング", "サービス"}},
  };
  for (const Case& c : cases) {
    const qreal width = c.ems * em();
    SCOPED_TRACE(testing::Message() << c.text.toStdString() << " at " << c.ems << " em");
    const QString shown = forLayout(c.text, font, width);
    EXPECT_EQ(ui::textbreaks::withoutJoiners(shown), c.text) << "nothing but joiners added";
    const auto lines = wrap(shown, font, width);
    QString read;
    for (const Line& line : lines) {
      EXPECT_LE(line.width, width) << line.text.toStdString();
      read += line.text;
    }
    EXPECT_EQ(read.replace(QChar::LineSeparator, u'\n'), c.text) << "every character on some line";
    EXPECT_EQ(splitWord(c.text, lines, c.words, font, width).toStdString(), "");
    EXPECT_GE(letters(lines.back().text), 2) << lines.back().text.toStdString();
  }
  // A compound wider than the line breaks between its words, not inside one.
  const auto compound = wrap(forLayout(cases[10].text, font, 7.5 * em()), font, 7.5 * em());
  EXPECT_EQ(compound.front().text.toStdString(), "ネットワーク");
}

TEST(TextBreaks, AKatakanaWordWiderThanTheLineStillWrapsInsideIt) {
  const QFont font = body();
  const QString text = QStringLiteral("ハイレゾリューションオーディオプレーヤーで聴く");
  for (double ems : {4.5, 7.5}) {
    const qreal width = ems * em();
    SCOPED_TRACE(testing::Message() << ems << " em");
    const auto lines = wrap(forLayout(text, font, width), font, width);
    EXPECT_GT(lines.size(), 2u);
    for (const Line& line : lines) EXPECT_LE(line.width, width) << line.text.toStdString();
  }
  // The paragraph's end is kept together only while it fits: at two characters' width the
  // last two still part.
  const QString shortEnd = QStringLiteral("ライブラリです。");
  for (const Line& line : wrap(forLayout(shortEnd, font, 2 * em()), font, 2 * em()))
    EXPECT_LE(line.width, 2 * em()) << line.text.toStdString();
}

TEST(TextBreaks, TextThatIsNotJapaneseReachesTheLayoutAsItWas) {
  const QFont font = body();
  for (const QString& text : {QStringLiteral("Download the files and add them to the library."),
                              QStringLiteral("A"), QStringLiteral("音乐库中没有歌曲。"), QString(),
                              QStringLiteral("Überspielen läuft…\nBitte warten.")}) {
    for (qreal width : {20.0, 60.0, 400.0})
      EXPECT_EQ(forLayout(text, font, width), text) << text.toStdString() << " at " << width;
  }
  EXPECT_EQ(forLayout(kDownload, font, 0), kDownload) << "no width, no joins";
}

// A label drawn into an image: the rows that hold ink.
std::pair<int, int> inkRows(QWidget& widget) {
  QImage image(widget.size(), QImage::Format_ARGB32);
  image.fill(Qt::white);
  widget.render(&image);
  int top = -1, bottom = -1;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qGray(image.pixel(x, y)) < 128) {
        if (top < 0) top = y;
        bottom = y;
        break;
      }
  return {top, bottom};
}

TEST(TextBreaks, LabelsKeepTheirTextAndDrawEveryLineTheyMeasure) {
  const int width = int(10.5 * em());
  WrappingLabel label;
  label.setFont(body());
  label.setText(kDownload);
  EXPECT_EQ(label.text(), kDownload) << "the label holds the text it was given";

  const QString shown = label.shownText(width);
  EXPECT_TRUE(shown.contains(kWordJoiner));
  const auto lines = wrap(shown, body(), width);
  // Here the joins take a line more than Qt's own breaks.
  ASSERT_GT(lines.size(), wrap(kDownload, body(), width).size());
  QStringList texts;
  for (const Line& line : lines) texts << line.text;
  QLabel brokenByHand(texts.join(u'\n'));
  brokenByHand.setFont(body());
  const int height = label.heightForWidth(width);
  EXPECT_EQ(height, brokenByHand.heightForWidth(4 * width)) << "measured with its joins";

  // Drawn as measured: the last line's ink lies in the last line's band.
  label.setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label.resize(width, height);
  const auto [top, bottom] = inkRows(label);
  ASSERT_GE(top, 0);
  EXPECT_GT(bottom, int(lines.size() - 1) * QFontMetrics(body()).lineSpacing()) << "the last line is drawn";

  // English goes through QLabel unchanged.
  WrappingLabel english(QStringLiteral("Add files to the library"));
  english.setFont(body());
  QLabel reference(QStringLiteral("Add files to the library"));
  reference.setWordWrap(true);
  reference.setFont(body());
  EXPECT_EQ(english.heightForWidth(60), reference.heightForWidth(60));
}

TEST(TextBreaks, SelectedTextCopiesWithoutJoiners) {
  WrappingLabel label(kDownload);
  label.setFont(body());
  label.setTextInteractionFlags(Qt::TextSelectableByMouse);
  label.resize(int(6.5 * em()), 200);
  label.setSelection(0, int(kDownload.size()));
  EXPECT_EQ(label.selectedText(), kDownload);
  EXPECT_FALSE(label.selectedText().contains(kWordJoiner));
}

TEST(TextBreaks, DialogsAndGridCaptionsBreakJapaneseThroughTheKit) {
  QWidget window;
  window.resize(400, 600);
  EXPECT_NE(dynamic_cast<WrappingLabel*>(dialogparts::messageLabel(&window)), nullptr);
  EXPECT_NE(dynamic_cast<WrappingLabel*>(dialogparts::titleLabel(&window)), nullptr);

  // A caption wrapped onto two lines breaks before the katakana word, not inside it, and its
  // lines read without joiners.
  const QFont title = ui::GridView::captionTitleFont();
  const QString caption = QStringLiteral("冬のプレイリスト");
  const int width = int(QFontMetricsF(title).horizontalAdvance(QStringLiteral("冬のプレイリ")) + 1);
  const QStringList lines = ui::GridView::captionLines(caption, title, ui::GridView::captionSubtitleFont(), width);
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(lines[0], QStringLiteral("冬の"));
  EXPECT_EQ(lines[1], QStringLiteral("プレイリスト"));
}

}  // namespace

TEST(TextBreaks, AWordWiderThanTheLineBreaksInsideItAndNothingRunsPastTheEdge) {
  const QFont font = body();
  const QString path = QStringLiteral("/home/ann/.local/share/orvalo/Documents/.ovmedia.db.damaged-20261214-111405");
  struct Case {
    const char* name;
    QString text;
    qreal width;
    bool changed;  // places to break were added
  };
  const Case cases[] = {
      {"a path in a sentence", QStringLiteral("It was kept as %1 and rebuilt.").arg(path), 238, true},
      {"a path alone", path, 120, true},
      {"digits without a separator", QStringLiteral("Code 12345678901234567890123456789012345678901234567890"), 150, true},
      {"a path in Japanese", QStringLiteral("「%1」として残しました。").arg(path), 238, true},
      {"words that fit", QStringLiteral("The library has been updated with every new song."), 150, false},
      {"a path that fits", QStringLiteral("/a/b.flac"), 238, false},
      {"no width", path, 0, false},
  };
  for (const Case& c : cases) {
    const QString shown = ui::textbreaks::breakingLongWords(c.text, font, c.width);
    EXPECT_EQ(shown != c.text, c.changed) << c.name;
    EXPECT_EQ(ui::textbreaks::withoutJoiners(shown), c.text) << c.name << ": nothing but breaks added";
    if (c.width <= 0) continue;
    const auto lines = wrap(shown, font, c.width);
    QString rejoined;
    for (const Line& line : lines) {
      EXPECT_LE(line.width, c.width + 0.5) << c.name << ": \"" << line.text.toStdString() << "\" runs past the edge";
      rejoined += line.text;
    }
    EXPECT_EQ(rejoined, c.text) << c.name << ": every character on a line, once";
  }
  // A path breaks after its separators where they leave lines of a fair length.
  const auto lines = wrap(ui::textbreaks::breakingLongWords(path, font, 160), font, 160);
  ASSERT_GT(lines.size(), 1u);
  EXPECT_TRUE(lines.front().text.endsWith(u'/') || lines.front().text.endsWith(u'.')) << lines.front().text.toStdString();
}

TEST(TextBreaks, ALabelWithALongWordFitsItsWidthAndMeasuresEveryLine) {
  const QString message = QStringLiteral(
      "The library file was kept as /home/ann/.local/share/orvalo/Documents/.ovmedia.db.damaged-20261214-111405 "
      "and is being built again.");
  for (const QString& text : {message, QStringLiteral("「/home/ann/.local/share/orvalo/Documents/.ovmedia.db.damaged-"
                                                      "20261214-111405」として残しました。")}) {
    WrappingLabel label(text);
    label.setFont(body());
    label.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    EXPECT_EQ(label.text(), text);
    // A layout may make it as narrow as a dialog's panel.
    EXPECT_LE(label.minimumSizeHint().width(), 238);
    const int width = 238, height = label.heightForWidth(width);
    const auto lines = wrap(label.shownText(width), body(), width);
    EXPECT_GE(height, int(lines.size()) * QFontMetrics(body()).lineSpacing());
    label.resize(width, height);
    const auto [top, bottom] = inkRows(label);
    ASSERT_GE(top, 0);
    EXPECT_GT(bottom, int(lines.size() - 1) * QFontMetrics(body()).lineSpacing()) << "the last line is drawn";
  }
}
