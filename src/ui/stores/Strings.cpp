/*
 * Turns a key into display text in up to three steps: pluralKey() may swap the key for a variant,
 * ids() fetches its text, and format() fills in the arguments. Arguments arrive as finished
 * strings, so a specifier's flags, width and conversion letter change nothing in the output; they
 * are parsed only to find where the specifier ends.
 */
#include "ui/stores/Strings.h"

#include "platform/LocalizedString.h"

namespace ui {

QString Strings::ids(const char* key, const char* table) {
  return QString::fromStdString(platform::localizedString(key, table));
}

QString Strings::formatIds(const char* key, const QStringList& args, const char* table) {
  return format(ids(key, table), args);
}

// Counts {1, 3} for "KEY" look up "KEY#one,other"; a count of 0 reads as "other".
std::string Strings::pluralKey(const char* key, std::initializer_list<uint64_t> counts, const char* table) {
  std::string variant = std::string(key) + '#';
  bool first = true;
  for (uint64_t count : counts) {
    if (!first) variant += ',';
    variant += count == 1 ? "one" : "other";
    first = false;
  }
  // A missing key reads as the key itself.
  return platform::localizedString(variant, table) == variant ? std::string(key) : variant;
}

QString Strings::pluralIds(const char* key, std::initializer_list<uint64_t> counts, const QStringList& more,
                           const char* table) {
  QStringList args;
  for (uint64_t count : counts) args << QString::number(count);
  args << more;
  return formatIds(pluralKey(key, counts, table).c_str(), args, table);
}

QString Strings::format(const QString& format, const QStringList& args) {
  QString out;
  out.reserve(format.size());
  // Counts only specifiers without a position: "%2$@ %@" with arguments a and b gives "b a".
  int next = 0;
  const int n = format.size();
  for (int i = 0; i < n; ++i) {
    const QChar c = format[i];
    if (c != u'%' || i + 1 >= n) {
      out += c;
      continue;
    }
    if (format[i + 1] == u'%') {
      out += u'%';
      ++i;
      continue;
    }
    // %[n$][flags][width][.precision][length]conversion
    int j = i + 1;
    int position = -1;
    int digitsEnd = j;
    while (digitsEnd < n && format[digitsEnd].isDigit()) ++digitsEnd;
    // Digits are a position only when "$" follows. Otherwise j stays put and the loops below read
    // them again as flags and width, as in "%05d".
    if (digitsEnd > j && digitsEnd < n && format[digitsEnd] == u'$') {
      position = format.mid(j, digitsEnd - j).toInt() - 1;
      j = digitsEnd + 1;
    }
    // No space flag: "50% off" in a text is a percent sign, not a specifier.
    while (j < n && QStringLiteral("-+#0").contains(format[j])) ++j;
    while (j < n && (format[j].isDigit() || format[j] == u'.')) ++j;
    while (j < n && QStringLiteral("hlqLjzt").contains(format[j])) ++j;
    // Only the "%" is consumed here, so the characters after it are scanned again as ordinary
    // text.
    if (j >= n || !QStringLiteral("@dDiuUxXoOfFeEgGcCsSp").contains(format[j])) {
      out += c;  // not a specifier: keep the '%' as text
      continue;
    }
    const int index = position >= 0 ? position : next++;
    if (index >= 0 && index < args.size())
      out += args[index];
    else
      out += format.mid(i, j - i + 1);
    i = j;
  }
  return out;
}

}  // namespace ui
