// The discovery and the renderer and media-server lists the playback screens read: the
// process's shared ones unless a test or a tool installed its own.
#pragma once

class UPnPAVTransportManager;
class UPnPContentDirectoryManager;
class UPnPDeviceManager;

namespace playbackui {

struct NetworkDevices {
  UPnPDeviceManager* deviceManager = nullptr;
  UPnPAVTransportManager* renderers = nullptr;
  UPnPContentDirectoryManager* servers = nullptr;
};

// The installed lists, else the shared ones (made, and discovery started, on first use).
const NetworkDevices& networkDevices();
// Not owned; nullptr restores the shared lists.
void installNetworkDevices(const NetworkDevices* devices);

// The application's mark that discovery is to be started afresh (switched off and on) at the
// next update: set when the window is minimised while discovery is on, cleared when the
// application switches discovery off and by the update that restarted it.
bool needUPnPMgrInit();
void setNeedUPnPMgrInit(bool need);

}  // namespace playbackui
