#include "engine/convert/OvSystemAudioFile.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

// Where this build keeps the module (a generated source of the engine's).
extern const char kOrvaloModuleBuildDir[];
#ifndef ORVALO_SYSTEM_DECODER_MODULE
#define ORVALO_SYSTEM_DECODER_MODULE "liborvalo_system_decoder.so"
#endif

namespace {

struct Module {
  void* handle = nullptr;  // kept for the life of the process, never closed
  OvSystemDecoderCreateFunction create = nullptr;
  std::string failure;  // why it could not be loaded
};

// The folder the module is looked for in (see the header).
std::filesystem::path moduleFolder() {
  // An empty name would leave a bare file name, which dlopen looks for on the library path.
  if (const char* dir = std::getenv("ORVALO_MODULE_DIR"); dir && *dir) return dir;
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    const std::filesystem::path installed = exe.parent_path() / ".." / "lib" / "orvalo";
    if (std::filesystem::exists(installed / ORVALO_SYSTEM_DECODER_MODULE, error)) return installed;
  }
  return kOrvaloModuleBuildDir;
}

Module load() {
  Module module;
  const std::string path = (moduleFolder() / ORVALO_SYSTEM_DECODER_MODULE).string();
  // RTLD_LOCAL: its libraries stay out of the engine's symbol lookups.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* error = dlerror();
    module.failure = "cannot load the system decoders: " + std::string(error ? error : path);
    return module;
  }
  auto create = reinterpret_cast<OvSystemDecoderCreateFunction>(dlsym(handle, kOvSystemDecoderCreateSymbol));
  if (!create) {
    module.failure = "cannot load the system decoders: " + path + " has no " + kOvSystemDecoderCreateSymbol;
    dlclose(handle);
    return module;
  }
  module.handle = handle;
  module.create = create;
  return module;
}

const Module& module() {
  static std::once_flag once;
  static Module loaded;
  std::call_once(once, [] { loaded = load(); });
  return loaded;
}

}  // namespace

std::unique_ptr<OvSystemAudioFile> OvSystemAudioFile::create(std::string* reason) {
  const Module& loaded = module();
  if (!loaded.create) {
    if (reason) *reason = loaded.failure;
    return nullptr;
  }
  std::unique_ptr<OvSystemAudioFile> file(loaded.create(kInterfaceVersion));
  if (!file && reason)
    *reason = "cannot load the system decoders: the module was built for another version of the engine";
  return file;
}

OvStreamDescription OvDescriptionOfSystemAudioFile(const OvSystemAudioFile& file) {
  OvStreamDescription description;
  description.mSampleRate = file.getSampleRate();
  description.mFormatID = file.getFormatID();
  description.mChannelsPerFrame = file.getChannels();
  description.mBitsPerChannel = file.getBitsPerChannel();
  if (description.mFormatID == kOvAudioFormatAppleLossless) {
    switch (description.mBitsPerChannel) {
      case 16: description.mFormatFlags = 1; break;
      case 20: description.mFormatFlags = 2; break;
      case 24: description.mFormatFlags = 3; break;
      case 32: description.mFormatFlags = 4; break;
      default: break;
    }
  }
  return description;
}
