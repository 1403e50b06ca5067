// The row of small indicators in the middle of a list container's navigation bar: for
// browsing, the state of the sound output (network renderer, wireless route, headphones);
// for settings and store screens, the icon of the setting or service. The shown indicators
// are spread evenly across the width.
#pragma once

#include <QWidget>
#include <array>
#include <vector>

#include "platform/NotificationCenter.h"
#include "shell/ShellServices.h"
#include "shell/vocabulary/ShellTypes.h"

class QAbstractButton;
class QLabel;
class QToolButton;

namespace shell {

class NaviTitleView : public QWidget {
  Q_OBJECT
 public:
  // The indicators in layout order.
  enum Indicator {
    Volume = 0,  // the route button
    Setting,
    Earphone,
    MoraSetting,
    EOrvaloSetting,
    OtotoySetting,
    SpotifySetting,
    AppleMusicSetting,
    DLNA,        // the renderer button
    IndicatorCount,
  };
  static constexpr double kIconWidth = 36;

  // Which indicators show and with which image, for a mode and an output state.
  struct Display {
    std::array<bool, IndicatorCount> shown{};
    QString dlnaImage;      // "btn_h_speaker_on" / "_off"
    QString volumeImage;    // "btn_h_read_on" / "_off"
    QString earphoneImage;  // "btn_h_headphone_on" / "_off"
    int shownCount() const;
  };
  static Display displayFor(int64_t mode, const OutputIndicatorState& state);

  // The leading offset of each indicator: the shown ones centred in equal slots of the width,
  // the hidden ones 0. `widths` are the indicators' own widths (the store and service icons'
  // decide the icon width when shown). With nothing shown every offset is 0.
  static std::array<double, IndicatorCount> leadings(double width, const std::array<bool, IndicatorCount>& shown,
                                                      const std::array<double, IndicatorCount>& widths);

  explicit NaviTitleView(QWidget* parent = nullptr);

  int64_t mode() const { return mode_; }
  void setMode(int64_t mode);
  // Recomputes which indicators show and where.
  void update();
  const Display& display() const { return display_; }
  // Made on first use.
  QWidget* indicator(Indicator which);
  void setVolumeViewImage(const QString& image);

  // Action of the renderer button.
  void selectDLNADevice();

  QSize sizeHint() const override { return {200, 36}; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void layoutIndicators();
  QWidget* makeIndicator(int index);

  int64_t mode_ = NaviTitleModeOutput;
  Display display_;
  std::array<QWidget*, IndicatorCount> indicators_{};
  QWidget* sourceView_;
  std::vector<platform::ObserverToken> observers_;
};

}  // namespace shell
