// What the earphone screens share: the model a screen was opened for (the filter's parameter
// item), and the modal slot editor a button-function screen opens.
#pragma once

#include <memory>
#include <optional>
#include <string>

class BaseMediaQueryFilter;
class QWidget;

namespace earphonesui {

std::shared_ptr<BaseMediaQueryFilter> filterOfModel(const std::optional<std::string>& model);
std::optional<std::string> modelOfFilter(const BaseMediaQueryFilter* filter);
// A list container of `viewType` titled by `titleKey`, full window over `from`.
void presentSlotEditor(QWidget& from, int64_t viewType, const char* titleKey, const std::optional<std::string>& model);

}  // namespace earphonesui
