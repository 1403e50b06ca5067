// The play controller behind the equaliser editors' port.
#pragma once

#include "playback/control/MusicPlayManager.h"
#include "settings/models/EqualizerEditing.h"

// Passes every equaliser read and write straight to the play controller and keeps no copy, so the
// editors work on the controller's own state.
class MusicPlayManagerEqualizerPort final : public EqualizerPlayerPort {
 public:
  explicit MusicPlayManagerEqualizerPort(MusicPlayManager& manager) : manager_(manager) {}
  std::shared_ptr<OvEqualizerSettings> curEqualizerSettings() const override { return manager_.curEqualizerSettings(); }
  void setCurEqualizerSettings(std::shared_ptr<OvEqualizerSettings> settings) override {
    manager_.setCurEqualizerSettings(std::move(settings));
  }
  EqualizerIndexPath equalizerType() const override {
    // The controller speaks of a pair, the editors of an EqualizerIndexPath; section comes first
    // in both directions.
    const auto [section, row] = manager_.equalizerType();
    return {section, row};
  }
  void setEqualizerType(EqualizerIndexPath indexPath) override {
    manager_.setEqualizerType({indexPath.section, indexPath.row});
  }
  bool equalizerOn() const override { return manager_.equalizerOn(); }
  void setEqualizerOn(bool on) override { manager_.setEqualizerOn(on); }

 private:
  // Held by reference, so the controller must outlive the port.
  MusicPlayManager& manager_;
};
