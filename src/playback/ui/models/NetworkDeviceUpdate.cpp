/*
 * Works out the table layout from the two counts alone, and turns the play controller's state into
 * calls on the ports, keeping no state of its own between presses.
 */
#include "playback/ui/models/NetworkDeviceUpdate.h"

size_t NetworkDeviceSections::numberOfRows(int section) const {
  if (section == 0) return rendererCount;
  if (section == 1) return serverCount;
  return 0;
}

int NetworkDeviceSections::headerHeight(int section) const { return numberOfRows(section) > 0 ? kHeaderHeight : 0; }

bool NetworkDeviceSections::separateHidden(int section, size_t row) const {
  // Adding to row instead of subtracting from rendererCount avoids unsigned wrap-around when there
  // are no renderers.
  return section == 0 && row + 1 == rendererCount && serverCount > 0;
}

void networkDeviceUpdate(NetworkDeviceUpdatePorts& ports) {
  const bool playing = ports.isPlaying();
  const int64_t mode = ports.playOutputMode();
  if (playing && mode == 1) {
    ports.search();
    return;
  }
  if (playing && mode != 0) return;
  if (!playing && mode == 1) ports.clearRenderer();
  if (ports.needUPnPMgrInit()) {
    ports.setDiscoveryEnabled(false);
    ports.setDiscoveryEnabled(true);
    // With the mark cleared, the next press searches instead of restarting.
    ports.setNeedUPnPMgrInit(false);
  } else {
    ports.search();
  }
}
