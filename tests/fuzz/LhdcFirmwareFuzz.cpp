// A transmitter firmware image and the downloader's answers: the first byte splits the input into
// an image and a stream of answers. A malformed image must be refused; an accepted one is pumped
// to its end, each job answered from the stream, and nothing may be read outside the image or the
// answers.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "earphones/lhdc/LhdcFirmware.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t split = std::min<size_t>(size - 1, size_t(data[0]) * 16);
  const std::span<const uint8_t> image(data + 1, split);
  const std::span<const uint8_t> answers(data + 1 + split, size - 1 - split);
  lhdc::FirmwareUpgrade upgrade;
  const bool parsed = lhdc::img_parser_init(image).has_value();
  if (upgrade.setup(image) != parsed) std::abort();
  if (!parsed) {
    if (upgrade.jobCount() != 0) std::abort();
    return 0;
  }
  size_t at = 0;
  int64_t now = 0;
  for (int guard = 0; guard < 100000; ++guard) {
    const auto result = upgrade.pump(now, [](std::span<const uint8_t> packet) {
      if (packet.size() < 5) std::abort();
    });
    upgrade.progress(result);
    if (result != lhdc::FirmwareUpgrade::Pump::InProgress) break;
    if (at < answers.size()) {
      const size_t n = std::min<size_t>(answers.size() - at, 1 + answers[at] % 40);
      upgrade.parseResponse(answers.subspan(at, n));
      at += n;
    } else {
      now += 20000;
    }
  }
  return 0;
}
