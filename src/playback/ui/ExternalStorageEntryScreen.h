// The external-storage tab's stand-in until its own screen is built: the shell's placeholder
// with one button that opens the media servers of the local network.
#pragma once

#include "shell/content/PlaceholderContentScreen.h"

class QPushButton;

namespace playbackui {

class ExternalStorageEntryScreen : public shell::PlaceholderContentScreen {
  Q_OBJECT
 public:
  explicit ExternalStorageEntryScreen(QWidget* parent = nullptr);

  QPushButton* oNASDeviceListBtn() const { return nasButton_; }
  // Pushes the media-server list on this tab's stack.
  void openNASDeviceList();

 private:
  QPushButton* nasButton_;
};

}  // namespace playbackui
