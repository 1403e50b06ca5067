// Registers the streaming screens with the list containers' screen factory.
#pragma once

namespace streamingui {

void registerStreamingScreens();

}  // namespace streamingui
