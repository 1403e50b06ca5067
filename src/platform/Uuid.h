#pragma once

#include <string>

namespace platform {

// A random version-4 UUID in the usual upper-case text form ("1B4E28BA-2FA1-41D2-883F-0016D3CCA427").
std::string newUUIDString();

}  // namespace platform
