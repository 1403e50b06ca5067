// The system decoder module's entry point, the one symbol it exports (everything else in the
// module is hidden). The engine finds it with dlsym; no exception crosses it.
#include <new>

#include "engine/sysdecode/OvFFmpegAudioFile.h"

extern "C" __attribute__((visibility("default"))) OvSystemAudioFile* OvSystemDecoderCreateAudioFile(
    uint32_t interfaceVersion) noexcept {
  if (interfaceVersion != OvSystemAudioFile::kInterfaceVersion) return nullptr;
  return new (std::nothrow) OvFFmpegAudioFile();
}

// The engine's loader takes it by this type.
static_assert(std::is_same_v<decltype(&OvSystemDecoderCreateAudioFile), OvSystemDecoderCreateFunction>);
