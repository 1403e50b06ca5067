// The chooser of where music plays: a sheet with a cancel entry, this computer, then each
// network renderer in the renderer list's order, the current output marked; and what a choice
// does. Choices are made against the snapshot the sheet was built from: a renderer that has
// vanished meanwhile leaves the music on this computer and the user is told.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct RendererEntry {
  std::string udn;
  std::string title;  // the friendly name, the maker's DAC name, or empty
};

struct RendererChooserRow {
  std::string title;  // empty for the cancel entry, whose title is the localised cancel text
  bool current = false;
};

class RendererChooser {
 public:
  static constexpr int kCancelIndex = 0;
  static constexpr int kDeviceIndex = 1;
  static constexpr int kFirstRendererIndex = 2;

  // The rows in index order; `playOutputMode` 1 is playing on the renderer `udn`.
  static std::vector<RendererChooserRow> rows(const std::vector<RendererEntry>& renderers,
                                              const std::string& deviceModelName, int64_t playOutputMode,
                                              const std::optional<std::string>& udn);

  enum class Outcome { Cancelled, Device, Renderer, Vanished };
  struct Choice {
    Outcome outcome = Outcome::Cancelled;
    std::optional<std::string> udn;  // the renderer to play on (Renderer only)
  };
  // `index` as the sheet reports it (negative when it closed without a choice); `isKnown`
  // answers whether the renderer list still holds a UDN.
  static Choice choose(int index, const std::vector<RendererEntry>& snapshot,
                       const std::function<bool(const std::string& udn)>& isKnown);
};
