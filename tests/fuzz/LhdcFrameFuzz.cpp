// The LHDC transmitter's byte stream as the receive parser takes it: the first byte sets the size
// of the pieces the rest arrives in. Every dispatched report is read with the TLV and flow-report
// readers; nothing may be read or written outside the payload and the readers' buffers.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "earphones/lhdc/LhdcFrameProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t piece = 1 + data[0] % 64;
  lhdc::ProtocolState st;
  lhdc_set_notify_callback(st, [](uint8_t, std::span<const uint8_t> payload) {
    if (payload.size() > lhdc::kPayloadBufferBytes - 1) std::abort();
    for (uint8_t tag = 0; tag < 30; ++tag) {
      int value = 0;
      std::string text;
      uint8_t bytes[lhdc::kMaxFileDataBytes];
      size_t length = 0;
      lhdc_tlv_get_int(tag, &value, payload);
      if (lhdc_tlv_get_str(tag, &text, payload) == 0 && text.size() > lhdc::kMaxTextBytes) std::abort();
      if (lhdc_tlv_get_bytes(tag, bytes, sizeof bytes, &length, payload) == 0 && length > sizeof bytes) std::abort();
    }
    lhdc::parseFlowReport(payload);
  });
  lhdc_set_file_callback(st, [](std::span<const uint8_t> bytes) {
    if (bytes.size() > lhdc::kMaxFileDataBytes) std::abort();
  });
  st.downloader = [](std::span<const uint8_t> bytes) {
    if (bytes.size() > lhdc::kPayloadBufferBytes - 1) std::abort();
  };
  for (size_t at = 1; at < size; at += piece) lhdc_rx_parse(st, data + at, std::min(piece, size - at));
  return 0;
}
