/*
 * Builds the sheet's rows and maps a picked index back to an outcome. The two agree only through
 * the index constants, so row order and constants must change together.
 */
#include "app/startup/RendererChooser.h"

std::vector<RendererChooserRow> RendererChooser::rows(const std::vector<RendererEntry>& renderers,
                                                      const std::string& deviceModelName, int64_t playOutputMode,
                                                      const std::optional<std::string>& udn) {
  std::vector<RendererChooserRow> rows;
  rows.push_back({});
  rows.push_back({deviceModelName, playOutputMode == 0});
  for (const RendererEntry& renderer : renderers)
    rows.push_back({renderer.title, playOutputMode == 1 && udn && *udn == renderer.udn});
  return rows;
}

RendererChooser::Choice RendererChooser::choose(int index, const std::vector<RendererEntry>& snapshot,
                                                const std::function<bool(const std::string& udn)>& isKnown) {
  if (index == kDeviceIndex) return {Outcome::Device, std::nullopt};
  // Index 0 and negative values end here before the cast to an unsigned type. With two renderers,
  // index 3 picks snapshot[1] and index 4 counts as cancelled.
  if (index < kFirstRendererIndex || size_t(index - kFirstRendererIndex) >= snapshot.size())
    return {Outcome::Cancelled, std::nullopt};
  const std::string& udn = snapshot[size_t(index - kFirstRendererIndex)].udn;
  if (udn.empty() || !isKnown(udn)) return {Outcome::Vanished, std::nullopt};
  return {Outcome::Renderer, udn};
}
