/*
 * Holds the process-wide choice between an installed set of device lists and the shared managers,
 * plus the restart mark.
 */
#include "playback/ui/NetworkDevices.h"

#include "playback/upnp/UPnPAVTransportManager.h"
#include "playback/upnp/UPnPContentDirectoryManager.h"
#include "playback/upnp/UPnPDeviceManager.h"

namespace playbackui {

namespace {
const NetworkDevices* installed = nullptr;
bool needInit = false;
}

bool needUPnPMgrInit() { return needInit; }
void setNeedUPnPMgrInit(bool need) { needInit = need; }

const NetworkDevices& networkDevices() {
  if (installed) return *installed;
  // Built on the first call that finds nothing installed, so installing before that keeps this
  // function from touching the shared managers.
  static const NetworkDevices shared{&UPnPDeviceManager::sharedManager(), &UPnPAVTransportManager::sharedManager(),
                                     &UPnPContentDirectoryManager::sharedManager()};
  return shared;
}

void installNetworkDevices(const NetworkDevices* devices) { installed = devices; }

}  // namespace playbackui
