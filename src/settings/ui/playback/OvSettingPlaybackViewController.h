// The playback settings: the equaliser and surround switches and the maximum output rate to a
// DAC (screens of their own), up-sampling and its integral-multiple variant, DSD sent as DoP
// (with a notice each time it is switched on), the DSD-to-PCM play balance (a dialog), the
// fade effect and resuming after an interruption. Every setting belongs to the play
// controller, which stores it and hands it to the engine; the screen keeps none of its own.
#pragma once

#include "settings/ui/rows/SettingsTableViewController.h"

namespace settingsui {

class OvSettingPlaybackViewController : public SettingsTableViewController {
  Q_OBJECT
 public:
  enum SettingRow : int64_t {
    SettingRowEqualizerSurround = 0,
    SettingRowUpSampling = 1,
    SettingRowIntegralMultiple = 2,
    SettingRowDSDOverPCM = 3,
    SettingRowPCMPlayBalance = 4,
    SettingRowFadeEffect = 5,
    SettingRowResumeMusicCall = 6,
    SettingRowMaxOutputDAC = 7,
  };

  explicit OvSettingPlaybackViewController(QWidget* parent = nullptr);

  // Sections shown as an explanation instead of a title, and whether their line shows.
  static bool isDescriptionSection(int section);
  static bool showsDescriptionLine(int section);
  // The play balance's text for a stored DSDQualityMode.
  static QString playBalanceText(uint32_t mode);

 protected:
  double heightForHeaderInSection(int section) const override;
  bool switchOnOfSettingRow(int64_t settingRow) const override;
  bool switchEnabledOfSettingRow(int64_t settingRow) const override;
  bool applySwitchOfSettingRow(int64_t settingRow, bool on) override;
  void updateSettingCell(QVariantMap& cell, int64_t settingRow) const override;
  void didSelectSettingRow(int64_t settingRow, ui::IndexPath path) override;
  void viewDidLoad() override;
};

}  // namespace settingsui
