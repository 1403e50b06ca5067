// Local files named from store answers. A name built from server strings (a title, a format
// text) is made a single plain file name before use: no path separators, NUL or control
// characters, no leading dot (so never "." or ".."), at most 255 bytes; and the path it gives is
// checked to stay inside its folder.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace StoreFileNames {

// Separators and control characters become "_", leading dots are dropped, the result is cut to
// 255 bytes on a character boundary; empty when nothing usable is left.
std::string sanitizedComponent(std::string_view text);
// `text` then `tail` (an extension and whatever must stay with it) made one such name; a name
// over 255 bytes loses the end of `text`, cut on a character boundary, never any of `tail`.
std::string sanitizedName(std::string_view text, std::string_view tail);
// folder/name when `name` is one plain component that stays inside `folder`; none otherwise.
std::optional<std::filesystem::path> pathInside(const std::filesystem::path& folder, std::string_view name);
// The start of the names moveFile's copies have while they are made (a dot: hidden): the prefix
// and six letters or digits. A copy is held locked (flock) while it is made.
inline constexpr const char* kCopyPrefix = ".orvalo-copy-";
// Removes from `folder` the copies that no process holds: what a run killed while it copied left
// there. Only regular files of this user's named exactly so go. Answers how many went.
size_t removeStaleCopies(const std::filesystem::path& folder);
// Moves a finished download to `target`: a rename, or across file systems a copy (under a name
// of its own beside the target, made exclusively, after the folder's stale copies were
// removed), flushed, then renamed. Whatever is at the
// target, put there by someone else meanwhile, stays: the move then fails with EEXIST in
// *errorNumber and leaves `from` where it is. False (and nothing left beside the target) when it
// failed.
bool moveFile(const std::filesystem::path& from, const std::filesystem::path& target, int* errorNumber = nullptr);

}  // namespace StoreFileNames
