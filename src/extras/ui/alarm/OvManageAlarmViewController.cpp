/*
 * Shows the alarm and the off timer as two rows, each with a button to edit its time and a switch,
 * above the buttons that start and resume the manager. willAppear loads both records from the
 * preferences, a switch writes its record back, and every change ends in updateView, which redraws
 * all from the records and the manager's state. Starting or resuming presents an
 * AlarmViewController with this screen as its delegate. When that is unlocked, the first callback
 * pauses or stops the manager and the second dismisses the view.
 */
#include "extras/ui/alarm/OvManageAlarmViewController.h"

#include "library/model/BaseMediaQuery.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include "extras/alarm/AlarmManager.h"
#include "extras/ui/alarm/AlarmLayout.h"
#include "extras/ui/alarm/AlarmPage.h"
#include "library/db/QueryItem.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "library/prefs/PreferenceManager.h"
#include "settings/ui/general/SettingSwitchButton.h"
#include "ui/controls/HighlightedEffectButton.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/PresentationHost.h"
#include "ui/stores/ColorStore.h"
#include "ui/stores/ImageStore.h"
#include "ui/stores/Strings.h"
#include "ui/stores/TypeScale.h"
#include "ui/table/TableView.h"

namespace alarmui {
namespace {

constexpr int kIconSide = 40;
const QColor kEnabledTimeColour(0, 128, 255);

// Gives the nearest host above the widget, or null if there is none; then no alarm screen is
// presented or dismissed.
ui::PresentationHost* presentationHostOf(QWidget& widget) {
  for (QObject* p = widget.parent(); p; p = p->parent())
    if (auto* host = qobject_cast<ui::PresentationHost*>(p)) return host;
  return nullptr;
}

// The application's style sheet sets the labels' colour, so the label's own sheet it must be.
void setTextColour(QLabel* label, const QColor& colour) {
  label->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
}

}  // namespace

OvManageAlarmViewController::OvManageAlarmViewController(AlarmManager* manager, QWidget* parent)
    : shell::OvTableViewController(parent), manager_(manager) {
  setHideSearchCell(true);
}

// A manager given to the constructor wins. Otherwise the shared one is looked up at each call, so
// it is not touched before it is needed.
AlarmManager& OvManageAlarmViewController::manager() const {
  return manager_ ? *manager_ : AlarmManager::sharedManager();
}

// Builds either row from the same code; the flag picks names, captions and handlers' arguments,
// and decides which set of fields keeps the widgets. The row has no parent until the page's layout
// takes it in.
QWidget* OvManageAlarmViewController::makeRow(bool alarm) {
  auto* row = new QWidget;
  row->setObjectName(alarm ? QStringLiteral("oAlarmRow") : QStringLiteral("oTimerRow"));
  auto* editBtn = new HighlightedEffectButton(row);
  editBtn->setObjectName(alarm ? QStringLiteral("oAlarmSetTimeBtn") : QStringLiteral("oTimerSetTimeBtn"));
  editBtn->setNormalColor(std::nullopt);
  editBtn->setHighlightedColor(QColor(217, 217, 217));
  editBtn->setFlat(true);
  editBtn->setCursor(Qt::PointingHandCursor);
  editBtn->setAccessibleName(ui::Strings::ids(alarm ? "IDS_LBL_EDITALARM_TITLE" : "IDS_LBL_EDITTIMER_TITLE"));
  editBtn->setMinimumHeight(72);
  auto* icon = new QLabel(editBtn);
  icon->setObjectName(alarm ? QStringLiteral("oAlarmIconIV") : QStringLiteral("oTimerIconIV"));
  icon->setFixedSize(kIconSide, kIconSide);
  auto* caption = new QLabel(ui::Strings::ids(alarm ? "IDS_LBL_EDITALARM_TITLE" : "IDS_LBL_EDITTIMER_TITLE"), editBtn);
  caption->setFont(ui::TypeScale::font(13));
  setTextColour(caption, ui::Appearance::secondaryText());
  auto* time = new QLabel(editBtn);
  time->setObjectName(alarm ? QStringLiteral("oAlarmTimeLbl") : QStringLiteral("oTimerTimeLbl"));
  time->setTextFormat(Qt::PlainText);
  time->setFont(ui::TypeScale::font(32));
  // Presses on the icon and the texts must reach the button beneath them, which covers the row up
  // to the switch.
  for (QWidget* w : {static_cast<QWidget*>(icon), static_cast<QWidget*>(caption), static_cast<QWidget*>(time)})
    w->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(0);
  texts->addWidget(caption);
  texts->addWidget(time);
  auto* inside = new QHBoxLayout(editBtn);
  inside->setContentsMargins(15, 6, 10, 6);
  inside->setSpacing(14);
  inside->addWidget(icon);
  inside->addLayout(texts, 1);
  auto* sw = new settingsui::SettingSwitchButton(row);
  sw->setObjectName(alarm ? QStringLiteral("oAlarmSwitch") : QStringLiteral("oTimerSwitch"));
  sw->setAccessibleName(caption->text());
  // Connected to clicked, which setChecked does not emit: updateView can set the switch from the
  // record without the record being written again.
  connect(sw, &QAbstractButton::clicked, this, [this, alarm, sw] { switchDidChangeValue(alarm, sw->isChecked()); });
  connect(editBtn, &QPushButton::clicked, this, [this, alarm] { buttonDidEdit(alarm); });
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 15, 0);
  line->addWidget(editBtn, 1);
  line->addWidget(sw);
  // updateView and updateLayout reach the widgets through these fields, so both rows must be made
  // before either touches them.
  if (alarm) {
    alarmSetTimeBtn_ = editBtn, alarmIcon_ = icon, alarmTimeLbl_ = time, alarmSwitch_ = sw;
  } else {
    timerSetTimeBtn_ = editBtn, timerIcon_ = icon, timerTimeLbl_ = time, timerSwitch_ = sw;
  }
  return row;
}

// Both rows and the buttons exist before updateView runs at the end. If the records are not loaded
// yet, it shows both switches off and leaves the times blank until willAppear.
void OvManageAlarmViewController::viewDidLoad() {
  OvTableViewController::viewDidLoad();
  scrollView_ = new QScrollArea(this);
  QWidget* page = nullptr;
  QVBoxLayout* column = alarmpage::makePage(*scrollView_, 0, &page);
  // Each call makes a new line, since a widget can stand in only one place of the layout.
  auto separator = [] {
    auto* line = new QWidget;
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, ui::Appearance::separator());
    line->setPalette(palette);
    return line;
  };
  column->addWidget(makeRow(true));
  column->addWidget(separator());
  column->addWidget(makeRow(false));
  column->addWidget(separator());
  buttonsRow_ = new QWidget(page);
  buttonsRow_->setObjectName(QStringLiteral("oButtonsView"));
  buttonsRow_->setMinimumHeight(88);
  // The start and resume buttons are in no layout: updateLayout moves them by hand, because where
  // start stands depends on whether resume is shown.
  startBtn_ = new QPushButton(ui::Strings::ids("IDS_BTN_MANAGEALARM_START"), buttonsRow_);
  startBtn_->setObjectName(QStringLiteral("oStartBtn"));
  ui::Appearance::setButtonVariant(startBtn_, QStringLiteral("primary"));
  resumeBtn_ = new QPushButton(ui::Strings::ids("IDS_BTN_MANAGEALARM_RESUME"), buttonsRow_);
  resumeBtn_->setObjectName(QStringLiteral("oResumeBtn"));
  for (QPushButton* b : {startBtn_, resumeBtn_}) {
    b->setFixedSize(kStartButtonWidth, 44);
    b->setFont(ui::TypeScale::font(16));
  }
  // The disabled start button's text.
  startBtn_->setStyleSheet(QStringLiteral("QPushButton:disabled { color: %1; background: %2; border-color: %2; }")
                               .arg(ui::ColorStore::named(QStringLiteral("AlarmDisableButtonTextColor")).name(),
                                    ui::Appearance::inactiveFill().name()));
  connect(startBtn_, &QPushButton::clicked, this, [this] { buttonDidStart(); });
  connect(resumeBtn_, &QPushButton::clicked, this, [this] { buttonDidResume(); });
  // The page's layout sizes this row on its own schedule, which can be after the screen's
  // resizeEvent; the filter catches the row's final width.
  buttonsRow_->installEventFilter(this);
  column->addWidget(buttonsRow_);
  column->addStretch(1);
  alarmpage::showInPlaceOfTable(*this, *scrollView_, page);
  // Tab goes through each row from its time to its switch, then to start and resume. setTabOrder
  // needs both widgets in the same window, so the chain is made after the rows have joined the
  // page.
  setTabOrder(alarmSetTimeBtn_, alarmSwitch_);
  setTabOrder(alarmSwitch_, timerSetTimeBtn_);
  setTabOrder(timerSetTimeBtn_, timerSwitch_);
  setTabOrder(timerSwitch_, startBtn_);
  setTabOrder(startBtn_, resumeBtn_);
  updateView();
}

// The records are read afresh at each appearance, so a time changed on the edit screen shows on
// the way back.
void OvManageAlarmViewController::willAppear(bool animated) {
  OvTableViewController::willAppear(animated);
  PreferenceManager& prefs = PreferenceManager::sharedManager();
  alarmItem_ = AlarmItemData::stored(prefs);
  if (!alarmItem_) {
    // Seven o'clock, switched off, the same default as on the edit screen. It is stored at once
    // because buttonDidStart reads the preferences, not this member.
    alarmItem_ = AlarmItemData(7, 0, -1, 0, false);
    AlarmItemData::store(prefs, alarmItem_);
  }
  offTimerItem_ = OffTimerItemData::stored(prefs);
  if (!offTimerItem_) {
    // Five minutes, switched off, and stored at once for the same reason.
    offTimerItem_ = OffTimerItemData(0, 5, false);
    OffTimerItemData::store(prefs, offTimerItem_);
  }
  updateView();
  // The page's scroll bar stands whenever the page is longer than the view: a desktop has no
  // hidden indicators to flash on appearing.
}

// Can be called at any time and any number of times: it returns until the switches exist, and it
// only reads the records and the manager, so it never changes what it shows.
void OvManageAlarmViewController::updateView() {
  if (!isViewLoaded() || !alarmSwitch_) return;
  const QColor off = ui::ColorStore::named(QStringLiteral("BlackWhite"));
  const bool alarmOn = alarmItem_ && alarmItem_->enabled();
  alarmSwitch_->setChecked(alarmOn);
  alarmIconName_ = alarmOn ? QStringLiteral("btn_alarm_on") : QStringLiteral("btn_alarm_off");
  alarmIcon_->setPixmap(ui::ImageStore::named(alarmIconName_, {kIconSide, kIconSide}, devicePixelRatioF()));
  if (alarmItem_) alarmTimeLbl_->setText(alarmTimeText(alarmItem_->hour(), alarmItem_->minute()));
  setTextColour(alarmTimeLbl_, alarmOn ? kEnabledTimeColour : off);

  const bool timerOn = offTimerItem_ && offTimerItem_->enabled();
  timerSwitch_->setChecked(timerOn);
  timerIconName_ = timerOn ? QStringLiteral("btn_timer_on") : QStringLiteral("btn_timer_off");
  timerIcon_->setPixmap(ui::ImageStore::named(timerIconName_, {kIconSide, kIconSide}, devicePixelRatioF()));
  if (offTimerItem_) timerTimeLbl_->setText(offTimerTimeText(offTimerItem_->hour(), offTimerItem_->minute()));
  setTextColour(timerTimeLbl_, timerOn ? kEnabledTimeColour : off);

  // Start depends on the two records but resume on the manager alone, so this method has to run
  // after the manager changes as well as after a switch.
  startBtn_->setEnabled(isStartEnabled(alarmItem_, offTimerItem_));
  resumeBtn_->setVisible(manager().isPause());
  // Pausing shows the resume button and can shift start, so the places are worked out again with
  // the new state.
  updateLayout();
}

// resizeEvent can call this before the buttons are made, hence the test.
void OvManageAlarmViewController::updateLayout() {
  if (!buttonsRow_) return;
  const int width = buttonsRow_->width();
  const ManageButtons place = manageButtons(width, kStartButtonWidth, manager().isPause());
  // Centres the buttons: in a row 88 high, a button 44 high gets a top of 22.
  const int top = (buttonsRow_->height() - startBtn_->height()) / 2;
  startBtn_->move(place.startLeft, top);
  // resumeRight is measured from the row's right edge and has to be turned into a left position.
  // In a row 400 wide, a distance of 20 and a button 120 wide give 260. It is empty when resume
  // has no place, and the button then stays where it was.
  if (place.resumeRight) resumeBtn_->move(width - *place.resumeRight - resumeBtn_->width(), top);
}

bool OvManageAlarmViewController::eventFilter(QObject* watched, QEvent* event) {
  if (watched == buttonsRow_ && event->type() == QEvent::Resize) updateLayout();
  return OvTableViewController::eventFilter(watched, event);
}

void OvManageAlarmViewController::resizeEvent(QResizeEvent* event) {
  OvTableViewController::resizeEvent(event);
  updateLayout();
}

// Only the record whose switch was clicked is written. If that record is not loaded nothing is
// stored, and updateView turns the switch back off. It also enables or disables start to match the
// new pair of records.
void OvManageAlarmViewController::switchDidChangeValue(bool alarmSwitch, bool on) {
  PreferenceManager& prefs = PreferenceManager::sharedManager();
  if (alarmSwitch && alarmItem_) {
    alarmItem_->setEnabled(on);
    AlarmItemData::store(prefs, alarmItem_);
  } else if (!alarmSwitch && offTimerItem_) {
    offTimerItem_->setEnabled(on);
    OffTimerItemData::store(prefs, offTimerItem_);
  }
  updateView();
}

void OvManageAlarmViewController::buttonDidStart() {
  PreferenceManager& prefs = PreferenceManager::sharedManager();
  // Takes the records from the preferences, where the switches and the edit screen put every
  // change, and so does not rely on the copies held here. A refusal shows a dialog with a single
  // OK button and no alarm screen.
  if (manager().startWithAlarmItemData(AlarmItemData::stored(prefs), OffTimerItemData::stored(prefs))) {
    showAlarmView();
  } else {
    OKCancelDialogView::showWithTitle(ui::Strings::ids("IDS_LBL_MANAGEALARM_FAILED_START"), QString(),
                                      ui::Strings::ids("IDS_BTN_OK"), QString(), {});
  }
  // Runs after success and refusal alike, since the attempt may have changed whether the manager
  // is paused.
  updateView();
}

// A resume that fails opens nothing and shows no message; updateView then keeps or hides the
// button as the manager's state says.
void OvManageAlarmViewController::buttonDidResume() {
  if (manager().resume()) showAlarmView();
  updateView();
}

// Both callers come here only after the manager has accepted the start or the resume. The delegate
// is set before the view is presented, so an early unlock still reaches this screen.
void OvManageAlarmViewController::showAlarmView() {
  ui::PresentationHost* host = presentationHostOf(*this);
  if (!host) return;
  auto* view = new AlarmViewController(manager());
  view->setDelegate(this);
  alarmView_ = view;
  host->present(view, false);
}

// The filter is how the edit screen learns which record to edit: its setFilter looks for an item
// of one of these two types whose value is true. Just one is added, so the mode is never in doubt.
void OvManageAlarmViewController::buttonDidEdit(bool alarm) {
  auto filter = BaseMediaQueryFilter::filter();
  filter->addQueryItem(QueryItem::queryItemWithType(alarm ? QueryItemTypeAlarm : QueryItemTypeOffTimer, platform::Value(true)));
  pushListContainerVCWithFilter(filter, ui::Strings::ids(alarm ? "IDS_LBL_EDITALARM_TITLE" : "IDS_LBL_EDITTIMER_TITLE"),
                                ViewTypeEditAlarm, -1, nullptr, false, false);
}

// A manager already paused is left as it is. While the off timer runs, unlocking only pauses, so
// the rest of the countdown can be resumed; with no off timer running, it stops the manager.
void OvManageAlarmViewController::alarmViewControllerWillUnlock(AlarmViewController&) {
  if (!manager().isPause()) {
    if (manager().isOffTimerRunning())
      manager().pause();
    else
      manager().stop();
  }
  updateView();
  updateLayout();
}

void OvManageAlarmViewController::alarmViewControllerDidUnlock(AlarmViewController& view) {
  ui::PresentationHost* host = presentationHostOf(*this);
  // Dismissing removes the host's top screen, so it is done only while the alarm view is that one;
  // otherwise another screen would close in its place.
  if (host && !host->presented().empty() && host->presented().back() == &view) host->dismiss(false);
  // The keyboard goes back to this screen, as the view that had it is leaving.
  setFocus();
}

std::unique_ptr<BaseMediaQuery> OvManageAlarmViewController::createMediaQuery() { return nullptr; }

}  // namespace alarmui
