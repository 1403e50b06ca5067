// The maker's three earphone models by the names their accessories and the DAC table give them:
// one old type and two new types.
#pragma once

#include <array>
#include <optional>
#include <string>

inline constexpr const char* kEarphoneModelVXT47 = "VX-T47";
inline constexpr const char* kEarphoneModelVXC58 = "VX-C58";
inline constexpr const char* kEarphoneModelVXK84 = "VX-K84";

namespace earphones {

// In the order names are compared.
inline const std::array<std::string, 3>& supportedModels() {
  static const std::array<std::string, 3> models{kEarphoneModelVXT47, kEarphoneModelVXC58, kEarphoneModelVXK84};
  return models;
}

// The model constant the name equals, none for any other name.
inline std::optional<std::string> modelNamed(const std::optional<std::string>& name) {
  if (!name) return std::nullopt;
  for (const auto& model : supportedModels())
    if (*name == model) return model;
  return std::nullopt;
}

inline bool isNewTypeModel(const std::string& model) { return model == kEarphoneModelVXC58 || model == kEarphoneModelVXK84; }

}  // namespace earphones
