// The row (or column) of library-source buttons at the top (or side) of the library screens.
// The choice is stored per bottom tab, and every selector of the same tab follows it. The
// device music library (0) and the imported files (1) are offered, and the media servers (2)
// while the network has one and no songs are being chosen: that button opens the media-server
// list over the tab, which keeps its own source.
#pragma once

#include <QWidget>
#include <array>
#include <vector>

#include "platform/NotificationCenter.h"

class QPushButton;

namespace shell {

class DeviceTabView;

class DeviceTabViewDelegate {
 public:
  virtual ~DeviceTabViewDelegate() = default;
  virtual void deviceTabViewDidSelectDeviceType(DeviceTabView& view, int64_t deviceType) {}
};

class DeviceTabView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kSourceCount = 7;

  // The offsets of the visible buttons from the leading edge, in order: with two buttons a
  // quarter of the free space at each end and half between them, otherwise equal gaps; each
  // rounded half away from zero in single precision.
  static std::vector<int> offsets(double length, const std::vector<double>& sizes);
  // The label of a source's button.
  static QString buttonTitle(int64_t deviceType);

  explicit DeviceTabView(bool horizontal = true, QWidget* parent = nullptr);
  ~DeviceTabView() override;

  int64_t selectedDeviceType() const { return selectedDeviceType_; }
  // Shows a source as selected without telling anybody.
  void setSelectedDeviceType(int64_t deviceType);
  int64_t vcMode() const { return vcMode_; }
  // Stores the mode and binds the view to the current bottom tab.
  void setVcMode(int64_t mode);
  int64_t tabType() const { return tabType_; }
  void setTabType(int64_t tabType) { tabType_ = tabType; }
  bool isHorizontal() const { return horizontal_; }
  void setDelegate(DeviceTabViewDelegate* delegate) { delegate_ = delegate; }

  // Made on first use: hidden while its source is not offered.
  QPushButton* button(int64_t deviceType);
  // Action of a source button.
  void didSelectDevice(int64_t deviceType);
  void updateTopTabView();
  // Whether the network button shows.
  bool offersMediaServers() const;

  QSize sizeHint() const override;
  // The side column's width: its pills are as wide as the longest source name needs.
  int columnWidth() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void updateVisibleButtons();
  void makeButton(int index);
  // The button's state for the selected source: enabled, its image.
  void applySelection(int index);
  // The side column's pills' width.
  int pillWidth() const;
  void updateLayout();

  // The row's buttons at their names' widths, or sharing a row too narrow for them.
  void fitRow(const std::vector<QPushButton*>& visible);
  bool horizontal_;
  std::array<QPushButton*, kSourceCount> btns_{};
  // Whether each source is offered, as last worked out.
  std::array<bool, kSourceCount> shown_{};
  mutable int pillWidth_ = 0;
  int64_t selectedDeviceType_ = 0;
  int64_t vcMode_ = 0;
  int64_t tabType_ = 0;
  DeviceTabViewDelegate* delegate_ = nullptr;
  std::vector<platform::ObserverToken> observers_;
};

}  // namespace shell
