// What the network device dialog decides without Qt: its two sections (renderers, then media
// servers), their header heights and separators, whether only the "no device" text shows, and
// what its update button does for the play controller's state.
#pragma once

#include <cstddef>
#include <cstdint>

// The dialog's table: section 0 the renderers, section 1 the media servers.
struct NetworkDeviceSections {
  static constexpr int kCellHeight = 51;
  static constexpr int kHeaderHeight = 22;

  size_t rendererCount = 0;
  size_t serverCount = 0;

  size_t numberOfRows(int section) const;
  // 22 for a section with devices, else 0 (no header).
  int headerHeight(int section) const;
  // Every row shows its separator but the last renderer's while media servers follow.
  bool separateHidden(int section, size_t row) const;
  // No device at all: the table hides and the "no device" text shows.
  bool isTableHidden() const { return rendererCount == 0 && serverCount == 0; }
};

// What the update button reaches.
class NetworkDeviceUpdatePorts {
 public:
  virtual ~NetworkDeviceUpdatePorts() = default;
  virtual bool isPlaying() = 0;
  virtual int64_t playOutputMode() = 0;
  // Clears the chosen renderer (the music stays here).
  virtual void clearRenderer() = 0;
  // Sends the searches again.
  virtual void search() = 0;
  // Switches discovery off or on.
  virtual void setDiscoveryEnabled(bool enabled) = 0;
  // The application's mark that discovery is to be started afresh.
  virtual bool needUPnPMgrInit() = 0;
  virtual void setNeedUPnPMgrInit(bool need) = 0;
};

// The update button: playing on a renderer only searches again (the renderer in use stays
// listed); playing to another output (mode other than 0 and 1) does nothing; not playing with
// a renderer chosen clears that choice first; then discovery restarts when marked for it, else
// the searches go out again.
void networkDeviceUpdate(NetworkDeviceUpdatePorts& ports);
