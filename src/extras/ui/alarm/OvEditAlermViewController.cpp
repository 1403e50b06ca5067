/*
 * Edits one stored record, the alarm or the off timer. setFilter chooses which, reads it from the
 * preferences or builds a default, and sets alarmMode_, which later steps use to pick the labels,
 * the picker's rows and the record to write. updateView carries the record into the widgets; the
 * picker and the song row carry choices back through storeRecord. The song choice takes a detour:
 * selectMusic registers this screen with the shared SelectAlermMusic and presents a chooser, and
 * the answer arrives in selectAlermMusic. setFilter and viewDidLoad may run in either order, since
 * both end in updateView, which does nothing until the picker exists.
 */
#include "extras/ui/alarm/OvEditAlermViewController.h"

#include "library/model/BaseMediaQuery.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QListWidget>
#include <cmath>
#include <utility>

#include "extras/ui/alarm/AlarmPage.h"
#include "extras/ui/alarm/AlarmTimePicker.h"
#include "library/db/QueryItem.h"
#include "library/model/BaseMediaItem.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "library/model/DocumentMediaQuery.h"
#include "library/model/OVUtilityMediaItem.h"
#include "library/model/iTunesMediaQuery.h"
#include "library/prefs/PreferenceManager.h"
#include "shell/container/TabContentsNavigationController.h"
#include "shell/frame/TopTabViewController.h"
#include "ui/controls/HighlightedEffectButton.h"
#include "ui/controls/ScrollInsideScrollView.h"
#include "ui/controls/TickerLabel.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/PresentationHost.h"
#include "ui/stores/Strings.h"
#include "ui/stores/TypeScale.h"
#include "ui/table/TableView.h"

namespace alarmui {
namespace {

// A missing filter or a missing item counts as false, and so does an item whose value is false:
// its presence alone does not choose a mode.
bool filterSays(const BaseMediaQueryFilter* filter, QueryItemType type) {
  if (!filter) return false;
  auto item = filter->queryItemOfQueryType(type);
  return item && item->value().toBool();
}

// Climbs the parent chain, starting above the widget itself, to the nearest host. Null means the
// screen is not inside one, and callers then present or dismiss nothing.
ui::PresentationHost* editHostOf(QWidget& widget) {
  for (QObject* p = widget.parent(); p; p = p->parent())
    if (auto* host = qobject_cast<ui::PresentationHost*>(p)) return host;
  return nullptr;
}

// Any device type other than 0 or 1 gives null, which updateMusicView shows as no song chosen. The
// record holds the id unsigned while the query takes it signed; this cast undoes the one in
// selectAlermMusic, so an id of -5, held as 18446744073709551611, becomes -5 again.
std::shared_ptr<BaseMediaItem> loadAlarmSong(int64_t deviceType, uint64_t songId) {
  std::unique_ptr<BaseMediaQuery> query;
  if (deviceType == 0) query = std::make_unique<iTunesMediaQuery>();
  else if (deviceType == 1) query = std::make_unique<DocumentMediaQuery>();
  return query ? query->loadSongWithID(static_cast<int64_t>(songId)) : nullptr;
}

}  // namespace

OvEditAlermViewController::OvEditAlermViewController(QWidget* parent)
    : shell::OvTableViewController(parent), songLoader_(loadAlarmSong) {
  setHideSearchCell(true);
}

OvEditAlermViewController::~OvEditAlermViewController() {
  // A choice still open must not reach a screen that is gone.
  SelectAlermMusic::sharedInstance().forget(this);
}

// The alarm is tested first, so a filter that says both edits the alarm. One that says neither
// leaves the mode and the records as they were.
void OvEditAlermViewController::setFilter(std::shared_ptr<BaseMediaQueryFilter> filter) {
  OvTableViewController::setFilter(filter);
  PreferenceManager& prefs = PreferenceManager::sharedManager();
  if (filterSays(filter.get(), QueryItemTypeAlarm)) {
    alarmItem_ = AlarmItemData::stored(prefs);
    // Seven o'clock, switched off. The default is only held in memory here; storeRecord writes it
    // once a choice is made.
    if (!alarmItem_) alarmItem_ = AlarmItemData(7, 0, -1, 0, false);
    alarmMode_ = true;
  } else if (filterSays(filter.get(), QueryItemTypeOffTimer)) {
    offTimerItem_ = OffTimerItemData::stored(prefs);
    // No hours and five minutes, switched off, and likewise not written here.
    if (!offTimerItem_) offTimerItem_ = OffTimerItemData(0, 5, false);
    alarmMode_ = false;
  }
  updateView();
}

QString OvEditAlermViewController::unitHourString() const {
  return ui::Strings::ids(alarmMode_ ? "IDS_LBL_EDITALARM_UNIT_HOUR" : "IDS_LBL_EDITTIMER_UNIT_HOUR");
}

QString OvEditAlermViewController::unitMinuteString() const {
  return ui::Strings::ids(alarmMode_ ? "IDS_LBL_EDITALARM_UNIT_MIN" : "IDS_LBL_EDITTIMER_UNIT_MIN");
}

// Builds the widgets from top to bottom and fills them last: updateView takes picker_ as the sign
// that the others exist, so it must not run with the picker made and the song row still missing.
void OvEditAlermViewController::viewDidLoad() {
  OvTableViewController::viewDidLoad();
  scrollView_ = new ScrollInsideScrollView(this);
  QWidget* page = nullptr;
  QVBoxLayout* column = alarmpage::makePage(*scrollView_, 12, &page);

  musicView_ = new QWidget(page);
  musicView_->setObjectName(QStringLiteral("oMusicView"));
  musicView_->setFixedHeight(52);
  musicSelectBtn_ = new HighlightedEffectButton(musicView_);
  musicSelectBtn_->setObjectName(QStringLiteral("oMusicSelectBtn"));
  musicSelectBtn_->setNormalColor(std::nullopt);
  musicSelectBtn_->setHighlightedColor(QColor(217, 217, 217));
  musicSelectBtn_->setFlat(true);
  musicSelectBtn_->setCursor(Qt::PointingHandCursor);
  musicTitleLbl_ = new QLabel(ui::Strings::ids("IDS_LBL_EDITALARM_MUSIC"), musicSelectBtn_);
  musicTitleLbl_->setObjectName(QStringLiteral("oMusicTitleLbl"));
  musicTitleLbl_->setFont(ui::TypeScale::font(15));
  // As wide as its text.
  musicTitleLbl_->setFixedWidth(static_cast<int>(std::ceil(QFontMetricsF(musicTitleLbl_->font()).horizontalAdvance(musicTitleLbl_->text()))));
  musicLbl_ = new TickerLabel(musicSelectBtn_);
  musicLbl_->setObjectName(QStringLiteral("oMusicLbl"));
  musicLbl_->setFont(ui::TypeScale::font(15));
  musicLbl_->setTextColor(ui::Appearance::text());
  musicLbl_->setTextAlignment(2);
  // The labels lie on top of the button and would take the presses meant for it; letting the mouse
  // through makes the whole row clickable.
  for (QWidget* w : {static_cast<QWidget*>(musicTitleLbl_), static_cast<QWidget*>(musicLbl_)})
    w->setAttribute(Qt::WA_TransparentForMouseEvents);
  // The row opens the song choice: a chevron says so.
  auto* chevron = new QLabel(QStringLiteral("›"), musicSelectBtn_);
  chevron->setFont(ui::TypeScale::font(21));
  chevron->setStyleSheet(QStringLiteral("color: %1;").arg(ui::Appearance::secondaryText().name()));
  chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* inside = new QHBoxLayout(musicSelectBtn_);
  inside->setContentsMargins(15, 0, 15, 0);
  inside->setSpacing(16);
  inside->addWidget(musicTitleLbl_);
  inside->addWidget(musicLbl_, 1);
  inside->addWidget(chevron);
  auto* musicLine = new QVBoxLayout(musicView_);
  musicLine->setContentsMargins(0, 0, 0, 0);
  musicLine->setSpacing(0);
  // The button takes what the separator leaves: 51 of the row's 52 pixels.
  musicLine->addWidget(musicSelectBtn_, 1);
  auto* separator = new QWidget(musicView_);
  separator->setFixedHeight(1);
  separator->setAutoFillBackground(true);
  QPalette line = separator->palette();
  line.setColor(QPalette::Window, ui::Appearance::separator());
  separator->setPalette(line);
  musicLine->addWidget(separator);
  connect(musicSelectBtn_, &QPushButton::clicked, this, [this] { selectMusic(); });
  column->addWidget(musicView_);

  picker_ = new AlarmTimePicker(page);
  // Installed before the picker joins the layout, so that its first placement is seen by
  // eventFilter too.
  picker_->installEventFilter(this);
  connect(picker_, &AlarmTimePicker::didSelectRow, this, [this](int row, int component) { pickerDidSelectRow(row, component); });
  column->addWidget(picker_);
  column->addStretch(1);
  alarmpage::showInPlaceOfTable(*this, *scrollView_, page);
  updateView();
}

// The observer lives only from here to willDisappear, so a return to the foreground cannot restart
// the title's scrolling on a screen that is not showing. The label is null if the view has not
// been loaded.
void OvEditAlermViewController::willAppear(bool animated) {
  OvTableViewController::willAppear(animated);
  if (musicLbl_) musicLbl_->startAnimation();
  // Back from the background, the title scrolls again.
  activeObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
      "ApplicationWillEnterForegroundNotification", nullptr, [this](const platform::Notification&) {
        if (musicLbl_) musicLbl_->startAnimation();
      });
}

void OvEditAlermViewController::willDisappear(bool animated) {
  OvTableViewController::willDisappear(animated);
  if (musicLbl_) musicLbl_->stopAnimation();
  activeObserver_.remove();
}

// A resize can come before viewDidLoad has made the picker and the scroll view, hence the test of
// both.
void OvEditAlermViewController::resizeEvent(QResizeEvent* event) {
  OvTableViewController::resizeEvent(event);
  // Drags over the picker scroll its columns, not the page.
  if (picker_ && scrollView_) scrollView_->setScrollAcceptRects({picker_->geometry()});
}

// Only looks at the event and then passes it to the base class, so the picker still handles its
// own move or resize.
bool OvEditAlermViewController::eventFilter(QObject* watched, QEvent* event) {
  // The page's layout places the picker after this screen's own resize: taken then, its place
  // was stale and a drag on the wheels scrolled the page and cancelled the wheel's press.
  if (watched == picker_ && scrollView_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
    scrollView_->setScrollAcceptRects({picker_->geometry()});
  return OvTableViewController::eventFilter(watched, event);
}

// The model is set before any row is selected, because the row numbers belong to the mode's own
// list of hours and minutes. Component 0 is the hours and 2 the minutes, as in pickerDidSelectRow.
void OvEditAlermViewController::updateView() {
  if (!isViewLoaded() || !picker_) return;
  musicView_->setVisible(alarmMode_);
  AlarmPickerModel model;
  model.alarmMode = alarmMode_;
  picker_->setModel(model, unitHourString(), unitMinuteString());
  if (alarmMode_ && alarmItem_) {
    picker_->selectRow(model.rowForHour(alarmItem_->hour()), 0);
    picker_->selectRow(model.rowForMinute(alarmItem_->minute()), 2);
  } else if (!alarmMode_ && offTimerItem_) {
    picker_->selectRow(model.rowForHour(offTimerItem_->hour()), 0);
    picker_->selectRow(model.rowForMinute(offTimerItem_->minute()), 2);
  }
  updateMusicView();
}

// The prompt to select a song stands in for a title in three cases: the loader gives no song, the
// song has no title, or its title is empty. The off timer has no song, so nothing is loaded for
// it.
void OvEditAlermViewController::updateMusicView() {
  if (!musicView_ || !alarmMode_ || !alarmItem_) return;
  std::shared_ptr<BaseMediaItem> song = songLoader_ ? songLoader_(alarmItem_->deviceType(), alarmItem_->songId()) : nullptr;
  const std::optional<std::string> title = song ? song->title() : std::nullopt;
  musicLbl_->setText(title && !title->empty() ? QString::fromStdString(*title)
                                              : ui::Strings::ids("IDS_LBL_EDITALARM_SELECTMUSIC"));
  musicLbl_->setTextColor(ui::Appearance::text());
}

// Writes the whole record of the current mode and leaves the other one alone. As the edits here
// set only the time or the song, the record keeps the enabled flag it was loaded with.
void OvEditAlermViewController::storeRecord() {
  PreferenceManager& prefs = PreferenceManager::sharedManager();
  if (alarmMode_)
    AlarmItemData::store(prefs, alarmItem_);
  else
    OffTimerItemData::store(prefs, offTimerItem_);
}

// The number of rows depends on the mode, so the range is checked against a model of the current
// one, and before minuteForRow is asked. A choice that is out of range, or made with no record
// loaded, stores nothing.
void OvEditAlermViewController::pickerDidSelectRow(int row, int component) {
  AlarmPickerModel model;
  model.alarmMode = alarmMode_;
  if (component != 0 && component != 2) return;
  if (row < 0 || row >= model.numberOfRows(component)) return;
  if (alarmMode_ && alarmItem_) {
    // An hour's row is the hour itself, row 22 being 22 o'clock. A minute's row need not equal its
    // minute, so that goes through the model.
    if (component == 0) alarmItem_->setHour(row);
    else alarmItem_->setMinute(model.minuteForRow(row));
  } else if (!alarmMode_ && offTimerItem_) {
    if (component == 0) offTimerItem_->setHour(row);
    else offTimerItem_->setMinute(model.minuteForRow(row));
  } else {
    return;
  }
  storeRecord();
}

void OvEditAlermViewController::selectMusic() {
  ui::PresentationHost* host = editHostOf(*this);
  if (!host) return;
  // Registered before the chooser is presented, so an answer always finds its receiver; without a
  // host the method has already returned and no choice is left open.
  SelectAlermMusic::sharedInstance().start(this);
  auto* stack = new shell::RotateNavigationController(new shell::TopTabViewController(VCModeAlarmSong));
  stack->setBarHidden(true);
  chooser_ = stack;
  // A chooser closed without an answer (Escape) ends this choice: a chooser this one was opened
  // from must not have its answer taken by this screen.
  connect(stack, &QObject::destroyed, this, [this, stack] {
    // The pointer is compared, never followed, as the object is being destroyed. After an answer
    // chooser_ is already null, and after a newer chooser has opened it holds that one; in both
    // cases the old chooser's end changes nothing.
    if (chooser_ != stack) return;
    chooser_ = nullptr;
    SelectAlermMusic::sharedInstance().forget(this);
  });
  host->present(stack, true);
}

void OvEditAlermViewController::selectAlermMusic(SelectAlermMusic&, const std::shared_ptr<BaseMediaItem>& item) {
  // Only this screen's own chooser closes, and only while it is the one on top.
  QObject* chooser = std::exchange(chooser_, nullptr);
  if (ui::PresentationHost* host = editHostOf(*this);
      host && chooser && !host->presented().empty() && host->presented().back() == chooser)
    host->dismiss(true);
  // By now the chooser has closed, whatever the answer. An item from another source, or one
  // without an id, leaves the record and the row's title unchanged.
  const DeviceType source = OVUtility::deviceTypeOfMediaItem(item.get());
  if (source != DeviceTypeiTunes && source != DeviceTypeDocument) return;
  if (!alarmItem_ || !item->songID()) return;
  // The id only has meaning within its own library, so the two are set together; loadAlarmSong
  // needs both to find the song again.
  alarmItem_->setDeviceType(source);
  alarmItem_->setSongId(static_cast<uint64_t>(*item->songID()));
  storeRecord();
  updateMusicView();
}

std::unique_ptr<BaseMediaQuery> OvEditAlermViewController::createMediaQuery() { return nullptr; }

}  // namespace alarmui
