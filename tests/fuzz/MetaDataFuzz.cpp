// The metadata reader over hostile files: the first byte picks the extension (MP3, M4A, WAV,
// AIFF; bits 0-1), whether the file lies on a storage accessory (read through the
// resource-loader delegate and the block cache) or in a local folder (bit 2) and whether
// pictures are decoded (bit 3); the rest is the file. Tags and most stream properties come
// from our container readers, the rest of the stream properties from the system decoder
// module.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "fakes/FakeStorage.h"
#include "library/metadata/OvMetaData.h"

namespace {

struct Folder {
  std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("orvalo-metadata-fuzz-" + std::to_string(::getpid()));
  Folder() { std::filesystem::create_directories(path); }
  ~Folder() {
    std::error_code error;
    std::filesystem::remove_all(path, error);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Folder folder;
  if (size < 1) return 0;
  // A storage of its own per input: the fake keeps a record of every read.
  FakeStorage storage(folder.path);
  static const char* const kExtensions[] = {"mp3", "m4a", "wav", "aiff"};
  const std::string name = std::string("input.") + kExtensions[data[0] & 3];
  {
    std::ofstream out(folder.path / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + 1), std::streamsize(size - 1));
  }
  const bool onStorage = data[0] & 4;
  const platform::Url url =
      onStorage ? FakeStorage::storageURL(name) : platform::Url::fileUrl(folder.path / name);
  (void)OvMetaData::initWithContentsOfURL(url, (data[0] & 8) != 0);
  return 0;
}
