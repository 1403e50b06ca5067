// The equaliser, surround and output-rate screens: every tab of the equaliser container, its
// two dialogs, the surround list, the equaliser/surround switches, the maximum output rate list,
// and the knob and curves drawn at a device pixel ratio of 2.
#include <QLabel>
#include <QPainter>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include "Scenarios.h"
#include "platform/Paths.h"
#include "playback/control/MusicPlayManager.h"
#include "settings/presets/EqualizerManager.h"
#include "settings/ui/equalizer/EqualizerDialogs.h"
#include "settings/ui/equalizer/EqualizerTabViewController.h"
#include "settings/ui/equalizer/EqualizerViews.h"
#include "settings/ui/ports/MusicPlayManagerEqualizerPort.h"
#include "settings/ui/rate/OvMaxOutputDACViewController.h"
#include "settings/ui/surround/OvSettingSurroundEqualizerViewController.h"
#include "settings/ui/surround/OvSurroundViewController.h"
#include "shell/list/OvTableViewController.h"
#include "ui/table/TableView.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/stores/Strings.h"

namespace shots {
namespace {

using namespace settingsui;

// What equalizerStage hands back. The pointers own nothing: the store and the port are statics of
// that function, and the manager belongs to whatever samplePlaying refers to, so nobody may delete
// them.
struct EqualizerStage {
  EqualizerManager* store;
  MusicPlayManagerEqualizerPort* port;
  MusicPlayManager* manager;
};

// The shipped presets with two of the user's own, and a curve playing that differs from them.
EqualizerStage equalizerStage(Stage& stage) {
  // Prepares the equaliser's data for any scenario and may be called repeatedly. The folder, store
  // and port are made on the first call only, while the playing settings are written again each
  // time. The port stays bound to the manager of that first call, so later calls need
  // samplePlaying to return the same one.
  MusicPlayManager& manager = samplePlaying(stage);
  shell::installListPlayManager(&manager);
  // Declared ahead of the store so that it is destroyed after it: statics go in reverse order, and
  // the folder the store was given is removed last.
  static QTemporaryDir documents;
  static EqualizerManager store(platform::Paths::resources() / "presetEqualizer.plist",
                                std::filesystem::path(documents.path().toStdString()));
  static MusicPlayManagerEqualizerPort port(manager);
  OvEqualizerSettings settings;
  std::vector<std::shared_ptr<OvBandParameter>> bands;
  const double gains[] = {5, 3.5, 1, -1.5, -2, 0.5, 2, 3.5, 4.5, 3};
  const int64_t freqs[] = {32, 64, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
  // Pairs the two arrays by index, so i = 3 gives the band at 250 with a gain of -1.5. The bound
  // of 10 has to match the length of both arrays.
  for (size_t i = 0; i < 10; ++i) bands.push_back(std::make_shared<OvBandParameter>(float(freqs[i]), float(gains[i]), 2.0f));
  settings.setBandData(bands);
  settings.setGain(-1.5f);
  settings.setBalance(0.12f);
  // The store survives from one scenario to the next, so the two presets are added only while
  // section 1, the user's own, is empty. Without the test, a second equaliser scenario would list
  // four.
  if (store.getRowCountInSection(1) == 0) {
    store.addUserInfoManager(settings, stage.text("Late Night", "\u6df1\u591c").toStdString());
    store.addUserInfoManager(settings, stage.text("Car Stereo", "\u30ab\u30fc\u30b9\u30c6\u30ec\u30aa").toStdString());
  }
  manager.setEqualizerOn(true);
  manager.setEqualizerType({1, 0});
  // The manager receives a separate settings object under shared ownership, because the local one
  // ends with this function.
  manager.setCurEqualizerSettings(std::make_shared<OvEqualizerSettings>(settings));
  return {&store, &port, &manager};
}

// Opens the equaliser container on the given tab, filling the window. The store and port behind
// the dereferenced pointers are statics, so they remain valid for as long as the container is on
// screen. Returning the container lets a scenario go on to its preset list or editors.
EqualizerTabViewController* showEqualizer(Stage& stage, int64_t tab) {
  EqualizerStage eq = equalizerStage(stage);
  auto* container = new EqualizerTabViewController(tab, *eq.store, *eq.port);
  auto* layout = new QVBoxLayout(stage.window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(container);
  container->beginAppearanceTransition(true, false);
  container->endAppearanceTransition();
  return container;
}

// Shows a single list screen in the whole window, without animation, and returns it. The window
// takes ownership through the layout and must not have one already. Options the screen should
// display have to be on the manager before this call.
template <typename Screen>
Screen* showList(Stage& stage, Screen* screen) {
  shell::installListPlayManager(&samplePlaying(stage));
  auto* layout = new QVBoxLayout(stage.window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(screen);
  screen->loadViewIfNeeded();
  screen->beginAppearanceTransition(true, false);
  screen->endAppearanceTransition();
  return screen;
}

// A widget drawn into an image of twice its size at a pixel ratio of 2, shown at that size.
QLabel* atPixelRatio2(QWidget* widget, QWidget* parent) {
  // A 72 x 72 knob gets a pixmap of 144 x 144 pixels. The ratio of 2 must be set before rendering:
  // it makes the pixmap count as 72 x 72 to the painter, so the widget fills it at double detail
  // instead of covering one quarter.
  QPixmap pixmap(widget->size() * 2);
  pixmap.setDevicePixelRatio(2);
  pixmap.fill(Qt::white);
  widget->render(&pixmap);
  // The copy's ratio goes back to 1, so the label shows all 144 x 144 pixels at their full size
  // and the finer drawing can be seen in an ordinary picture.
  QPixmap shown = pixmap;
  shown.setDevicePixelRatio(1);
  auto* label = new QLabel(parent);
  label->setPixmap(shown);
  return label;
}

}  // namespace

void addSettingsScenarios(std::vector<Scenario>& list) {
  list.push_back({"settings-eq-presets", "the equaliser's preset list scrolled to the user's presets, one selected",
                  [](Stage& s) {
                    auto* c = showEqualizer(s, EqualizerTabTypePreset);
                    // Activating the layout gives the list its real size first; scrolling before
                    // that would work from a geometry that isn't settled. Row {1, 1} is the second
                    // of the user's presets.
                    s.window->layout()->activate();
                    c->presetList()->tableView()->scrollToRow({1, 1});
                  }});
  list.push_back({"settings-eq-graphic", "the graphic equaliser, ten bands, with gain and balance",
                  [](Stage& s) { showEqualizer(s, EqualizerTabTypeGraphic); }});
  list.push_back({"settings-eq-graphic-15", "the graphic equaliser switched to fifteen bands", [](Stage& s) {
                    // Calls the editor's band action directly, on an editor that opened with the
                    // ten bands of the playing curve.
                    showEqualizer(s, EqualizerTabTypeGraphic)->graphicEditor()->band();
                  }});
  list.push_back({"settings-eq-spline", "the spline equaliser with the playing curve's points", [](Stage& s) {
                    auto* c = showEqualizer(s, EqualizerTabTypeSpline);
                    // The container is laid out first, then the spline tab is left and entered
                    // again, so the second entry happens with the playing curve in place and the
                    // final size known.
                    s.window->layout()->activate();
                    c->changeContentsOfEqualizerType(EqualizerTabTypePreset);
                    c->changeContentsOfEqualizerType(EqualizerTabTypeSpline);
                  }});
  list.push_back({"dialog-eq-save", "the name of a new user preset, over the graphic equaliser", [](Stage& s) {
                    showEqualizer(s, EqualizerTabTypeGraphic);
                    // The empty handler means that nothing is stored if the dialog is confirmed,
                    // so the shared store keeps its two presets for the scenarios that follow.
                    SaveEqualizerDialogView::showWithTitle(ui::Strings::ids("IDS_TITLE_SAVEDIALOG"),
                                                           QStringLiteral("User Made"), {});
                  }});
  list.push_back({"dialog-eq-edit", "the rename/delete choice of a user preset", [](Stage& s) {
                    showEqualizer(s, EqualizerTabTypePreset);
                    // The name is the same text that equalizerStage gave its first user preset, so
                    // the title matches a row in the list behind it.
                    EditEqualizerPresetDialogView::showWithTitle(
                        ui::Strings::formatIds("IDS_LBL_DIALOG_EDITPRESET_TITLE", {s.text("Late Night", "\u6df1\u591c")}),
                        {});
                  }});
  list.push_back({"dialog-eq-delete", "the question before a user preset is deleted", [](Stage& s) {
                    showEqualizer(s, EqualizerTabTypePreset);
                    OKCancelDialogView::showWithTitle(s.text("Late Night", "\u6df1\u591c"),
                                                      ui::Strings::ids("IDS_LBL_DIALOG_EQUALIZERPRESET_DELETE_MESSAGE"),
                                                      ui::Strings::ids("IDS_BTN_DELETE"),
                                                      ui::Strings::ids("IDS_BTN_CANCEL"), {});
                  }});
  list.push_back({"settings-surround", "the surround presets with the surround switch", [](Stage& s) {
                    // The index and the switch are set before showList creates the view, so the
                    // list loads with its choice already made.
                    samplePlaying(s).setSurroundIndex(1);
                    samplePlaying(s).setSurroundOn(true);
                    showList(s, new OvSurroundViewController);
                  }});
  list.push_back({"settings-surround-equalizer", "the equaliser and surround switches", [](Stage& s) {
                    samplePlaying(s).setEqualizerOn(true);
                    samplePlaying(s).setSurroundOn(false);
                    showList(s, new OvSettingSurroundEqualizerViewController);
                  }});
  list.push_back({"settings-max-output-rate", "the maximum output rate to a DAC, 192 kHz chosen", [](Stage& s) {
                    samplePlaying(s).setMaxSamplingRateOutputDAC(192000);
                    showList(s, new OvMaxOutputDACViewController);
                  }});
  list.push_back({"settings-eq-pixel-ratio-2", "the knob, the graphic curve and the spline drawn at pixel ratio 2",
                  [](Stage& s) {
                    EqualizerStage eq = equalizerStage(s);
                    auto* layout = new QVBoxLayout(s.window);
                    layout->setContentsMargins(4, 4, 4, 4);
                    // The three widgets live on the stack and never enter the window. Only their
                    // rendered images stay behind in the labels, so they can be destroyed when
                    // this function ends.
                    KxRotaryKnob knob;
                    knob.resize(72, 72);
                    // The range is set before the value, so that -4.5 is judged against -12 to 12.
                    knob.model().setRange(-12, 12);
                    knob.setValue(-4.5);
                    EqualizerGraphView graph;
                    graph.resize(170, 70);
                    // The lists are matched by position, so both need the same length. These are
                    // the same ten pairs that equalizerStage uses.
                    graph.setParams({32, 64, 125, 250, 500, 1000, 2000, 4000, 8000, 16000},
                                    {5, 3.5, 1, -1.5, -2, 0.5, 2, 3.5, 4.5, 3});
                    // The model is declared before the view that uses it and is therefore
                    // destroyed after it. Its size repeats the view's 170 x 70, so the points are
                    // laid out for the area that is drawn.
                    SplineModel model;
                    model.setSize(170, 70);
                    model.setParams({32, 250, 1000, 4000, 16000}, {4, -3, 2, 6, 0});
                    SplineEditView spline(model);
                    spline.resize(170, 70);
                    auto* row = new QHBoxLayout;
                    row->addWidget(atPixelRatio2(&knob, s.window));
                    row->addWidget(atPixelRatio2(&graph, s.window));
                    layout->addLayout(row);
                    layout->addWidget(atPixelRatio2(&spline, s.window));
                    // The stretch takes up the spare height, keeping the drawings together at the
                    // top.
                    layout->addStretch(1);
                    (void)eq;
                  }});
}

}  // namespace shots
