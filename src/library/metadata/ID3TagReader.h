// A small reader of ID3v2.3 and ID3v2.4 tags (id3.org's "ID3 tag version 2.3.0" and
// "ID3 tag version 2.4.0 - Main structure"), plain C: a tag record owns a copy of the tag's
// data and its frames in tag order; the caller frees the tag with ID3TagFree.
//
// ID3v2.2 and older are refused. Unsynchronisation (of the whole tag in 2.3, per frame in
// 2.4) is undone and an extended header is skipped, so the frames are those the tagger wrote;
// compressed or encrypted frames are kept but give no text and no picture. Every read stays
// inside the buffer it was given: a frame that does not fit ends the list.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

struct ID3Frame {
  char id[4];         // e.g. "TIT2"; not zero-terminated
  uint32_t size;      // bytes of data, as the frame header gives it
  uint8_t flags[2];   // status and format flags, as read
  uint8_t* data;      // the frame's content (unsynchronisation undone, flag-data bytes
                      // removed); dataBytes long; null when empty
  uint32_t dataBytes;
  int unusable;       // 1 when compressed or encrypted: no text or picture is read from it
  struct ID3Frame* next;
};

struct ID3Tag {
  uint8_t version;    // major version: 3 or 4
  uint8_t revision;
  uint8_t flags;
  uint32_t tagSize;   // bytes after the 10-byte header (synchsafe in the header)
  uint8_t* data;      // copy of those bytes (tagSize long)
  struct ID3Frame* frames;
};

// Bytes needed to hold a whole tag starting at `bytes` (10 + its size), or 0 when the bytes
// do not begin with an ID3v2 header (at least 10 bytes starting with "ID3").
size_t ID3TagTotalSize(const uint8_t* bytes, size_t length);

// A tag parsed from the bytes, or null when they are not a whole ID3v2.3/2.4 tag (fewer than
// 10 bytes, no "ID3", another major version, or shorter than 10 + tag size) or memory runs out.
struct ID3Tag* ID3TagParse(const uint8_t* bytes, size_t length);
void ID3TagFree(struct ID3Tag* tag);

// The first frame in tag order whose id equals the four bytes of `id`, or null.
const struct ID3Frame* ID3TagFindFrame(const struct ID3Tag* tag, const char* id);

// Text of a text frame ("T..."), USLT lyrics, both as UTF-8 in a new zero-terminated buffer
// the caller frees with free(); null when the frame has no text or is unusable.
char* ID3FrameCopyText(const struct ID3Frame* frame);
char* ID3FrameCopyLyrics(const struct ID3Frame* frame);

// The picture data of an APIC frame (pointing into the frame): 1 when there is a picture.
int ID3FramePicture(const struct ID3Frame* frame, const uint8_t** picture, size_t* pictureBytes);

}  // extern "C"
