/*
 * Builds the string-table keys that describe each product, and reads texts of those tables as a
 * count, a badge and a yes or no. A text that is no whole number counts as 0, so it gives no
 * products or hides the badge instead of failing.
 */
#include "settings/ui/about/AboutProducts.h"

namespace settingsui {

int productCount(const QString& countText) {
  bool ok = false;
  const int count = countText.trimmed().toInt(&ok);
  return ok && count > 0 ? count : 0;
}

std::vector<ProductRecord> productRecords(int count) {
  // In the order of ProductRecord::Field, whose values index this array: for n = 2, kName gives
  // IDS_LBL_ABOUT_PRODUCT_2_NAME.
  static const char* const kSuffixes[ProductRecord::kFieldCount] = {"HEADER", "NAME",     "IMAGE",
                                                                     "SCALE",  "HIGHRESO", "NEW"};
  std::vector<ProductRecord> records;
  for (int n = 1; n <= count; ++n) {
    ProductRecord record;
    record.number = n;
    for (int f = 0; f < ProductRecord::kFieldCount; ++f)
      record.keys[size_t(f)] = QStringLiteral("IDS_LBL_ABOUT_PRODUCT_%1_%2").arg(n).arg(QLatin1String(kSuffixes[f]));
    records.push_back(std::move(record));
  }
  return records;
}

ProductBadge highResolutionBadge(const QString& text) {
  const int value = text.trimmed().toInt();
  ProductBadge badge;
  badge.shown = value != 0;
  switch (value) {
    case 1: badge.image = QStringLiteral("top_logo_highreso_s"); break;
    case 2: badge.image = QStringLiteral("highres"); break;
    case 3: badge.image = QStringLiteral("digital"); break;
    default: break;
  }
  return badge;
}

bool readsAsTrue(const QString& text) {
  const QString t = text.trimmed().toLower();
  if (t == QLatin1String("true") || t == QLatin1String("yes")) return true;
  // "false" and "no" are not numbers, so they convert to 0 here.
  return t.toInt() != 0;
}

}  // namespace settingsui
