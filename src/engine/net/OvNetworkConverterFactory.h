// The network converter for an http or https URL, chosen by the path's extension (without
// case): "flac" → OvFlacNetworkAudioConverter, "dsf" or "dff" → OvDSDNetworkAudioConverter,
// the system decoders' formats (MP3, AAC, M4A, WAV, AIFF, CAF and the like) →
// OvStreamNetworkAudioConverter. Where the extension says nothing (none, or one a media server
// made up, such as ".dsd" for a DSF file), the file's first bytes decide: "DSD " (DSF) or
// "FRM8" (DSDIFF) → DSD, "fLaC" → FLAC, anything else, or no answer → the system decoders.
// Other schemes have none here. The converter is returned unopened. Asking for the first bytes
// waits for the server (as long as a download waits before it counts as stalled), so the engine
// calls the factory for such an address off the thread that starts the play.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "engine/net/OvNetworkAudioConverter.h"

namespace OvNetworkConverterFactory {

enum class Kind { Stream, Flac, DSD };

bool handles(const platform::Url& url);
std::unique_ptr<OvNetworkAudioConverter> create(const platform::Url& url);
// True when create() asks the server for the file's first bytes (and may wait for them).
bool asksFirstBytes(const platform::Url& url);

// The kind the URL's extension names; none when it says nothing.
std::optional<Kind> kindOfExtension(const platform::Url& url);
// The kind a file's first bytes name (Stream for any others, or fewer than four).
Kind kindOfFirstBytes(const uint8_t* bytes, size_t size);

}  // namespace OvNetworkConverterFactory
