/*
 * Holds process-wide registrations: one song source per device type, and one optional row look
 * that is empty until registered and can be cleared again.
 */
#include "screens/library/StreamingSongPaging.h"

namespace screens {

using SongSources = TileSourceRegistry<StreamingSongSource, NullStreamingSongSource>;

std::shared_ptr<StreamingSongSource> streamingSongSource(int64_t deviceType) { return SongSources::source(deviceType); }

void registerStreamingSongSource(int64_t deviceType, std::shared_ptr<StreamingSongSource> source) {
  SongSources::registerSource(deviceType, std::move(source));
}

namespace {
std::optional<StreamingSongRowLook>& registeredRowLook() {
  static std::optional<StreamingSongRowLook> look;
  return look;
}
}  // namespace

const StreamingSongRowLook* streamingSongRowLook() {
  // The pointer leads into the static optional itself, so it is null again after nullopt is
  // registered; ask anew rather than keep it.
  return registeredRowLook() ? &*registeredRowLook() : nullptr;
}

void registerStreamingSongRowLook(std::optional<StreamingSongRowLook> look) { registeredRowLook() = std::move(look); }

}  // namespace screens
