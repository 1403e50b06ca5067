// The equaliser container's two editor tabs. Each shows the preset it edits, sends every change
// to the player at once and stores nothing until saved as a user preset; undo goes back to the
// preset as stored, flat to 0 dB.
//  - OvEqualizerGraphicViewController: ten or fifteen band sliders under the curve, the gain
//    and balance knobs, save, undo, flat and the 10/15 switch.
//  - OvEqualizerSplineViewController: a curve of up to fifteen points drawn by hand, with the
//    dragged point's frequency and gain.
#pragma once

#include <QPointer>
#include <memory>
#include <vector>

#include "settings/models/GraphicEqualizerEditor.h"
#include "settings/models/SplineEqualizerEditor.h"
#include "ui/kit/Screen.h"

class QLabel;
class QPushButton;
class QScrollArea;

namespace settingsui {

class EqualizerGraphView;
class GainSliderView;
class KxRotaryKnob;
class SplineEditView;

// The base of the editor tabs: the container finds a tab by its tag (0 presets, 1 graphic,
// 2 spline) and is its delegate.
class EqualizerViewControllerBase : public ui::Screen {
  Q_OBJECT
 public:
  using ui::Screen::Screen;
  int64_t tag() const { return tag_; }
  void setTag(int64_t tag) { tag_ = tag; }
  QObject* delegate() const { return delegate_; }
  void setDelegate(QObject* delegate) { delegate_ = delegate; }
  virtual void startEdittingAtUserSettingEqualizerWithID(EqualizerIndexPath indexPath) = 0;

 private:
  int64_t tag_ = 0;
  QPointer<QObject> delegate_;
};

class OvEqualizerGraphicViewController : public EqualizerViewControllerBase {
  Q_OBJECT
 public:
  OvEqualizerGraphicViewController(EqualizerManager& store, EqualizerPlayerPort& player, QWidget* parent = nullptr);
  ~OvEqualizerGraphicViewController() override;

  void startEdittingAtUserSettingEqualizerWithID(EqualizerIndexPath indexPath) override;
  GraphicEqualizerEditor& editor() { return editor_; }
  const std::vector<GainSliderView*>& gainSliders() const { return gainSliders_; }
  KxRotaryKnob* oGainSlider() const { return gainKnob_; }
  KxRotaryKnob* oBalanceSlider() const { return balanceKnob_; }
  EqualizerGraphView* oGraphView() const { return graph_; }

  // Actions.
  void save();
  void undo();
  void flat();
  void band();

 protected:
  void willAppear(bool animated) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void setupBandTypeUI();
  void updateUIFromEditor();
  void updateLabels();
  void updateGraph();
  void updateScrollBar();
  void fitBandRow();

  EqualizerEditSession session_;
  GraphicEqualizerEditor editor_;
  QLabel* titleLbl_;
  EqualizerGraphView* graph_;
  QScrollArea* scroll_;
  std::vector<GainSliderView*> allSliders_;
  std::vector<GainSliderView*> gainSliders_;
  KxRotaryKnob* gainKnob_;
  KxRotaryKnob* balanceKnob_;
  QLabel* gainLbl_;
  QLabel* balanceLbl_;
  QPushButton* undoBtn_;
  QPushButton* bandBtn_;
  double touchDownX_ = 0;
  double startOffsetX_ = 0;
};

class OvEqualizerSplineViewController : public EqualizerViewControllerBase {
  Q_OBJECT
 public:
  OvEqualizerSplineViewController(EqualizerManager& store, EqualizerPlayerPort& player, QWidget* parent = nullptr);

  void startEdittingAtUserSettingEqualizerWithID(EqualizerIndexPath indexPath) override;
  SplineEqualizerEditor& editor() { return editor_; }
  SplineEditView* splineView() const { return spline_; }
  QLabel* oEdittingFreqLbl() const { return freqLbl_; }
  QLabel* oEdittingGainLbl() const { return gainLbl_; }

  void save();
  void undo();
  void flat();

 private:
  void updateLabels();

  EqualizerEditSession session_;
  SplineEqualizerEditor editor_;
  QLabel* titleLbl_;
  SplineEditView* spline_;
  QLabel* freqLbl_;
  QLabel* gainLbl_;
};

}  // namespace settingsui
