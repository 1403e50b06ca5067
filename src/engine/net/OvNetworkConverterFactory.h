// The network converter for an http or https URL, chosen by the path's extension (without
// case): "flac" → OvFlacNetworkAudioConverter, "dsf" or "dff" → OvDSDNetworkAudioConverter,
// any other (MP3, AAC, M4A, WAV, AIFF, CAF, none) → OvStreamNetworkAudioConverter. Other
// schemes have none here. The converter is returned unopened.
#pragma once

#include <memory>

#include "engine/net/OvNetworkAudioConverter.h"

namespace OvNetworkConverterFactory {

bool handles(const platform::Url& url);
std::unique_ptr<OvNetworkAudioConverter> create(const platform::Url& url);

}  // namespace OvNetworkConverterFactory
