// upnp-cli play: plays a queue of files or URLs on a renderer through the network renderer
// player and the local HTTP server, printing one JSON line a second with the renderer's
// transport state and position, and one line per event (track change, error, end). Reads
// commands from standard input, one a line: "pause", "play", "seek SECONDS", "stop".
#pragma once

#include <chrono>
#include <string>
#include <vector>

class UPnPAVTransportManager;

int playCommand(UPnPAVTransportManager& renderers, const std::string& rendererName,
                const std::vector<std::string>& sources, std::chrono::milliseconds limit);
