#include "ui/kit/TextBreaks.h"

#include <QFont>
#include <QFontMetricsF>
#include <QTextBoundaryFinder>
#include <memory>
#include <unicode/brkiter.h>
#include <unicode/unistr.h>
#include <vector>

namespace ui::textbreaks {

namespace {

bool isKana(char16_t c) {
  return (c >= 0x3041 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF) || (c >= 0xFF66 && c <= 0xFF9F);
}

// What a katakana word is made of: its letters with the small and half-width forms, the
// long-vowel mark, the iteration marks and the voicing marks. The middle dot "・" is where a
// compound may break, so it is no part of a word.
bool inKatakanaWord(char16_t c) {
  return (c >= 0x30A1 && c <= 0x30FA) || (c >= 0x30FC && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF) ||
         (c >= 0xFF66 && c <= 0xFF9F) || (c >= 0x3099 && c <= 0x309C);
}

bool endsParagraph(char16_t c) {
  return c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

// breaks[i]: Qt's rules let a line start at text[i].
std::vector<bool> breakOpportunities(const QString& text) {
  std::vector<bool> breaks(size_t(text.size()) + 1, false);
  QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text);
  for (qsizetype p = finder.toNextBoundary(); p > 0 && p < text.size(); p = finder.toNextBoundary())
    breaks[size_t(p)] = true;
  return breaks;
}

// The start of the last letter of text[start, from), marks and punctuation skipped; -1 if none.
qsizetype previousLetter(const QString& text, qsizetype start, qsizetype from) {
  for (qsizetype i = from; i > start;) {
    qsizetype s = i - 1;
    char32_t c = text[s].unicode();
    if (QChar::isLowSurrogate(c) && s > start && text[s - 1].isHighSurrogate()) {
      --s;
      c = QChar::surrogateToUcs4(text[s], text[s + 1]);
    }
    if (!QChar::isSpace(c) && !QChar::isPunct(c) && !QChar::isMark(c) && c != kWordJoiner) return s;
    i = s;
  }
  return -1;
}

// Where a run of katakana written without separators ("ネットワークプレーヤー") is two words,
// by the Japanese dictionary of ICU's word boundaries. A loanword the dictionary lacks comes
// apart into short pieces ("スト|リー|ミン|グ"), so only a boundary between two pieces of
// three characters or more counts.
std::vector<qsizetype> wordsInside(QStringView run) {
  constexpr qsizetype kShortestWord = 3;
  // The iterator keeps a reference to its text: made first, the text outlives it.
  thread_local icu::UnicodeString text;
  thread_local std::unique_ptr<icu::BreakIterator> words = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> made(icu::BreakIterator::createWordInstance(icu::Locale::getJapanese(), status));
    return U_SUCCESS(status) ? std::move(made) : nullptr;
  }();
  std::vector<qsizetype> inside;
  if (!words || run.size() < 2 * kShortestWord) return inside;
  text.setTo(reinterpret_cast<const UChar*>(run.utf16()), int32_t(run.size()));
  words->setText(text);
  std::vector<qsizetype> bounds;
  for (int32_t p = words->first(); p != icu::BreakIterator::DONE; p = words->next()) bounds.push_back(p);
  for (size_t i = 1; i + 1 < bounds.size(); ++i)
    if (bounds[i] - bounds[i - 1] >= kShortestWord && bounds[i + 1] - bounds[i] >= kShortestWord)
      inside.push_back(bounds[i]);
  return inside;
}

// join[i]: a joiner goes before text[i]. Inside katakana words, and from the paragraph's
// second-to-last letter to its end, wherever Qt would break.
std::vector<bool> wantedJoins(const QString& text, const std::vector<bool>& breaks) {
  const qsizetype n = text.size();
  std::vector<bool> join(size_t(n) + 1, false);
  for (qsizetype start = 0; start < n;) {
    if (!inKatakanaWord(text[start].unicode())) {
      ++start;
      continue;
    }
    qsizetype end = start + 1;
    while (end < n && inKatakanaWord(text[end].unicode())) ++end;
    for (qsizetype i = start + 1; i < end; ++i) join[size_t(i)] = breaks[size_t(i)];
    for (qsizetype i : wordsInside(QStringView(text).mid(start, end - start))) join[size_t(start + i)] = false;
    start = end;
  }
  for (qsizetype start = 0; start <= n;) {
    qsizetype end = start;
    while (end < n && !endsParagraph(text[end].unicode())) ++end;
    const qsizetype last = previousLetter(text, start, end);
    const qsizetype before = last < 0 ? -1 : previousLetter(text, start, last);
    if (before >= 0)
      for (qsizetype p = before + 1; p < end; ++p)
        if (breaks[size_t(p)]) join[size_t(p)] = true;
    start = end + 1;
  }
  return join;
}

// The text with its joiners; source[k] is the position in `text` of an inserted joiner at k.
QString joined(const QString& text, const std::vector<bool>& join, std::vector<qsizetype>& source) {
  QString out;
  out.reserve(text.size() + 16);
  source.clear();
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (join[size_t(i)]) {
      out += QChar(kWordJoiner);
      source.push_back(i);
    }
    out += text[i];
    source.push_back(-1);
  }
  return out;
}

}  // namespace

bool isJapanese(QStringView text) {
  for (QChar c : text)
    if (isKana(c.unicode())) return true;
  return false;
}

QString forLayout(const QString& text, const QFont& font, qreal width) {
  if (width <= 0 || !isJapanese(text)) return text;
  std::vector<bool> join = wantedJoins(text, breakOpportunities(text));
  std::vector<qsizetype> source;
  const QString first = joined(text, join, source);

  // A piece the joiners made wider than the line gets Qt's own breaks back: it then wraps
  // (anywhere inside a long katakana word) instead of running past the edge.
  const QFontMetricsF metrics(font);
  const std::vector<bool> breaks = breakOpportunities(first);
  bool changed = false;
  for (qsizetype a = 0; a < first.size();) {
    qsizetype b = a + 1;
    while (b < first.size() && !breaks[size_t(b)]) ++b;
    qsizetype visibleEnd = b;
    while (visibleEnd > a && (first[visibleEnd - 1].isSpace() || endsParagraph(first[visibleEnd - 1].unicode())))
      --visibleEnd;
    if (metrics.horizontalAdvance(first.mid(a, visibleEnd - a)) > width) {
      for (qsizetype k = a; k < b; ++k)
        if (source[size_t(k)] >= 0) {
          join[size_t(source[size_t(k)])] = false;
          changed = true;
        }
    }
    a = b;
  }
  return changed ? joined(text, join, source) : first;
}

QString withoutJoiners(QString text) { return text.remove(QChar(kWordJoiner)).remove(QChar(kBreakHere)); }

namespace {

// The run text[a, b) with no break inside, its trailing spaces left out.
qsizetype visibleEndOf(const QString& text, qsizetype a, qsizetype b) {
  while (b > a && (text[b - 1].isSpace() || endsParagraph(text[b - 1].unicode()))) --b;
  return b;
}

bool separatesParts(QChar c) {
  return c == u'/' || c == u'\\' || c == u'.' || c == u'-' || c == u'_' || c == u':' || c == u'=' || c == u'&';
}

// A place a line may start at inside a word: not inside a surrogate pair, before a mark, or
// next to a joiner.
bool canSplitBefore(const QString& text, qsizetype i) {
  if (i <= 0 || i >= text.size()) return false;
  const QChar c = text[i], before = text[i - 1];
  return !c.isLowSurrogate() && !c.isMark() && c != QChar(kWordJoiner) && before != QChar(kWordJoiner) &&
         c != QChar(kBreakHere) && before != QChar(kBreakHere);
}

}  // namespace

QString breakingLongWords(const QString& text, const QFont& font, qreal width) {
  if (width <= 0 || text.isEmpty()) return text;
  const QFontMetricsF metrics(font);
  const std::vector<bool> breaks = breakOpportunities(text);
  std::vector<bool> insert(size_t(text.size()) + 1, false);
  bool any = false;
  for (qsizetype a = 0; a < text.size();) {
    qsizetype b = a + 1;
    while (b < text.size() && !breaks[size_t(b)]) ++b;
    const qsizetype end = visibleEndOf(text, a, b);
    if (metrics.horizontalAdvance(text.mid(a, end - a)) > width) {
      // First after the separators of a path or an address, then, for a part still wider than
      // the line, wherever the line is full.
      std::vector<qsizetype> cuts{a};
      for (qsizetype i = a + 1; i < end; ++i)
        if (separatesParts(text[i - 1]) && canSplitBefore(text, i)) cuts.push_back(i);
      cuts.push_back(end);
      for (size_t k = 0; k + 1 < cuts.size(); ++k) {
        if (k > 0) insert[size_t(cuts[k])] = true;
        qsizetype from = cuts[k];
        for (qsizetype i = from + 1; i < cuts[k + 1]; ++i)
          if (canSplitBefore(text, i) && metrics.horizontalAdvance(text.mid(from, i + 1 - from)) > width) {
            insert[size_t(i)] = true;
            from = i;
          }
      }
      any = true;
    }
    a = b;
  }
  if (!any) return text;
  QString out;
  out.reserve(text.size() + 16);
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (insert[size_t(i)]) out += QChar(kBreakHere);
    out += text[i];
  }
  return out;
}

bool hasWordWiderThan(const QString& text, const QFont& font, qreal width) {
  if (width <= 0 || text.isEmpty()) return false;
  const QFontMetricsF metrics(font);
  const std::vector<bool> breaks = breakOpportunities(text);
  for (qsizetype a = 0; a < text.size();) {
    qsizetype b = a + 1;
    while (b < text.size() && !breaks[size_t(b)]) ++b;
    const qsizetype end = visibleEndOf(text, a, b);
    if (metrics.horizontalAdvance(text.mid(a, end - a)) > width) return true;
    a = b;
  }
  return false;
}

}  // namespace ui::textbreaks
