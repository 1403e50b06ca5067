// The names a file takes beside its destination while a copy or a move is under way on a
// storage: "NAME.ovpart-UUID" for the new bytes until they are whole, "NAME.ovold-UUID" for the
// file that had the name until the new one has taken it. Plain (not dot) names: the Wi-Fi
// device's listings, which tell a file's size, leave dot names out.
#pragma once

#include <string>
#include <string_view>

namespace stagedname {

enum class Kind { None, Part, Old };

// `name` with the suffix of `kind` and a new tag (Kind::None gives the name itself).
std::string make(std::string_view name, Kind kind);
// Which staged name this is: the suffix followed by a whole tag, nothing after it.
Kind kindOf(std::string_view name);
// The name a staged one stands beside; the name itself when it is not staged.
std::string original(std::string_view name);

}  // namespace stagedname
