// Probes for the first bytes of a DSF or DSDIFF stream: whether it looks like the format, and
// where its sound data begins, so a network reader knows how many bytes the header takes.
#pragma once

#include <cstddef>
#include <cstdint>

// Header size while it is not yet known.
constexpr uint64_t kOvDSDHeaderSizeUnknown = ~uint64_t{0};

// The first four bytes are "DSD ".
bool OvIsDSFHeader(const uint8_t* bytes, size_t length);
// False for no bytes or bytes that cannot start a DSF file; true otherwise. headerSize is 92
// once more than 92 bytes are there, else kOvDSDHeaderSizeUnknown.
bool OvProbeDSFHeader(const uint8_t* bytes, size_t length, uint64_t* headerSize);
// More than three bytes starting with "FRM8".
bool OvIsDSDIFFHeader(const uint8_t* bytes, size_t length);
// False for no bytes or bytes that cannot start a DSDIFF file; true otherwise. headerSize is
// the offset of the "DSD " chunk's data once its chunk header lies within the bytes, else
// kOvDSDHeaderSizeUnknown.
bool OvProbeDSDIFFHeader(const uint8_t* bytes, size_t length, uint64_t* headerSize);
