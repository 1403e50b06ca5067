/*
 * Lays out the two editor tabs and keeps their controls in step with an editor object that holds
 * the values. A control's signal writes into the editor, and the labels and the curve are then
 * refreshed from what the editor answers. Undo, flat, save and the band switch run the editor
 * first and the widgets after it. In the graphic tab setupBandTypeUI has to come before
 * updateUIFromEditor when the number of bands may have changed, since it decides which sliders are
 * in use.
 */
#include "settings/ui/equalizer/EqualizerEditorScreens.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "settings/ui/equalizer/EqualizerDialogs.h"
#include "settings/ui/equalizer/EqualizerViews.h"
#include "shell/FormFactor.h"
#include "ui/stores/ImageStore.h"
#include "ui/stores/Strings.h"
#include "ui/stores/TypeScale.h"

namespace settingsui {
namespace {

// The two knob tags tell the handlers shared by both knobs which editor value to set; anything but
// the gain tag is taken as balance.
constexpr int64_t kGainKnobTag = 1;
// The band switch's image, in the footer's height.
constexpr QSize kBandButtonImage(64, 30);
constexpr int64_t kBalanceKnobTag = 2;

QPushButton* footerButton(QWidget* parent, const char* objectName, const char* titleKey) {
  auto* b = new QPushButton(ui::Strings::ids(titleKey), parent);
  b->setObjectName(QString::fromLatin1(objectName));
  b->setMinimumHeight(34);
  return b;
}

QLabel* titleLabel(QWidget* parent) {
  auto* l = new QLabel(parent);
  l->setObjectName(QStringLiteral("oTitleLbl"));
  l->setAlignment(Qt::AlignCenter);
  QFont f = l->font();
  f.setBold(true);
  l->setFont(f);
  return l;
}

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The editors' button row: the header's button area above the title in the wide layout, the
// footer's under the controls in the phone layout. The layout may change at any resize.
class ButtonRowPlacer final : public QObject {
 public:
  // The screen owns the placer as its QObject parent, so callers need not keep the pointer. Create
  // it after the layout's other items: in an empty layout the phone case would compare -1 with -1
  // and leave the row out.
  ButtonRowPlacer(QWidget* screen, QVBoxLayout* layout, QWidget* row) : QObject(screen), layout_(layout), row_(row) {
    screen->installEventFilter(this);
    place();
  }
  // Returns false so that the screen still gets its own show and resize events.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Show || event->type() == QEvent::Resize) place();
    return false;
  }

 private:
  void place() {
    const bool header = shell::isPad();
    const int at = layout_->indexOf(row_);
    // Leaves a row that is already in place alone, so a plain resize does not disturb the layout.
    // In the graphic tab's five items the phone row sits at 4, which equals count - 1; a change to
    // the wide layout wants 0, so the row is taken out and put first. A row not yet in the layout
    // has index -1 and gets inserted.
    if (at == (header ? 0 : layout_->count() - 1)) return;
    layout_->removeWidget(row_);
    if (header)
      layout_->insertWidget(0, row_);
    else
      layout_->addWidget(row_);
    row_->setObjectName(header ? QStringLiteral("oHeaderButtonView") : QStringLiteral("oFooterButtonView"));
  }
  QVBoxLayout* layout_;
  QWidget* row_;
};

// The buttons become children of the row, so the placer can move them as one widget.
QWidget* buttonRow(QWidget* parent, std::initializer_list<QPushButton*> buttons) {
  auto* row = new QWidget(parent);
  auto* box = new QHBoxLayout(row);
  box->setContentsMargins(0, 0, 0, 0);
  for (QPushButton* b : buttons) {
    b->setParent(row);
    box->addWidget(b);
  }
  return row;
}

}  // namespace

// ---- Graphic editor --------------------------------------------------------------------------

OvEqualizerGraphicViewController::OvEqualizerGraphicViewController(EqualizerManager& store,
                                                                   EqualizerPlayerPort& player, QWidget* parent)
    : EqualizerViewControllerBase(parent), session_(store, player), editor_(session_) {
  // Members used by the signal handlers are filled in step by step below, and setupBandTypeUI runs
  // last because it needs the graph, the sliders, the scroll area and the band button.
  setObjectName(QStringLiteral("OvEqualizerGraphicViewController"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(10, 8, 10, 8);
  titleLbl_ = titleLabel(this);
  layout->addWidget(titleLbl_);
  graph_ = new EqualizerGraphView(this);
  graph_->setFixedHeight(120);
  layout->addWidget(graph_);

  // The band row: ten sliders, then the five of the fifteen-band row.
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("oScrollView"));
  scroll_->setFrameShape(QFrame::NoFrame);
  // A window too narrow for all fifteen shows a bar that says the row goes on (and scrolls it
  // by mouse), besides the graph's handle.
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The area does not size the row by itself; fitBandRow does.
  scroll_->setWidgetResizable(false);
  scroll_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  auto* row = new QWidget;
  auto* rowLayout = new QHBoxLayout(row);
  rowLayout->setContentsMargins(0, 0, 0, 0);
  rowLayout->setSpacing(2);
  // The names stay with a slider's position, while its frequency is set by setupBandTypeUI. In the
  // fifteen-band row, go by the tag and not by the object name.
  static const char* const kNames[] = {"oGainSlider32", "oGainSlider64", "oGainSlider125", "oGainSlider250",
                                       "oGainSlider500", "oGainSlider1K", "oGainSlider2K", "oGainSlider4K",
                                       "oGainSlider8K", "oGainSlider16K", "oGainSlider15_1", "oGainSlider15_2",
                                       "oGainSlider15_3", "oGainSlider15_4", "oGainSlider15_5"};
  for (const char* name : kNames) {
    auto* slider = GainSliderView::view(row);
    slider->setObjectName(QString::fromLatin1(name));
    rowLayout->addWidget(slider);
    // allSliders_ keeps the row's order, on which the choice of the first ten or fifteen relies.
    allSliders_.push_back(slider);
    // While a slider moves, the value goes to the editor with false as its last argument;
    // valueDidChange below sends the final one with true and then refreshes the undo button. A
    // slider's position in gainSliders_ is its band index in the editor, and one outside the
    // current row is ignored.
    connect(slider, &GainSliderView::valueChanging, this, [this](GainSliderView* s) {
      const auto it = std::find(gainSliders_.begin(), gainSliders_.end(), s);
      if (it == gainSliders_.end()) return;
      editor_.setSliderValue(size_t(it - gainSliders_.begin()), s->value(), false);
      updateGraph();
    });
    connect(slider, &GainSliderView::valueDidChange, this, [this](GainSliderView* s) {
      const auto it = std::find(gainSliders_.begin(), gainSliders_.end(), s);
      if (it == gainSliders_.end()) return;
      editor_.setSliderValue(size_t(it - gainSliders_.begin()), s->value(), true);
      undoBtn_->setEnabled(editor_.isUndoEnabled());
      updateGraph();
    });
  }
  scroll_->setWidget(row);
  // The area's bar comes and goes with the row's width, which changes the viewport's height
  // without resizing this screen: the row follows the viewport itself.
  scroll_->viewport()->installEventFilter(this);
  scroll_->setMinimumHeight(200);
  layout->addWidget(scroll_, 1);
  // Both ways of scrolling, by the bar and by the graph's handle, end in this signal, so the
  // handle is redrawn from one place.
  connect(scroll_->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { updateScrollBar(); });
  // Remembers where the drag began. Moves are measured from here and not from the previous move,
  // so rounding to whole pixels does not add up.
  connect(graph_, &EqualizerGraphView::handlePressed, this, [this](double x) {
    touchDownX_ = x;
    startOffsetX_ = scroll_->horizontalScrollBar()->value();
  });
  connect(graph_, &EqualizerGraphView::handleMoved, this, [this](double x) {
    QWidget* content = scroll_->widget();
    // Nothing to scroll when the row fits; the width test also keeps the division below from a
    // zero divisor.
    if (!content || content->width() <= scroll_->viewport()->width() || graph_->width() <= 0) return;
    const double ratio = double(content->width()) / graph_->width();
    // The graph stands for the whole row, so a drag is scaled up: with a row of 900 and a graph of
    // 300 the ratio is 3, and 10 pixels on the graph scroll the row by 30. The scroll bar clamps
    // values beyond its ends.
    scroll_->horizontalScrollBar()->setValue(int(startOffsetX_ + (x - touchDownX_) * ratio));
  });

  // The knobs.
  auto* knobs = new QHBoxLayout;
  // Builds one knob with its title and value label and stores both pointers in the members passed
  // by reference. The handlers outlive this call, so they copy the tag and the knob pointer.
  auto knob = [&](KxRotaryKnob*& knobOut, QLabel*& label, const char* objectName, const char* labelName,
                  const char* titleKey, int64_t tag) {
    auto* column = new QVBoxLayout;
    auto* title = new QLabel(ui::Strings::ids(titleKey), this);
    title->setAlignment(Qt::AlignCenter);
    knobOut = new KxRotaryKnob(this);
    knobOut->setObjectName(QString::fromLatin1(objectName));
    knobOut->setFixedSize(72, 72);
    label = new QLabel(this);
    label->setObjectName(QString::fromLatin1(labelName));
    label->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    column->addWidget(knobOut, 0, Qt::AlignHCenter);
    column->addWidget(label);
    knobs->addLayout(column);
    connect(knobOut, &KxRotaryKnob::valueChanged, this, [this, tag, k = knobOut] {
      if (tag == kGainKnobTag)
        editor_.setGain(k->value(), false);
      else
        editor_.setBalance(k->value(), false);
      updateLabels();
    });
    // The end of a turn sends the value once more, now with true, and the undo button follows the
    // editor's answer.
    connect(knobOut, &KxRotaryKnob::touchEnded, this, [this, tag, k = knobOut] {
      if (tag == kGainKnobTag)
        editor_.setGain(k->value(), true);
      else
        editor_.setBalance(k->value(), true);
      undoBtn_->setEnabled(editor_.isUndoEnabled());
      updateLabels();
    });
  };
  knob(gainKnob_, gainLbl_, "oGainSlider", "oGainLbl", "IDS_LBL_EQUALIZER_GAIN", kGainKnobTag);
  knob(balanceKnob_, balanceLbl_, "oBalanceSlider", "oBalanceLbl", "IDS_LBL_EQUALIZER_BALANCE", kBalanceKnobTag);
  // Both knobs and labels exist by now, which matters because a value change runs updateLabels,
  // and that writes both labels.
  gainKnob_->model().setRange(-12, 12);
  gainKnob_->model().defaultValue = 0;
  gainKnob_->setValue(0);
  balanceKnob_->model().setRange(-1, 1);
  balanceKnob_->model().defaultValue = 0;
  balanceKnob_->setValue(0);
  balanceKnob_->model().setMinimumMemory(GraphicEqualizerEditor::kBalanceStep);
  layout->addLayout(knobs);

  auto* saveBtn = footerButton(this, "oSaveBtn", "IDS_BTN_SAVE");
  undoBtn_ = footerButton(this, "oUndoBtn", "IDS_BTN_EQUALIZER_UNDO");
  auto* flatBtn = footerButton(this, "oFlatBtn", "IDS_BTN_EQUALIZER_FLAT");
  bandBtn_ = footerButton(this, "oBandButton", "IDS_BTN_EQUALIZER_BAND");
  // Comes after the knobs are added, so that in the phone layout the row lands below them.
  new ButtonRowPlacer(this, layout, buttonRow(this, {saveBtn, undoBtn_, flatBtn, bandBtn_}));
  connect(saveBtn, &QPushButton::clicked, this, &OvEqualizerGraphicViewController::save);
  connect(undoBtn_, &QPushButton::clicked, this, &OvEqualizerGraphicViewController::undo);
  connect(flatBtn, &QPushButton::clicked, this, &OvEqualizerGraphicViewController::flat);
  connect(bandBtn_, &QPushButton::clicked, this, &OvEqualizerGraphicViewController::band);
  undoBtn_->setEnabled(false);
  setupBandTypeUI();
}

OvEqualizerGraphicViewController::~OvEqualizerGraphicViewController() = default;

// The editor loads the preset first, as the title, the number of bands and the values shown are
// then read from it and its session.
void OvEqualizerGraphicViewController::startEdittingAtUserSettingEqualizerWithID(EqualizerIndexPath indexPath) {
  editor_.startEditing(indexPath);
  titleLbl_->setText(qs(session_.title()));
  setupBandTypeUI();
  updateUIFromEditor();
}

// Fits the row to the editor's band count: the first ten or fifteen sliders are shown, the others
// hidden. The row may not hold more frequencies than there are sliders, fifteen, or the copy would
// run past the end. Values are not set here; updateUIFromEditor does that.
void OvEqualizerGraphicViewController::setupBandTypeUI() {
  const auto& freqs = editor_.rowFrequencies();
  const bool fifteen = freqs.size() == 15;
  graph_->setGridNumber(int64_t(freqs.size()));
  // The curve's range starts at 25 with fifteen bands and at 32 with ten; both end at 16000.
  graph_->setMinFreq(fifteen ? 25 : 32, 16000);
  gainSliders_.assign(allSliders_.begin(), allSliders_.begin() + ptrdiff_t(freqs.size()));
  for (size_t i = 0; i < allSliders_.size(); ++i) {
    GainSliderView* s = allSliders_[i];
    s->setVisible(i < freqs.size());
    if (i < freqs.size()) {
      s->setTag(freqs[i]);
      s->setTitle(qs(GraphicEqualizerEditor::titleFromTag(freqs[i])));
      // The state marks the place in the row: 0 for the first slider, 2 for the last, 1 between
      // them. With ten bands, index 0 gets 0, index 9 gets 2 and the rest 1.
      s->setState(i == 0 ? 0 : i + 1 == freqs.size() ? 2 : 1);
    }
  }
  // The band switch is its image; its words are the tooltip and what a screen reader says.
  const QString bandImage = fifteen ? QStringLiteral("btn_15band") : QStringLiteral("btn_10band");
  bandBtn_->setText(QString());
  bandBtn_->setIcon(QIcon(ui::ImageStore::named(bandImage, kBandButtonImage, devicePixelRatioF())));
  bandBtn_->setIconSize(kBandButtonImage);
  bandBtn_->setProperty("imageName", bandImage);
  bandBtn_->setToolTip(ui::Strings::ids("IDS_BTN_EQUALIZER_BAND"));
  bandBtn_->setAccessibleName(ui::Strings::ids("IDS_BTN_EQUALIZER_BAND"));
  // Hiding or showing sliders changes the width the row needs.
  fitBandRow();
  // Delayed so that the layout can settle before the handle is computed from its widths. With this
  // as context the call is dropped if the screen is destroyed first.
  QTimer::singleShot(10, this, [this] { updateScrollBar(); });
}

void OvEqualizerGraphicViewController::fitBandRow() {
  // The row is as wide as its sliders and as tall as the area it scrolls in.
  if (QWidget* content = scroll_->widget()) {
    content->adjustSize();
    // The height is the larger of the two: sliders that need 180 in a viewport of 240 get 240,
    // while in one of 150 they keep 180.
    content->resize(content->sizeHint().width(), std::max(content->sizeHint().height(), scroll_->viewport()->height()));
  }
}

// Pushes the editor's values into the controls. It walks gainSliders_, so that list must already
// match the editor's current row.
void OvEqualizerGraphicViewController::updateUIFromEditor() {
  gainKnob_->setValue(editor_.gain());
  balanceKnob_->setValue(editor_.balance());
  for (size_t i = 0; i < gainSliders_.size(); ++i) gainSliders_[i]->setValue(editor_.sliderValue(i));
  undoBtn_->setEnabled(editor_.isUndoEnabled());
  updateLabels();
  updateGraph();
}

void OvEqualizerGraphicViewController::updateLabels() {
  gainLbl_->setText(qs(editor_.gainLabel()));
  balanceLbl_->setText(qs(editor_.balanceLabel()));
}

void OvEqualizerGraphicViewController::updateGraph() {
  graph_->setParams(editor_.rowFrequencies(), editor_.rowValues());
}

// Computes the graph's handle from the scroll position.
void OvEqualizerGraphicViewController::updateScrollBar() {
  QWidget* content = scroll_->widget();
  if (!content) return;
  const double contentWidth = content->width();
  const double visible = scroll_->viewport()->width();
  // A row that fits needs no handle. Past this test contentWidth is above zero, so the divisions
  // below are sound.
  if (contentWidth <= visible || contentWidth <= 0) {
    graph_->setScrollIndicator(std::nullopt);
    return;
  }
  const double offset = scroll_->horizontalScrollBar()->value();
  // Scales the row down to the graph, with 4 pixels kept free at either side. For a viewport of
  // 300, a row of 600, an offset of 100 and a graph of 308, the share is 0.5 and the pair is 54
  // and 150. At the largest offset, 300, it is 154 and 150, which ends at 304, 4 short of the
  // edge.
  graph_->setScrollIndicator(
      std::make_pair(visible / contentWidth * offset + 4, visible / contentWidth * (graph_->width() - 8)));
}

void OvEqualizerGraphicViewController::resizeEvent(QResizeEvent* event) {
  EqualizerViewControllerBase::resizeEvent(event);
  // Qt lays out the children after this handler returns, so the viewport still has its old size
  // here; the work waits for the next turn of the event loop.
  QTimer::singleShot(0, this, [this] {
    fitBandRow();
    updateScrollBar();
  });
}

bool OvEqualizerGraphicViewController::eventFilter(QObject* watched, QEvent* event) {
  if (watched == scroll_->viewport() && event->type() == QEvent::Resize) {
    QWidget* content = scroll_->widget();
    // Acts just when the height is really off, which keeps a resize of the row from setting off
    // another one without end. If a bar takes 14 of 200 pixels, the row goes from 200 to 186,
    // provided the sliders fit in that.
    if (content && content->height() != std::max(content->sizeHint().height(), scroll_->viewport()->height()))
      QTimer::singleShot(0, this, [this] { fitBandRow(); });
  }
  return EqualizerViewControllerBase::eventFilter(watched, event);
}

void OvEqualizerGraphicViewController::willAppear(bool) {
  // The wide layout's knob values are the larger type; the narrow one's the screen's own.
  const QFont knobFont = shell::isPad() ? ui::TypeScale::font(font(), 17) : font();
  gainLbl_->setFont(knobFont);
  balanceLbl_->setFont(knobFont);
  // The editor comes first, since the refresh reads its values. The set of sliders is left as it
  // was.
  editor_.reappear();
  updateUIFromEditor();
}

void OvEqualizerGraphicViewController::save() {
  // The dialog's answer arrives later, when this screen may be gone; the QPointer is null then and
  // the handler gives up.
  QPointer<OvEqualizerGraphicViewController> self(this);
  SaveEqualizerDialogView::showWithTitle(ui::Strings::ids("IDS_TITLE_SAVEDIALOG"), QStringLiteral("User Made"),
                                         [self](DialogBaseView& dialog, int64_t index) {
                                           // 1 is the save button; any other answer leaves the
                                           // editor untouched.
                                           if (!self || index != 1) return;
                                           const QString name = static_cast<SaveEqualizerDialogView&>(dialog).saveName();
                                           if (name.isEmpty()) return;
                                           self->editor_.save(name.toStdString());
                                           self->titleLbl_->setText(qs(self->session_.title()));
                                           // Title, band row and values are read again, so the
                                           // screen shows what the session holds after the save.
                                           self->setupBandTypeUI();
                                           self->updateUIFromEditor();
                                         });
}

void OvEqualizerGraphicViewController::undo() {
  editor_.undo();
  titleLbl_->setText(qs(session_.title()));
  // The stored preset may have another number of bands than the row on screen, so the row is
  // rebuilt before the values go in.
  setupBandTypeUI();
  updateUIFromEditor();
}

// Refreshes values without rebuilding the row, which holds as long as flattening keeps the number
// of bands.
void OvEqualizerGraphicViewController::flat() {
  editor_.flat();
  updateUIFromEditor();
}

void OvEqualizerGraphicViewController::band() {
  editor_.switchBandType();
  // Must precede the refresh: after a change from ten to fifteen, the five added sliders have to
  // be in gainSliders_ to get their values.
  setupBandTypeUI();
  updateUIFromEditor();
}

// ---- Spline editor ---------------------------------------------------------------------------

OvEqualizerSplineViewController::OvEqualizerSplineViewController(EqualizerManager& store,
                                                                 EqualizerPlayerPort& player, QWidget* parent)
    : EqualizerViewControllerBase(parent), session_(store, player), editor_(session_) {
  setObjectName(QStringLiteral("OvEqualizerSplineViewController"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(10, 8, 10, 8);
  titleLbl_ = titleLabel(this);
  layout->addWidget(titleLbl_);
  auto* labels = new QHBoxLayout;
  freqLbl_ = new QLabel(QString::fromLatin1(SplineEqualizerEditor::kIdleFrequencyLabel), this);
  freqLbl_->setObjectName(QStringLiteral("oEdittingFreqLbl"));
  gainLbl_ = new QLabel(QString::fromLatin1(SplineEqualizerEditor::kIdleGainLabel), this);
  gainLbl_->setObjectName(QStringLiteral("oEdittingGainLbl"));
  gainLbl_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  labels->addWidget(freqLbl_);
  labels->addWidget(gainLbl_);
  layout->addLayout(labels);
  // The view is given the editor's model once. Later changes just call update on it, so the view
  // has to keep drawing from that model.
  spline_ = new SplineEditView(editor_.model(), this);
  layout->addWidget(spline_, 1);
  // A drag reports the point's index; the editor is told first, because the two labels take their
  // text from it.
  connect(spline_, &SplineEditView::pointDragging, this, [this](int index) {
    editor_.pointDragging(size_t(index));
    updateLabels();
  });
  // A change to the points goes to the editor without touching the labels.
  connect(spline_, &SplineEditView::pointsChanged, this, [this] { editor_.pointsDidChange(); });

  auto* saveBtn = footerButton(this, "oSaveBtn", "IDS_BTN_SAVE");
  auto* undoBtn = footerButton(this, "oUndoBtn", "IDS_BTN_EQUALIZER_UNDO");
  auto* flatBtn = footerButton(this, "oFlatBtn", "IDS_BTN_EQUALIZER_FLAT");
  new ButtonRowPlacer(this, layout, buttonRow(this, {saveBtn, undoBtn, flatBtn}));
  connect(saveBtn, &QPushButton::clicked, this, &OvEqualizerSplineViewController::save);
  connect(undoBtn, &QPushButton::clicked, this, &OvEqualizerSplineViewController::undo);
  connect(flatBtn, &QPushButton::clicked, this, &OvEqualizerSplineViewController::flat);
}

// The points need no copying into the view; a repaint after loading is enough.
void OvEqualizerSplineViewController::startEdittingAtUserSettingEqualizerWithID(EqualizerIndexPath indexPath) {
  editor_.startEditing(indexPath);
  titleLbl_->setText(qs(session_.title()));
  spline_->update();
}

void OvEqualizerSplineViewController::updateLabels() {
  freqLbl_->setText(qs(editor_.frequencyLabel()));
  gainLbl_->setText(qs(editor_.gainLabel()));
}

// Works like the graphic tab's save: a screen that is gone, a cancel or an empty name ends it
// without storing. There is no band row to rebuild, so the title and a repaint suffice.
void OvEqualizerSplineViewController::save() {
  QPointer<OvEqualizerSplineViewController> self(this);
  SaveEqualizerDialogView::showWithTitle(ui::Strings::ids("IDS_TITLE_SAVEDIALOG"), QStringLiteral("User Made"),
                                         [self](DialogBaseView& dialog, int64_t index) {
                                           if (!self || index != 1) return;
                                           const QString name = static_cast<SaveEqualizerDialogView&>(dialog).saveName();
                                           if (name.isEmpty()) return;
                                           self->editor_.save(name.toStdString());
                                           self->titleLbl_->setText(qs(self->session_.title()));
                                           self->spline_->update();
                                         });
}

// The title is set again because it comes from the session, which the editor works on. Labels and
// curve follow once the editor has gone back.
void OvEqualizerSplineViewController::undo() {
  editor_.undo();
  titleLbl_->setText(qs(session_.title()));
  updateLabels();
  spline_->update();
}

// The title stays as it is; the labels and the curve are refreshed after the editor has changed
// the points.
void OvEqualizerSplineViewController::flat() {
  editor_.flat();
  updateLabels();
  spline_->update();
}

}  // namespace settingsui
