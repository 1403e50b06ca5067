/*
 * Builds outgoing command frames and splits the incoming byte stream back into frames. A frame is
 * a command, a sequence number, a big-endian payload length and the payload, which for many
 * commands is a list of tag, length and value fields with numbers as decimal text. The command
 * functions only append to st.txData; sending it is left to the owner of the state. Received bytes
 * pass through lhdc_rx_parse in pieces of any size, and each complete frame that fits the buffer
 * goes to dispatch, which picks the callback. Opening a session changes the sequence number that
 * the later commands carry.
 */
#include "earphones/lhdc/LhdcFrameProtocol.h"

#include <algorithm>
#include <charconv>

namespace {

// The tag range doubles as the end mark of a field list, and the command range is what the
// receiver uses to recognise the start of a frame.
constexpr uint8_t kFirstTag = 2;
constexpr uint8_t kLastTag = 23;
constexpr uint8_t kFirstDeviceCommand = 0xC1;
constexpr uint8_t kLastDeviceCommand = 0xD0;
constexpr int kFileOperationData = 1;
constexpr int kFileOperationRead = 0;
constexpr int kFileOperationUnderrun = 2;

// The field of `tag`, or nothing; the walk ends at the first byte that is no tag, or at a field
// that runs past the payload.
std::optional<std::span<const uint8_t>> findTlv(uint8_t tag, std::span<const uint8_t> payload) {
  // Returns the first match as a view into the payload. For tag 7 in 05 02 31 36 07 01 39, the
  // first field moves pos to 4, and the result is the single byte 39.
  size_t pos = 0;
  while (pos + 2 <= payload.size() && payload[pos] >= kFirstTag && payload[pos] <= kLastTag) {
    const size_t length = payload[pos + 1];
    // Checked before the tag is compared, so a truncated field is never returned, nor is anything
    // after it searched.
    if (pos + 2 + length > payload.size()) return std::nullopt;
    if (payload[pos] == tag) return payload.subspan(pos + 2, length);
    pos += 2 + length;
  }
  return std::nullopt;
}

int appendFrame(lhdc::ProtocolState& st, uint8_t command, uint8_t sequence, std::span<const uint8_t> payload) {
  // Refused before anything is appended, so a payload too large for the 16-bit length leaves no
  // partial frame in the output.
  if (payload.size() > 0xFFFF) return -1;
  // The high byte comes first: 300 bytes are written as 01 2C.
  const uint8_t header[lhdc::kHeaderBytes] = {command, sequence, static_cast<uint8_t>(payload.size() >> 8),
                                               static_cast<uint8_t>(payload.size() & 0xFF)};
  lhdc_tx_append(st, header, sizeof header);
  lhdc_tx_append(st, payload.data(), payload.size());
  return 0;
}

int appendFrame(lhdc::ProtocolState& st, uint8_t command, std::span<const uint8_t> payload = {}) {
  return appendFrame(st, command, st.sequence, payload);
}

// The spans given to the downloader and notify callbacks point into the receive buffer and hold
// only until more bytes are parsed; a callback that needs the data later must copy it. Commands
// below the downloader's are dropped.
void dispatch(lhdc::ProtocolState& st, uint8_t command, std::span<const uint8_t> payload) {
  if (command < lhdc::kCmdDownloader) return;
  if (command == lhdc::kCmdDownloader) {
    if (st.downloader) st.downloader(payload);
    return;
  }
  if (command == lhdc::kCmdFile) {
    int operation = -1;
    // A missing or unreadable operation becomes -1, which matches none of the known operations, so
    // the frame is ignored.
    if (lhdc_tlv_get_int(lhdc::kTagFileOperation, &operation, payload) != 0) operation = -1;
    if (operation != kFileOperationData || !st.file) return;
    // File data is handed over from this local copy, so its span ends with the callback. A field
    // larger than the array is not delivered at all.
    uint8_t data[lhdc::kMaxFileDataBytes];
    size_t length = 0;
    if (lhdc_tlv_get_bytes(lhdc::kTagFileData, data, sizeof data, &length, payload) == 0)
      st.file(std::span<const uint8_t>(data, length));
    return;
  }
  if (st.notify) st.notify(command, payload);
}

}  // namespace

namespace lhdc {

// These words are little-endian, unlike the frame length. Bytes after the first 12 are ignored, so
// a longer report is still read.
std::optional<FlowReport> parseFlowReport(std::span<const uint8_t> payload) {
  if (payload.size() < 12) return std::nullopt;
  auto word = [&](size_t at) {
    return static_cast<int32_t>(uint32_t{payload[at]} | (uint32_t{payload[at + 1]} << 8) |
                                (uint32_t{payload[at + 2]} << 16) | (uint32_t{payload[at + 3]} << 24));
  };
  return FlowReport{word(0), word(4), word(8)};
}

}  // namespace lhdc

// The longest int takes 11 characters with its sign, so the buffer always suffices and the
// conversion result needs no check. 96000 becomes a field of 7 bytes: tag, length 5 and five
// digits.
size_t lhdc_tlv_put_int(uint8_t tag, int value, std::vector<uint8_t>& destination) {
  char text[16];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return lhdc_tlv_put_str(tag, std::string_view(text, static_cast<size_t>(result.ptr - text)), destination);
}

// Returns the bytes appended, tag and length included. Longer text is cut without an error, so the
// result is at most 257.
size_t lhdc_tlv_put_str(uint8_t tag, std::string_view text, std::vector<uint8_t>& destination) {
  // A field's length is one byte.
  const size_t length = std::min<size_t>(text.size(), 255);
  destination.push_back(tag);
  destination.push_back(static_cast<uint8_t>(length));
  destination.insert(destination.end(), text.begin(), text.begin() + length);
  return length + 2;
}

// Reading stops at the first character that is no digit, so "12ab" gives 12, and an empty field
// gives 0 with success. Only an absent or overlong field returns -1, and then `value` is left as
// it was.
int lhdc_tlv_get_int(uint8_t tag, int* value, std::span<const uint8_t> payload) {
  const auto field = findTlv(tag, payload);
  if (!field || field->size() > lhdc::kMaxIntegerChars) return -1;
  size_t pos = 0;
  while (pos < field->size() && ((*field)[pos] == ' ' || (*field)[pos] == '\t')) ++pos;
  int v = 0;
  for (; pos < field->size() && (*field)[pos] >= '0' && (*field)[pos] <= '9'; ++pos) v = v * 10 + ((*field)[pos] - '0');
  if (value) *value = v;
  return 0;
}

// Text over the limit is shortened, not refused; -1 means only that the field is absent. A null
// destination turns the call into a test for presence.
int lhdc_tlv_get_str(uint8_t tag, std::string* destination, std::span<const uint8_t> payload) {
  const auto field = findTlv(tag, payload);
  if (!field) return -1;
  const size_t length = std::min(field->size(), lhdc::kMaxTextBytes);
  // The text ends at a zero byte as a C string would.
  const auto end = std::find(field->begin(), field->begin() + length, uint8_t{0});
  if (destination) destination->assign(field->begin(), end);
  return 0;
}

// Unlike text, binary data is never cut: a field over `capacity` fails and leaves both outputs
// untouched.
int lhdc_tlv_get_bytes(uint8_t tag, uint8_t* destination, size_t capacity, size_t* length,
                       std::span<const uint8_t> payload) {
  const auto field = findTlv(tag, payload);
  if (!field || field->size() > capacity) return -1;
  if (destination) std::copy(field->begin(), field->end(), destination);
  if (length) *length = field->size();
  return 0;
}

// Must precede the commands of a session, since they take their header number from st.sequence.
// The open frame itself has 0 in the header and carries the new number in its session field.
int lhdc_cmd_open(lhdc::ProtocolState& st, std::string_view protocol) {
  // Runs from 1 to 255 and wraps to 1, so 0 is never given to a session.
  st.sequence = st.sequence == 255 ? 1 : static_cast<uint8_t>(st.sequence + 1);
  std::vector<uint8_t> payload;
  lhdc_tlv_put_int(lhdc::kTagSession, st.sequence, payload);
  lhdc_tlv_put_str(lhdc::kTagProtocol, protocol, payload);
  lhdc_tlv_put_int(lhdc::kTagProtocolOption, 1, payload);
  return appendFrame(st, lhdc::kCmdOpen, 0, payload);
}

int lhdc_cmd_close(lhdc::ProtocolState& st) { return appendFrame(st, lhdc::kCmdClose); }

int lhdc_cmd_start_stream(lhdc::ProtocolState& st, int rate, int bits, int testMode) {
  std::vector<uint8_t> payload;
  lhdc_tlv_put_int(lhdc::kTagSampleRate, rate, payload);
  lhdc_tlv_put_int(lhdc::kTagBits, bits, payload);
  // Test mode 0 is expressed by leaving the field out.
  if (testMode != 0) lhdc_tlv_put_int(lhdc::kTagTestMode, testMode, payload);
  return appendFrame(st, lhdc::kCmdStartStream, payload);
}

int lhdc_cmd_stop_stream(lhdc::ProtocolState& st) { return appendFrame(st, lhdc::kCmdStopStream); }

int lhdc_cmd_audio(lhdc::ProtocolState& st, const uint8_t* bytes, size_t length) {
  return appendFrame(st, lhdc::kCmdAudio, std::span<const uint8_t>(bytes, length));
}

// The two bytes of the frame number follow the header and are not counted in its length: 300 audio
// bytes with number 258 begin with command, sequence, 01 2C, 01 02.
int lhdc_cmd_audio_numbered(lhdc::ProtocolState& st, uint16_t frameNumber, const uint8_t* bytes, size_t length) {
  // Tested first so that a refused frame leaves no header behind in the output.
  if (length > lhdc::kMaxNumberedAudioBytes) return -1;
  const uint8_t header[lhdc::kHeaderBytes + 2] = {lhdc::kCmdAudio,
                                                   st.sequence,
                                                   static_cast<uint8_t>(length >> 8),
                                                   static_cast<uint8_t>(length & 0xFF),
                                                   static_cast<uint8_t>(frameNumber >> 8),
                                                   static_cast<uint8_t>(frameNumber & 0xFF)};
  lhdc_tx_append(st, header, sizeof header);
  return lhdc_tx_append(st, bytes, length);
}

int lhdc_cmd_get_volume(lhdc::ProtocolState& st) { return appendFrame(st, lhdc::kCmdGetVolume); }

int lhdc_cmd_set_volume(lhdc::ProtocolState& st, int volume) {
  std::vector<uint8_t> payload;
  lhdc_tlv_put_int(lhdc::kTagVolume, volume, payload);
  return appendFrame(st, lhdc::kCmdSetVolume, payload);
}

int lhdc_cmd_dldr(lhdc::ProtocolState& st, const uint8_t* bytes, size_t length) {
  return appendFrame(st, lhdc::kCmdDownloader, std::span<const uint8_t>(bytes, length));
}

// Only asks for the file; the contents come back in file frames whose operation is 1, which
// dispatch passes to the file callback.
int lhdc_cmd_read_file(lhdc::ProtocolState& st, std::string_view fileName) {
  std::vector<uint8_t> payload;
  lhdc_tlv_put_int(lhdc::kTagFileOperation, kFileOperationRead, payload);
  lhdc_tlv_put_str(lhdc::kTagFileName, fileName, payload);
  return appendFrame(st, lhdc::kCmdFile, payload);
}

// Shares the file command and is told apart by operation 2, with no file name.
int lhdc_cmd_underrun(lhdc::ProtocolState& st) {
  std::vector<uint8_t> payload;
  lhdc_tlv_put_int(lhdc::kTagFileOperation, kFileOperationUnderrun, payload);
  return appendFrame(st, lhdc::kCmdFile, payload);
}

// The length test allows a null pointer with length 0. `bytes` must not point into txData, because
// the insertion may move that storage.
int lhdc_tx_append(lhdc::ProtocolState& st, const uint8_t* bytes, size_t length) {
  if (length > 0) st.txData.insert(st.txData.end(), bytes, bytes + length);
  return 0;
}

// Discards a half-received frame and also removes the notify callback, which has to be set again
// afterwards. The file and downloader callbacks, the sequence number and the pending output stay.
void lhdc_rx_reset(lhdc::ProtocolState& st) {
  st.rx = lhdc::ProtocolState::Rx::Hunt;
  st.rxCount = 0;
  st.rxExpected = 0;
  st.notify = nullptr;
}

void lhdc_set_notify_callback(lhdc::ProtocolState& st, lhdc::NotifyCallback callback) {
  st.notify = std::move(callback);
}

void lhdc_set_file_callback(lhdc::ProtocolState& st, lhdc::FileCallback callback) { st.file = std::move(callback); }

// All progress is kept in `st`, so a frame may be split at any byte across calls, and one call may
// deliver several frames. Callbacks run inside this call.
void lhdc_rx_parse(lhdc::ProtocolState& st, const uint8_t* bytes, size_t count) {
  using Rx = lhdc::ProtocolState::Rx;
  size_t i = 0;
  while (i < count) {
    switch (st.rx) {
      case Rx::Hunt: {
        // Bytes outside the device command range are skipped one by one, which is how the parser
        // finds a frame start again after noise.
        const uint8_t b = bytes[i++];
        if (b >= kFirstDeviceCommand && b <= kLastDeviceCommand) {
          st.rxCommand = b;
          st.rx = Rx::Sequence;
        }
        break;
      }
      case Rx::Sequence:
        // The sequence number of a received frame is read past without being checked.
        ++i;
        st.rx = Rx::LengthHigh;
        break;
      case Rx::LengthHigh:
        st.rxExpected = size_t{bytes[i++]} << 8;
        st.rx = Rx::LengthLow;
        break;
      case Rx::LengthLow:
        st.rxExpected |= bytes[i++];
        // Handled here because the payload state runs only when another byte is at hand; an empty
        // frame would otherwise be held back until more input came.
        if (st.rxExpected == 0) {
          st.rxPayload[0] = 0;
          // The state is set before the callback runs, so the frame is already closed when outside
          // code takes over.
          st.rx = Rx::Hunt;
          dispatch(st, st.rxCommand, {});
        } else {
          st.rxCount = 0;
          st.rx = Rx::Payload;
        }
        break;
      case Rx::Payload: {
        // Takes no more than this frame still needs. With 300 expected and 100 received, a piece
        // of 250 gives 200 to this frame and leaves 50 for the search for the next one.
        const size_t take = std::min(count - i, st.rxExpected - st.rxCount);
        // A frame longer than the buffer is read through and dropped, keeping the framing.
        if (st.rxCount < lhdc::kPayloadBufferBytes - 1) {
          // Holds one byte back so that the terminating zero written after the payload always has
          // room.
          const size_t keep = std::min(take, lhdc::kPayloadBufferBytes - 1 - st.rxCount);
          std::copy(bytes + i, bytes + i + keep, st.rxPayload.begin() + st.rxCount);
        }
        // Counts everything read, stored or not; counting only the stored bytes would lose the end
        // of an oversized frame.
        st.rxCount += take;
        i += take;
        if (st.rxCount == st.rxExpected) {
          st.rx = Rx::Hunt;
          if (st.rxExpected > lhdc::kPayloadBufferBytes - 1) {
            ++st.droppedFrames;
          } else {
            st.rxPayload[st.rxExpected] = 0;
            dispatch(st, st.rxCommand, std::span<const uint8_t>(st.rxPayload.data(), st.rxExpected));
          }
        }
        break;
      }
    }
  }
}
