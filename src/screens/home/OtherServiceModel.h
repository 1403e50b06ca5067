// The three online stores as the home screen's store tiles show them: name, background and
// text colour (each a hash sign and six hexadecimal digits), in the order mora, e-orvalo,
// OTOTOY.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/Value.h"

namespace screens {

class OtherServiceModel {
 public:
  std::optional<std::string> iconName;
  std::optional<std::string> titleName;
  std::optional<std::string> colorCode;
  std::optional<std::string> textColorCode;

  OtherServiceModel() = default;
  // From a dictionary with "iconName", "titleName", "colorCode" and "textcolorCode"; a key that
  // is missing or not a text stays none.
  explicit OtherServiceModel(const platform::Dictionary& json);

  static OtherServiceModel& sharedInstance();
  // The fixed dictionaries, one per store.
  static platform::Array otherServicesArray();
  // One model per dictionary, in order.
  std::vector<OtherServiceModel> preparedOtherServiceArray() const;
};

}  // namespace screens
