// The engine's factory for local sources: picks the converter class by the URL's path extension
// (compared without case) and opens it; a failed open deletes the converter and yields none.
// "flac" → FLAC file converter; "dsf" and "dff" → the DSD converter; any other extension → the
// system-decoded file converter. A URL without an extension yields none. So does the phone's
// device-library scheme ("ipod-library"): the desktop's counterpart of that library is the Music
// folder, whose songs are plain files played by the converters above, so no item carries such a
// URL and there is no system asset reader behind one.
#pragma once

#include <memory>

#include "engine/convert/IOvAudioConverter.h"
#include "platform/Url.h"

namespace OvLocalConverterFactory {

std::unique_ptr<IOvAudioConverter> create(const platform::Url& url);

}  // namespace OvLocalConverterFactory
