// The equaliser as a user meets it: a band slider dragged by the mouse, the curve saved as
// "My Curve" through the save dialog, then a second start (a new preset store and controller
// over the same home): the preset is listed and selected, and its band holds the dragged value.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QVariantMap>

#include "platform/Paths.h"
#include "playback/control/ControllerTestSupport.h"
#include "settings/models/EqualizerEditorsTestSupport.h"
#include "settings/ui/equalizer/EqualizerDialogs.h"
#include "settings/ui/equalizer/EqualizerEditorScreens.h"
#include "settings/ui/equalizer/EqualizerTabViewController.h"
#include "settings/ui/equalizer/EqualizerViews.h"
#include "settings/ui/ports/MusicPlayManagerEqualizerPort.h"
#include "shell/FormFactor.h"
#include "ui/kit/Settle.h"

using namespace settingsui;

namespace {

void mouse(QWidget* w, QEvent::Type type, QPoint at) {
  QMouseEvent event(type, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::LeftButton,
                    type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &event);
}

// Drags a vertical slider's handle up by `pixels`, in steps, as a mouse would.
void dragHandleUp(QSlider* slider, int pixels) {
  QStyleOptionSlider option;
  option.initFrom(slider);
  option.orientation = slider->orientation();
  option.minimum = slider->minimum();
  option.maximum = slider->maximum();
  option.sliderPosition = slider->sliderPosition();
  option.sliderValue = slider->value();
  const QRect handle =
      slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
  QPoint at = handle.center();
  mouse(slider, QEvent::MouseButtonPress, at);
  for (int i = 0; i < pixels; i += 5) {
    at.ry() -= 5;
    mouse(slider, QEvent::MouseMove, at);
  }
  mouse(slider, QEvent::MouseButtonRelease, at);
}

}  // namespace

TEST(EqualizerFlow, ADraggedBandSavedAsAPresetIsListedAndSelectedAfterARestart) {
  const auto presets = eqtest::writeFixedPresets();
  const auto documents = platform::Paths::documents();
  QWidget window;
  window.resize(375, 667);
  DialogBaseView::setHostWindow(&window);
  float dragged = 0;
  {
    EqualizerManager store(presets, documents);
    controltest::Controller controller;
    MusicPlayManagerEqualizerPort port(*controller.manager);
    controller->setEqualizerType({0, 0});
    controller->setEqualizerOn(true);
    auto* container = new EqualizerTabViewController(EqualizerTabTypeGraphic, store, port, &window);
    container->resize(375, 667);
    window.show();
    ui::settle();

    GainSliderView* band1k = container->graphicEditor()->gainSliders().at(5);
    ASSERT_EQ(band1k->tag(), 1000);
    dragHandleUp(band1k->slider(), 40);
    dragged = float(band1k->value());
    ASSERT_GT(dragged, 0.5f);
    // Heard at once, and one snapshot for the gesture.
    ASSERT_TRUE(controller.engine->equalizer);
    float applied = 0;
    for (const auto& band : controller.engine->equalizer->bandData())
      if (band->frequency() == 1000) applied = band->gain();
    EXPECT_FLOAT_EQ(applied, dragged);
    EXPECT_EQ(container->graphicEditor()->editor().gainHistories().size(), 2u);

    container->graphicEditor()->findChild<QPushButton*>("oSaveBtn")->click();
    ui::settle();
    auto* dialog = window.findChild<SaveEqualizerDialogView*>();
    ASSERT_NE(dialog, nullptr);
    dialog->oTextField()->setText("My Curve");
    dialog->oSaveBtn()->click();
    ui::settle();
    EXPECT_EQ(controller->equalizerType(), (std::pair<int64_t, int64_t>{1, 0}));
    EXPECT_TRUE(controller->equalizerOn()) << "saving a curve leaves the equaliser on";
    EXPECT_TRUE(container->oEqualizerSwitch()->isChecked());
    delete container;
  }

  // A second start over the same home.
  EqualizerManager store(presets, documents);
  controltest::Controller controller;
  MusicPlayManagerEqualizerPort port(*controller.manager);
  ASSERT_EQ(store.getRowCountInSection(1), 1);
  EXPECT_EQ(store.getNameWithIndexPath({1, 0}), "My Curve");
  EXPECT_EQ(controller->equalizerType(), (std::pair<int64_t, int64_t>{1, 0}));
  EXPECT_TRUE(controller->equalizerOn());
  OvEqualizerPresetViewController list(store, port);
  EXPECT_EQ(list.numberOfSections(), 2);
  const QVariantMap row = list.cellData({1, 0}).toMap();
  EXPECT_EQ(row.value("title").toString().toStdString(), "My Curve");
  EXPECT_TRUE(row.value("on").toBool());
  float stored = 0;
  const auto saved = store.getSettingsWithIndexPath({1, 0});
  ASSERT_TRUE(saved);
  for (const auto& band : saved->bandData())
    if (band->frequency() == 1000) stored = band->gain();
  EXPECT_FLOAT_EQ(stored, dragged);
  DialogBaseView::setHostWindow(nullptr);
  ui::settle();
}

// The editors' Save, Undo and Flat row is the header's button area above the preset's name in the
// wide layout and the footer under the controls in the phone layout, following the window.
TEST(EqualizerFlow, TheButtonRowIsTheHeaderInTheWideLayoutAndTheFooterElsewhere) {
  const auto presets = eqtest::writeFixedPresets();
  EqualizerManager store(presets, platform::Paths::documents());
  eqtest::RecordingPlayer player(store);
  QWidget window;
  window.resize(1024, 768);
  OvEqualizerGraphicViewController graphic(store, player, &window);
  OvEqualizerSplineViewController spline(store, player, &window);
  for (QWidget* editor : std::initializer_list<QWidget*>{&graphic, &spline}) editor->resize(1000, 700);
  window.show();
  for (bool pad : {true, false, true}) {
    SCOPED_TRACE(pad ? "wide" : "phone");
    shell::setPad(pad);
    for (QWidget* editor : std::initializer_list<QWidget*>{&graphic, &spline}) {
      editor->resize(editor->width() == 1000 ? 999 : 1000, 700);
      ui::settle();
      auto* save = editor->findChild<QPushButton*>("oSaveBtn");
      auto* title = editor->findChild<QLabel*>("oTitleLbl");
      ASSERT_TRUE(save && title);
      const int saveY = save->mapTo(editor, QPoint(0, 0)).y(), titleY = title->mapTo(editor, QPoint(0, 0)).y();
      if (pad)
        EXPECT_LT(saveY, titleY) << editor->objectName().toStdString();
      else
        EXPECT_GT(saveY, titleY + 150) << editor->objectName().toStdString();
      EXPECT_EQ(save->parentWidget()->objectName(), pad ? "oHeaderButtonView" : "oFooterButtonView");
    }
  }
  shell::setPad(false);
}
