// The engine's factory for local sources: picks the converter class by the URL's path extension
// (compared without case) and opens it; a failed open deletes the converter and yields none.
// "flac" → FLAC file converter; "dsf" and "dff" → the DSD converter; any other extension → the
// system-decoded file converter. Device-library items ("ipod-library") have no converter on this
// platform yet and yield none, as does a URL without an extension.
#pragma once

#include <memory>

#include "engine/convert/IOvAudioConverter.h"
#include "platform/Url.h"

namespace OvLocalConverterFactory {

std::unique_ptr<IOvAudioConverter> create(const platform::Url& url);

}  // namespace OvLocalConverterFactory
