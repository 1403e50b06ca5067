#include "library/metadata/ID3TagReader.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "library/metadata/TagText.h"
#include "library/metadata/TagBytes.h"

namespace {

using tagbytes::be32;
using tagbytes::synchsafe;

constexpr size_t kHeaderBytes = 10;
constexpr size_t kFrameHeaderBytes = 10;

// Header flags.
constexpr uint8_t kTagUnsynchronised = 0x80;
constexpr uint8_t kTagExtendedHeader = 0x40;
// Frame format flags, version 3.
constexpr uint8_t kV3Compressed = 0x80;
constexpr uint8_t kV3Encrypted = 0x40;
constexpr uint8_t kV3Grouped = 0x20;
// Frame format flags, version 4.
constexpr uint8_t kV4Grouped = 0x40;
constexpr uint8_t kV4Compressed = 0x08;
constexpr uint8_t kV4Encrypted = 0x04;
constexpr uint8_t kV4Unsynchronised = 0x02;
constexpr uint8_t kV4DataLength = 0x01;

// Text encodings.
constexpr uint8_t kLatin1 = 0;
constexpr uint8_t kUTF16 = 1;
constexpr uint8_t kUTF16BE = 2;
constexpr uint8_t kUTF8 = 3;


// Undoes unsynchronisation: every 0xFF 0x00 becomes 0xFF.
std::vector<uint8_t> resynchronised(const uint8_t* data, size_t bytes) {
  std::vector<uint8_t> out;
  out.reserve(bytes);
  for (size_t i = 0; i < bytes; ++i) {
    out.push_back(data[i]);
    if (data[i] == 0xFF && i + 1 < bytes && data[i + 1] == 0x00) ++i;
  }
  return out;
}

void freeFrames(ID3Frame* frame) {
  while (frame) {
    ID3Frame* next = frame->next;
    std::free(frame->data);
    std::free(frame);
    frame = next;
  }
}

// The content of a frame: unsynchronisation undone and the bytes that its format flags put
// before the data removed. False when memory runs out. Taken as stored, an unsynchronised frame
// would keep its stuffed zero bytes and a grouped or length-prefixed one would show its prefix as
// the first characters of its text; compressed and encrypted frames cannot be read at all.
bool setFrameContent(ID3Frame* frame, uint8_t version, bool tagUnsynchronised, const uint8_t* data, size_t bytes) {
  std::vector<uint8_t> owned;
  const uint8_t format = frame->flags[1];
  size_t skip = 0;
  if (version == 3) {
    if (format & (kV3Compressed | kV3Encrypted)) frame->unusable = 1;
    if (format & kV3Grouped) skip = 1;
  } else {
    if (format & (kV4Compressed | kV4Encrypted)) frame->unusable = 1;
    if ((format & kV4Unsynchronised) || tagUnsynchronised) {
      owned = resynchronised(data, bytes);
      data = owned.data();
      bytes = owned.size();
    }
    if (format & kV4Grouped) skip += 1;
    if (format & kV4DataLength) skip += 4;
  }
  if (frame->unusable) return true;
  if (skip >= bytes) return true;  // nothing left: no data
  frame->dataBytes = static_cast<uint32_t>(bytes - skip);
  frame->data = static_cast<uint8_t*>(std::malloc(frame->dataBytes));
  if (!frame->data) return false;
  std::memcpy(frame->data, data + skip, frame->dataBytes);
  return true;
}

// The frames of a tag body (after the header), in order; false when memory runs out.
bool readFrames(ID3Tag* tag, const uint8_t* body, size_t bodyBytes) {
  size_t pos = 0;
  // Read as a frame, an extended header ends the frame list (or misaligns it): every text of
  // the tag would be lost.
  if (tag->flags & kTagExtendedHeader) {
    if (bodyBytes < 4) return true;
    // Version 3 counts the bytes after the size field, version 4 the whole extended header.
    const uint64_t extended = tag->version == 3 ? uint64_t(be32(body)) + 4 : synchsafe(body);
    if (extended > bodyBytes) return true;
    pos = static_cast<size_t>(extended);
  }
  const bool unsynchronised = tag->version == 4 && (tag->flags & kTagUnsynchronised);
  ID3Frame** link = &tag->frames;
  while (bodyBytes - pos >= kFrameHeaderBytes) {
    const uint8_t* header = body + pos;
    if (header[0] == 0 && header[1] == 0 && header[2] == 0 && header[3] == 0) break;  // padding
    const uint32_t size = tag->version == 4 ? synchsafe(header + 4) : be32(header + 4);
    if (size > bodyBytes - pos - kFrameHeaderBytes) break;
    auto* frame = static_cast<ID3Frame*>(std::calloc(1, sizeof(ID3Frame)));
    if (!frame) return false;
    *link = frame;
    link = &frame->next;
    std::memcpy(frame->id, header, 4);
    frame->size = size;
    frame->flags[0] = header[8];
    frame->flags[1] = header[9];
    if (!setFrameContent(frame, tag->version, unsynchronised, header + kFrameHeaderBytes, size)) return false;
    pos += kFrameHeaderBytes + size;
  }
  return true;
}

char* copyOut(const std::string& text) {
  auto* out = static_cast<char*>(std::malloc(text.size() + 1));
  if (!out) return nullptr;
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
  return out;
}

bool isWide(uint8_t encoding) { return encoding == kUTF16 || encoding == kUTF16BE; }

// Text in the encoding, up to its first zero character, as valid UTF-8; false for an unknown
// encoding.
bool decodeText(uint8_t encoding, const uint8_t* p, size_t bytes, std::string& out) {
  switch (encoding) {
    case kLatin1:
    case kUTF8: {
      const void* zero = std::memchr(p, 0, bytes);
      const size_t n = zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - p) : bytes;
      const std::string_view raw(reinterpret_cast<const char*>(p), n);
      // Latin-1 bytes above 127 passed on as they are would not be UTF-8: "Café" would be
      // stored garbled, so they are converted.
      out = encoding == kLatin1 ? TagText::latin1OrUTF8(raw) : TagText::repairedUTF8(raw);
      return true;
    }
    case kUTF16: {
      bool big = true;  // without a byte-order mark UTF-16 is big-endian
      if (bytes >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
        big = false;
        p += 2, bytes -= 2;
      } else if (bytes >= 2 && p[0] == 0xFE && p[1] == 0xFF) {
        p += 2, bytes -= 2;
      }
      out = TagText::utf16ToUTF8(p, bytes, big);
      return true;
    }
    case kUTF16BE:
      out = TagText::utf16ToUTF8(p, bytes, true);
      return true;
    default:
      return false;
  }
}

// Offset just past the terminator of a text that starts at `pos`: one zero byte, or for the
// UTF-16 encodings a zero 16-bit unit scanned two bytes at a time. 0 when there is none.
size_t pastTerminator(uint8_t encoding, const uint8_t* data, size_t bytes, size_t pos) {
  if (isWide(encoding)) {
    for (size_t i = pos; i + 1 < bytes; i += 2) {
      if (data[i] == 0 && data[i + 1] == 0) return i + 2;
    }
    return 0;
  }
  if (pos >= bytes) return 0;
  const void* zero = std::memchr(data + pos, 0, bytes - pos);
  return zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - data) + 1 : 0;
}

bool usable(const ID3Frame* frame) { return frame && !frame->unusable && frame->data && frame->dataBytes > 0; }

}  // namespace

extern "C" {

size_t ID3TagTotalSize(const uint8_t* bytes, size_t length) {
  if (!bytes || length < kHeaderBytes || std::memcmp(bytes, "ID3", 3) != 0) return 0;
  return kHeaderBytes + synchsafe(bytes + 6);
}

ID3Tag* ID3TagParse(const uint8_t* bytes, size_t length) {
  if (!bytes || length < kHeaderBytes || std::memcmp(bytes, "ID3", 3) != 0) return nullptr;
  const uint8_t version = bytes[3];
  if (version != 3 && version != 4) return nullptr;
  const uint32_t tagSize = synchsafe(bytes + 6);
  if (length - kHeaderBytes < tagSize) return nullptr;

  auto* tag = static_cast<ID3Tag*>(std::calloc(1, sizeof(ID3Tag)));
  if (!tag) return nullptr;
  tag->version = version;
  tag->revision = bytes[4];
  tag->flags = bytes[5];
  tag->tagSize = tagSize;
  if (tagSize > 0) {
    tag->data = static_cast<uint8_t*>(std::malloc(tagSize));
    if (!tag->data) {
      ID3TagFree(tag);
      return nullptr;
    }
    std::memcpy(tag->data, bytes + kHeaderBytes, tagSize);
  }
  bool ok;
  try {
    if (version == 3 && (tag->flags & kTagUnsynchronised)) {
      // Version 3 unsynchronises the whole tag after its header; frame sizes count the
      // bytes as they were before.
      const std::vector<uint8_t> body = resynchronised(tag->data, tagSize);
      ok = readFrames(tag, body.data(), body.size());
    } else {
      ok = readFrames(tag, tag->data, tagSize);
    }
  } catch (...) {  // memory ran out
    ok = false;
  }
  if (!ok) {
    ID3TagFree(tag);
    return nullptr;
  }
  return tag;
}

void ID3TagFree(ID3Tag* tag) {
  if (!tag) return;
  freeFrames(tag->frames);
  std::free(tag->data);
  std::free(tag);
}

const ID3Frame* ID3TagFindFrame(const ID3Tag* tag, const char* id) {
  if (!tag || !id) return nullptr;
  for (const ID3Frame* frame = tag->frames; frame; frame = frame->next) {
    if (std::memcmp(frame->id, id, 4) == 0) return frame;
  }
  return nullptr;
}

char* ID3FrameCopyText(const ID3Frame* frame) {
  if (!usable(frame)) return nullptr;
  try {
    std::string text;
    if (!decodeText(frame->data[0], frame->data + 1, frame->dataBytes - 1, text)) return nullptr;
    return copyOut(text);
  } catch (...) {
    return nullptr;
  }
}

char* ID3FrameCopyLyrics(const ID3Frame* frame) {
  // Encoding, three bytes of language, a content descriptor, the text.
  if (!usable(frame) || frame->dataBytes < 4) return nullptr;
  const uint8_t encoding = frame->data[0];
  if (encoding > kUTF8) return nullptr;
  const size_t textStart = pastTerminator(encoding, frame->data, frame->dataBytes, 4);
  if (textStart == 0) return nullptr;
  try {
    std::string text;
    if (!decodeText(encoding, frame->data + textStart, frame->dataBytes - textStart, text)) return nullptr;
    return copyOut(text);
  } catch (...) {
    return nullptr;
  }
}

int ID3FramePicture(const ID3Frame* frame, const uint8_t** picture, size_t* pictureBytes) {
  // Encoding, MIME type, picture type, description, picture data.
  if (!usable(frame) || !picture || !pictureBytes) return 0;
  const uint8_t encoding = frame->data[0];
  const size_t mimeEnd = pastTerminator(kLatin1, frame->data, frame->dataBytes, 1);
  if (mimeEnd == 0) return 0;
  const size_t descriptionStart = mimeEnd + 1;  // after the picture type
  const size_t pictureStart = pastTerminator(encoding, frame->data, frame->dataBytes, descriptionStart);
  if (pictureStart == 0 || pictureStart >= frame->dataBytes) return 0;
  *picture = frame->data + pictureStart;
  *pictureBytes = frame->dataBytes - pictureStart;
  return 1;
}

}  // extern "C"
