// The inputs the render and play commands accept: a URL ("scheme://..."), or a path to a regular
// file (a FIFO, a device or a folder would block or mean nothing to a decoder).
#pragma once

#include <string>
#include <vector>

#include "platform/Url.h"

// The input as a URL; throws std::runtime_error with a one-line reason when it cannot be one.
platform::Url cliInputUrl(const std::string& input);

// Refuses (std::runtime_error, one line) a queue in which an http(s) input that the network
// converters do not read (anything but FLAC, DSF and DSDIFF) follows another: the switch to it
// would open it asynchronously, which only the network converters do. Such an input on its own,
// or first, plays through the byte stream.
void refuseLaterNetworkInputs(const std::vector<platform::Url>& urls);
