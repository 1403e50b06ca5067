// The inputs the render and play commands accept: a URL ("scheme://..."), or a path to a regular
// file (a FIFO, a device or a folder would block or mean nothing to a decoder).
#pragma once

#include <string>

#include "platform/Url.h"

// The input as a URL; throws std::runtime_error with a one-line reason when it cannot be one.
platform::Url cliInputUrl(const std::string& input);
