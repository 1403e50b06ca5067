/*
 * Builds the value object for one downloadable file. The factory moves its arguments on to the
 * constructor, which moves them into the members, so the strings are not copied on the way.
 * Nothing is checked here: a size of 0 or an invalid address is stored as given.
 */
#include "stores/demo/OvDemoItem.h"

#include <utility>

// The initialisers stand in the order the members are declared, which is the order they run in;
// keep the two alike when adding a field.
OvDemoItem::OvDemoItem(std::string displayName, std::optional<std::string> displaySize, std::string fileName,
                       int64_t fileSize, uint32_t samplingRate, int32_t bitCount, platform::Url downloadURL)
    : samplingRate_(samplingRate),
      bitCount_(bitCount),
      displayName_(std::move(displayName)),
      displaySize_(std::move(displaySize)),
      fileName_(std::move(fileName)),
      fileSize_(fileSize),
      downloadURL_(std::move(downloadURL)) {}

std::shared_ptr<OvDemoItem> OvDemoItem::itemWithDisplayName(std::string displayName,
                                                            std::optional<std::string> displaySize,
                                                            std::string fileName, int64_t fileSize,
                                                            uint32_t samplingRate, int32_t bitCount,
                                                            platform::Url downloadURL) {
  return std::make_shared<OvDemoItem>(std::move(displayName), std::move(displaySize), std::move(fileName), fileSize,
                                      samplingRate, bitCount, std::move(downloadURL));
}
