// The maker's products of the about screen: a count and six keys per product n of the string
// tables ("IDS_LBL_ABOUT_PRODUCT_<n>_HEADER", _NAME, _IMAGE, _SCALE, _HIGHRESO, _NEW), looked up
// when a row is drawn so they follow the language. A product's page is a setting (MakerLinks.h).
#pragma once

#include <QString>
#include <array>
#include <vector>

namespace settingsui {

struct ProductRecord {
  enum Field { kHeader, kName, kImage, kScale, kHighReso, kNew, kFieldCount };
  int number = 0;  // n, 1 for the first product
  std::array<QString, kFieldCount> keys;
};

// The integer of the count text; 0 when it is no whole number or is negative.
int productCount(const QString& countText);
std::vector<ProductRecord> productRecords(int count);

// The high-resolution badge for the integer of its text: shown for any value but 0, with the
// image of 1, 2 or 3 and none otherwise.
struct ProductBadge {
  bool shown = false;
  QString image;
};
ProductBadge highResolutionBadge(const QString& text);
// Whether the new badge shows ("true", "yes" or a non-zero number).
bool readsAsTrue(const QString& text);

}  // namespace settingsui
