// The earphone chip's reply decoders: the first byte is the packet id, the second the status, the
// rest the payload (at most 112 bytes), decoded alone and taken by the model.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "AvneraFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t length = std::min<size_t>(size - 2, EAP_MAX_PAYLOAD_LENGTH);
  std::vector<uint8_t> bytes(16, 0);
  bytes[6] = 0x81;
  bytes[7] = data[1];
  bytes[11] = data[0];
  bytes[12] = uint8_t(length);
  bytes.insert(bytes.end(), data + 2, data + 2 + length);
  auto packet = AvneraEapPacketData::initWithPacket(bytes, true);
  if (!packet) std::abort();
  const auto values = AvneraModel::decodeReply(*packet);
  if (values.size() > 4) std::abort();
  for (const auto& v : values)
    if (!v) std::abort();
  avneraFuzzModel().ProcessModelData(packet);
  (void)packet->logPacketHeader();
  return 0;
}
