// What the quick-function records find again in the imported-file library: the object a
// navigation step opened, by the key the step stored, and a song by its path. The live one asks
// the library's table managers; tests install their own.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class BaseMediaItem;

class QuickFunctionLibrary {
 public:
  virtual ~QuickFunctionLibrary() = default;

  // The installed library (the live one when none is installed).
  static QuickFunctionLibrary& current();
  // Not owned; nullptr restores the live one.
  static void install(QuickFunctionLibrary* library);

  // The object a step taken on a screen of `viewType` opened, looked up by its stored key; none
  // when it is gone or the screen keeps no key.
  virtual std::shared_ptr<BaseMediaItem> objectForValue(int64_t viewType, const std::string& value);
  // The song stored under `path` (relative to Documents, leading "/"); with `forPlay` the whole
  // song record, else only its id. None when the library no longer has it.
  virtual std::shared_ptr<BaseMediaItem> songForPath(const std::string& path, bool forPlay);
};

// The key a step keeps for the object it opened on a screen of `viewType`: the record's id (the
// format code for formats, "rate,group,bits" for sampling rates, the relative path for folders);
// none when the object is not the record that screen lists.
std::optional<std::string> quickLocationValue(int64_t viewType, const BaseMediaItem& mediaItem);
