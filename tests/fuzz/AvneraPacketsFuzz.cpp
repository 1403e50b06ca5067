// The earphone chip's received byte stream as the engine pumps it: the first byte sets the size of
// the pieces the rest arrives in. Whole packets are parsed, multipart pushes joined and every
// result decoded; the buffer keeps at most one packet's bytes between pieces.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "AvneraFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t piece = 1 + data[0] % 64;
  AvneraModel& model = avneraFuzzModel();
  std::vector<uint8_t> buffer;
  for (size_t at = 1; at < size; at += piece) {
    buffer.insert(buffer.end(), data + at, data + std::min(size, at + piece));
    model.PumpPackets(buffer);
    if (buffer.size() >= EAP_PAYLOAD_BUFFER_SIZE) std::abort();
  }
  // The same bytes as one packet each, handed to the model as replies.
  if (auto packet = AvneraEapPacketData::initWithPacket({data + 1, size - 1}, true)) {
    if (packet->rawPacketData().size() > size - 1) std::abort();
    model.ProcessModelData(packet);
  }
  return 0;
}
