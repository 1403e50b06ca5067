/*
 * Allocates a buffer list's header and entries as one block: two buffers take 8 + 2 * 16 = 40
 * bytes on 64-bit targets.
 */
#include "engine/pcm/OvAudioBufferList.h"

#include <cstddef>

OvAudioBufferListPtr OvAllocateAudioBufferList(uint32_t bufferCount) {
  const size_t bytes = sizeof(OvAudioBufferList) + size_t(bufferCount) * sizeof(OvAudioBuffer);
  auto* list = static_cast<OvAudioBufferList*>(std::calloc(1, bytes));
  if (!list) return nullptr;
  list->mNumberBuffers = bufferCount;
  return OvAudioBufferListPtr(list);
}
