// Fuzz target: the decoding state of the network FLAC, DSD and system-decoded converters fed
// with any bytes as a download delivers them, in pieces whose size the input chooses, with or
// without a known length, then told that the download ended; DSD and the system-decoded
// converter also seek and are fed again from the offset they give (the latter's seek reads the
// input itself, as its ranged requests would). The first byte chooses the format (bit 0 DSD,
// else bit 4 system-decoded, else FLAC), the length and the DSD mode, the second the piece size.
// Any outcome but a crash, a hang or a sanitizer report is fine.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/net/OvDSDNetworkAudioConverterImpl.h"
#include "engine/net/OvFlacNetworkAudioConverterImpl.h"
#include "engine/net/OvStreamNetworkAudioConverterImpl.h"
#include "engine/sysdecode/OvFFmpegAudioFile.h"
#include "FuzzInputScheme.h"

namespace {

template <typename Impl>
bool feedAll(Impl& impl, const uint8_t* data, size_t size, size_t piece) {
  for (size_t at = 0; at < size; at += piece)
    if (!impl.feed(data + at, std::min(piece, size - at))) return false;
  return impl.finish();
}

int feedStream(OvStreamNetworkAudioConverterImpl& impl, const uint8_t* data, size_t size, size_t piece) {
  for (size_t at = 0; at < size; at += piece)
    if (const int result = impl.feed(data + at, std::min(piece, size - at)); result != 0) return result;
  return impl.finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t choice = data[0];
  const size_t piece = 1 + size_t(data[1]) * 97;
  data += 2;
  size -= 2;
  const uint64_t length = (choice & 2) ? size : ~uint64_t{0};
  uint64_t produced = 0;
  auto sink = [&](const uint8_t*, size_t n) { produced += n; };
  if (choice & 1) {
    const std::atomic<OvDSDMode> mode{(choice & 4) ? OvDSDModeDoP : OvDSDModePCM};
    const std::atomic<OvDSDQualityMode> quality{(choice & 8) ? OvDSDQualityModeHigh : OvDSDQualityModeNormal};
    OvDSDNetworkAudioConverterImpl impl(length, mode, quality, [](OvDSDMode) {}, sink);
    if (!feedAll(impl, data, size, piece)) return 0;
    const uint64_t offset = impl.seekByteOffset(uint32_t(choice) * 7);
    if (offset < size) feedAll(impl, data + offset, size - size_t(offset), piece);
  } else if (choice & 16) {
    auto input = std::make_shared<const std::vector<uint8_t>>(data, data + size);
    OvStreamNetworkAudioConverterImpl impl(
        length, [] { return std::unique_ptr<OvSystemAudioFile>(new OvFFmpegAudioFile()); },
        [input] { return std::make_shared<fuzzinput::InputStream>(input); },
        [](const OvStreamDescription&, const tagOvAudioFormat&) {}, sink);
    if (feedStream(impl, data, size, piece) != 0) return 0;
    const uint64_t offset = impl.seekByteOffset(uint32_t(choice) * 37);
    if (offset < size) feedStream(impl, data + offset, size - size_t(offset), piece);
  } else {
    OvFlacNetworkAudioConverterImpl impl(length, platform::Url(), [](const OvStreamDescription&, const tagOvAudioFormat&) {},
                                         sink);
    feedAll(impl, data, size, piece);
  }
  return 0;
}
