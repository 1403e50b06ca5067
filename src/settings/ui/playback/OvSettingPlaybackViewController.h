// The playback settings: the equaliser and surround switches and the maximum output rate to a
// DAC (screens of their own), up-sampling and its integral-multiple variant, DSD sent as DoP
// (with a notice each time it is switched on), the DSD-to-PCM play balance (a dialog), the
// fade effect and resuming after an interruption. Every setting belongs to the play
// controller, which stores it and hands it to the engine; the screen keeps none of its own.
//
// Last, the output chooser (this desktop's route picker): the sound server's shared device and
// every hardware output (bit-perfect), each with the rates it takes, the current one checked;
// choosing one makes it the audio session's stored choice. When the chosen device did not play
// and the shared device plays instead, the section says so under its rows.
#pragma once

#include <vector>

#include "platform/AudioSession.h"
#include "platform/NotificationCenter.h"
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
    // One row per output, in the session's order, from here on.
    SettingRowOutputFirst = 100,
  };

  // One row of the output chooser.
  struct OutputChoice {
    platform::AudioPort port;
    QString name;
    QString rates;  // "44.1–192kHz", or why none are known ("In Use")
    bool current = false;
  };

  explicit OvSettingPlaybackViewController(QWidget* parent = nullptr);
  ~OvSettingPlaybackViewController() override;

  // The session the chooser lists and sets (the shared one by default; screenshots and tests
  // give their own). Must outlive the screen.
  void setAudioSession(platform::AudioSession* session);
  const std::vector<OutputChoice>& outputChoices() const { return outputs_; }
  // Reads the outputs, their rates and the current one again and rebuilds the table.
  void reloadOutputs();
  // The rates a probe found, as the chooser shows them.
  static QString ratesText(const platform::AudioRateProbe& probe);
  // What the user is told when `fallback` (an OvAlsaDeviceOutput error) happened, naming the
  // output from `outputs` whose PCM did not play.
  static QString fallbackMessage(const platform::Error& fallback, const std::vector<platform::AudioPort>& outputs);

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

 private:
  SettingsTable makeTable() const;

  platform::AudioSession* session_ = nullptr;
  std::vector<OutputChoice> outputs_;
  QString fallbackNote_;
  std::vector<platform::ObserverToken> outputObservers_;
};

}  // namespace settingsui
