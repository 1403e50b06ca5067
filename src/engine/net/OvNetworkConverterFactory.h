// The network converter for an http or https URL, chosen by the path's extension (without
// case): "flac" → OvFlacNetworkAudioConverter, "dsf" or "dff" → OvDSDNetworkAudioConverter.
// Other extensions and other schemes have none here. The converter is returned unopened.
#pragma once

#include <memory>

#include "engine/net/OvNetworkAudioConverter.h"

namespace OvNetworkConverterFactory {

bool handles(const platform::Url& url);
std::unique_ptr<OvNetworkAudioConverter> create(const platform::Url& url);

}  // namespace OvNetworkConverterFactory
