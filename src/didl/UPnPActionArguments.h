// The output arguments of a UPnP action answer, argument name to value text, as the stack
// hands them over (SOAP answers carry every value as text).
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

using UPnPActionArguments = std::map<std::string, std::string, std::less<>>;

// The value of the argument; none when there are no arguments or not this one.
inline const std::string* UPnPActionArgument(const UPnPActionArguments* arguments,
                                             std::string_view name) {
  if (!arguments) return nullptr;
  const auto found = arguments->find(name);
  return found == arguments->end() ? nullptr : &found->second;
}
