// The audio engine reads "wireless" files over HTTP, straight from the device: this registers
// the Wi-Fi storage with the engine's byte-stream registry, which asks it for each file's http
// address (convertHttpURL) and opens that with its HTTP range stream.
#pragma once

#include <memory>

class OvWirelessStorageFileManager;

// Registers the back-end for "wireless" URLs; null removes it. The registry holds it weakly:
// once the back-end is gone, its files have no http address and do not open.
void OvRegisterWirelessStorageByteStreams(const std::shared_ptr<OvWirelessStorageFileManager>& files);
