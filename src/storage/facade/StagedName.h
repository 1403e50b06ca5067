// The names a file takes beside its destination while a copy or a move is under way on a
// storage: "NAME.ovpart-UUID" for the new bytes until they are whole, "NAME.ovold-UUID" for the
// file that had the name until the new one has taken it, and ".ovpart-XXXXXXXX" for the bytes
// of a write in progress on this machine's folders and the card. Plain (not dot) names for the
// first two: the Wi-Fi device's listings, which tell a file's size, leave dot names out.
//
// A transfer of this process claims its staged names before it makes them and until they are
// gone; the tidy-up of a folder (this machine's or the card's) takes away only what no transfer
// of this process claims: what a killed or cut transfer left behind.
#pragma once

#include <string>
#include <string_view>

namespace stagedname {

enum class Kind { None, Part, Old };

// `name` with the suffix of `kind` and a new tag (Kind::None gives the name itself).
std::string make(std::string_view name, Kind kind);
// Which staged name this is: the suffix followed by a whole tag, nothing after it, or a write's
// own ".ovpart-" name with its eight hexadecimal digits.
Kind kindOf(std::string_view name);
// The name a staged one stands beside; the name itself when it is not staged (and empty for a
// write's own name, which stands beside none).
std::string original(std::string_view name);

// A staged name in use by a transfer of this process, from construction to destruction.
class Claim {
 public:
  Claim() = default;
  explicit Claim(std::string name);
  Claim(Claim&& other) noexcept : name_(std::move(other.name_)) { other.name_.clear(); }
  Claim& operator=(Claim&& other) noexcept;
  Claim(const Claim&) = delete;
  Claim& operator=(const Claim&) = delete;
  ~Claim() { release(); }

  void release();

 private:
  std::string name_;
};

bool isClaimed(std::string_view name);

// Tidies the folder open as `folderFd` after killed or cut transfers: of the regular files with
// staged names that no transfer of this process claims, new bytes go, and a file that stepped
// aside gets its name back when nothing has it, or goes when a file took its name. Failures are
// left for the next time (a write-protected card changes nothing).
void tidyFolder(int folderFd);

}  // namespace stagedname
