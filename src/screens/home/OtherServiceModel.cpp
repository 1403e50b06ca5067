/*
 * Builds one model for each of the fixed store dictionaries: preparedOtherServiceArray passes
 * every dictionary to the constructor, which reads its four keys through one type-checked lookup.
 */
#include "screens/home/OtherServiceModel.h"

namespace screens {

namespace {

// A missing key and a value of another type both give nullopt, so the caller can't tell them
// apart; an empty string still counts as a value.
std::optional<std::string> text(const platform::Dictionary& json, const char* key) {
  const auto it = json.find(key);
  if (it == json.end() || !it->second.isString()) return std::nullopt;
  return it->second.stringValue();
}

// The constructor reads the same keys, "textcolorCode" with its small c included; changing a key
// on one side alone would leave that field none.
platform::Value store(const char* icon, const char* title, const char* color, const char* textColor) {
  return platform::Value(platform::Dictionary{
      {"iconName", icon}, {"titleName", title}, {"colorCode", color}, {"textcolorCode", textColor}});
}

}  // namespace

OtherServiceModel::OtherServiceModel(const platform::Dictionary& json)
    : iconName(text(json, "iconName")),
      titleName(text(json, "titleName")),
      colorCode(text(json, "colorCode")),
      textColorCode(text(json, "textcolorCode")) {}

OtherServiceModel& OtherServiceModel::sharedInstance() {
  static OtherServiceModel instance;
  return instance;
}

platform::Array OtherServiceModel::otherServicesArray() {
  return {store("logo_mora", "mora", "#000000", "#FFFFFF"), store("logo_e-orvalomusic", "e-orvalo", "#FFFFFF", "#000000"),
          store("logo_OTOTOY", "OTOTOY", "#000000", "#FFFFFF")};
}

std::vector<OtherServiceModel> OtherServiceModel::preparedOtherServiceArray() const {
  std::vector<OtherServiceModel> models;
  for (const auto& entry : otherServicesArray())
    if (entry.isDictionary()) models.emplace_back(entry.dictionaryValue());
  return models;
}

}  // namespace screens
