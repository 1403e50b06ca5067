// The audio engine reads "wireless" files over HTTP, straight from the device: this registers
// the Wi-Fi storage with the engine's byte-stream registry, which asks it for each file's http
// address (convertHttpURL) and opens that with its HTTP range stream.
#pragma once

#include <memory>

class OvWirelessStorageFileManager;

// Registers the back-end for "wireless" URLs; null removes it. The shared back-end
// (OvWirelessStorageFileManager::defaultManager) registers itself when it is made.
void OvRegisterWirelessStorageByteStreams(std::shared_ptr<OvWirelessStorageFileManager> files);
