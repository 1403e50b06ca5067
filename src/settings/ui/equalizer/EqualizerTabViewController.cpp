/*
 * Builds the equaliser screen and the preset list on its first tab. The container keeps three
 * child screens in a stack; on a tab change it swaps the front one, passes the appearance
 * callbacks on by hand and starts an editor from the equaliser the player reports. Neither class
 * keeps its own record of the chosen preset: it is asked of the player port, and edits go out
 * through that port and the preset store. Both listen for the equaliser-changed notification
 * between willAppear and didDisappear, so each reads the state afresh when it appears.
 */
#include "settings/ui/equalizer/EqualizerTabViewController.h"

#include "library/model/BaseMediaQuery.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QVariantMap>

#include "playback/control/MusicPlayManager.h"
#include "settings/models/EqualizerPresetChoices.h"
#include "settings/ui/equalizer/EqualizerDialogs.h"
#include "settings/ui/ports/MusicPlayManagerEqualizerPort.h"
#include "settings/ui/ports/SettingsPorts.h"
#include "settings/ui/rows/SettingCells.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/PresentationHost.h"
#include "ui/stores/Strings.h"
#include "ui/table/TableView.h"

namespace settingsui {

// ---- Preset list -----------------------------------------------------------------------------

OvEqualizerPresetViewController::OvEqualizerPresetViewController(EqualizerManager& store, EqualizerPlayerPort& player,
                                                                 QWidget* parent)
    : shell::OvTableViewController(parent), store_(store), player_(player) {
  setObjectName(QStringLiteral("OvEqualizerPresetViewController"));
  setHideSearchCell(true);
}

int OvEqualizerPresetViewController::numberOfSections() const { return int(store_.sectionCount()); }

int OvEqualizerPresetViewController::numberOfRows(int section) const {
  return int(store_.getRowCountInSection(section));
}

// The check mark is worked out on each call by comparing this row's path with the player's current
// one, so moving the check takes no more than a reload.
QVariant OvEqualizerPresetViewController::cellData(ui::IndexPath path) const {
  QVariantMap cell;
  cell["title"] = QString::fromStdString(store_.getNameWithIndexPath({path.section, path.row}));
  cell["on"] = player_.equalizerType() == EqualizerIndexPath{path.section, path.row};
  // The very last row's line runs the whole width.
  const int lastSection = numberOfSections() - 1;
  // With two sections and three rows in the last, only the path {1, 2} gets false here; the other
  // rows keep their margin.
  cell["separatorMarginEnabled"] = !(path.section == lastSection && path.row == numberOfRows(lastSection) - 1);
  return cell;
}

// The 30 is also the height given to the header renderer in viewDidLoad, so change the two
// together. A section past the last one gets no header.
int OvEqualizerPresetViewController::headerHeight(int section) const { return section < numberOfSections() ? 30 : 0; }

QString OvEqualizerPresetViewController::headerTitle(int section) const {
  return ui::Strings::ids(section == 0 ? "IDS_LBL_EQUALIZER_HEADER_PRESET" : "IDS_LBL_EQUALIZER_HEADER_USER");
}

void OvEqualizerPresetViewController::didSelectRow(ui::IndexPath path) {
  // The choice is shown by the check from cellData, not by the table's highlight, so the highlight
  // goes even when the row is then rejected.
  tableView()->view()->clearSelection();
  if (path.row < 0 || path.row >= numberOfRows(path.section)) return;
  player_.setEqualizerType({path.section, path.row});
  reloadData();
}

// User presets get a single action and the fixed section gets none, which is why commitEditAction
// can ignore the action index.
std::vector<ui::EditAction> OvEqualizerPresetViewController::editActions(ui::IndexPath path) const {
  if (!isEditingCellAtIndexPath(path)) return {};
  return {ui::EditAction{ui::Strings::ids("IDS_BTN_EDIT"), false}};
}

void OvEqualizerPresetViewController::commitEditAction(ui::IndexPath path, int) { commitEditingAtIndexPath(path); }

// Opens a chain of dialogs and returns; the actual change is made later by renamePreset or
// deletePreset, called from the dialogs' answers.
void OvEqualizerPresetViewController::commitEditingAtIndexPath(ui::IndexPath path) {
  if (!isEditingCellAtIndexPath(path) || path.row < 0 || path.row >= numberOfRows(path.section)) return;
  const QString name = QString::fromStdString(store_.getNameWithIndexPath({path.section, path.row}));
  // The row alone is carried through the dialogs, as renamePreset and deletePreset both put it in
  // kUserSection themselves.
  const int64_t row = path.row;
  // The answers can arrive after this list has been destroyed. The QPointer then reads as null, so
  // each callback tests it before touching the list.
  QPointer<OvEqualizerPresetViewController> self(this);
  // Titled with a preset's own format: the playlist menu's format reads "Playlist “name”", which
  // would call the preset a playlist.
  EditEqualizerPresetDialogView::showWithTitle(
      ui::Strings::formatIds("IDS_LBL_DIALOG_EDITPRESET_TITLE", {name}), [self, row, name](DialogBaseView&, int64_t tag) {
        if (!self) return;
        if (tag == EditEqualizerPresetDialogView::kRename) {
          EditTextDialogView::showWithTitle(
              ui::Strings::ids("IDS_LBL_DIALOG_EQUALIZERPRESET_RENAME_TITLE"),
              ui::Strings::ids("IDS_LBL_DIALOG_EQUALIZERPRESET_RENAME_MESSAGE"), name, ui::Strings::ids("IDS_BTN_OK"),
              ui::Strings::ids("IDS_BTN_CANCEL"), [self, row](DialogBaseView& dialog, int64_t index) {
                // Index 1 is taken as the confirming button and any other answer changes nothing.
                // The cast relies on the callback being handed the same EditTextDialogView that
                // was opened here.
                if (self && index == 1)
                  self->renamePreset(row, static_cast<EditTextDialogView&>(dialog).editText().toStdString());
              });
        } else if (tag == EditEqualizerPresetDialogView::kDelete) {
          OKCancelDialogView::showWithTitle(name, ui::Strings::ids("IDS_LBL_DIALOG_EQUALIZERPRESET_DELETE_MESSAGE"),
                                            ui::Strings::ids("IDS_BTN_DELETE"), ui::Strings::ids("IDS_BTN_CANCEL"),
                                            [self, row](DialogBaseView&, int64_t index) {
                                              if (self && index == 1) self->deletePreset(row);
                                            });
        }
      });
}

// Changes the name on the settings fetched from the store and writes the whole set back to the
// same row, so the other values stay as they were. A row for which the store returns no settings
// is ignored.
void OvEqualizerPresetViewController::renamePreset(int64_t row, const std::string& name) {
  auto settings = store_.getSettingsWithIndexPath({EqualizerManager::kUserSection, row});
  if (!settings) return;
  settings->setEqualizerName(name);
  store_.updateUserInfoManager(*settings, row);
  reloadData();
}

void OvEqualizerPresetViewController::deletePreset(int64_t row) {
  // The row was captured when the dialog opened, so it is checked again against the present count.
  if (row < 0 || row >= store_.getRowCountInSection(EqualizerManager::kUserSection)) return;
  // Read before the deletion, because the correction below needs the selection as it stood with
  // the old row numbers.
  const EqualizerIndexPath selected = player_.equalizerType();
  store_.deleteUserInfoManager(row);
  // The earphone side is told the same path, since it too refers to presets by position.
  EarphoneEventPort::shared().deleteEqualizerAtIndexPath({EqualizerManager::kUserSection, row});
  // Rows after the deleted one move up: with user row 3 selected and row 1 deleted, the same
  // preset now stands at row 2. An empty result leaves the player's selection untouched.
  if (auto corrected = selectionAfterDeletingUserPreset(selected, row)) player_.setEqualizerType(*corrected);
  reloadData();
}

void OvEqualizerPresetViewController::viewDidLoad() {
  // This name must match the one cellKind returns, or the rows would not find their renderer.
  tableView()->registerRenderer(QStringLiteral("SettingCheckCell"), std::make_shared<SettingCheckCellRenderer>());
  tableView()->registerRenderer(QStringLiteral("header"), std::make_shared<SettingHeaderRenderer>(30));
  OvTableViewController::viewDidLoad();
}

void OvEqualizerPresetViewController::willAppear(bool animated) {
  OvTableViewController::willAppear(animated);
  // The callback holds a bare this, so the observation must not outlast the list; didDisappear
  // ends it by clearing the token.
  observer_ = platform::NotificationCenter::defaultCenter().addObserver(
      MusicPlayManagerDidChangeEqualizerNotification, nullptr, [this](const platform::Notification&) { reloadData(); });
  // Inside the equaliser screen the list has no mini player.
  hideBottomView();
  // Changes made while the list was off screen were not observed, so the check marks are brought
  // up to date here.
  reloadData();
}

void OvEqualizerPresetViewController::didDisappear(bool animated) {
  observer_ = {};
  OvTableViewController::didDisappear(animated);
}

// ---- Container -------------------------------------------------------------------------------

namespace {

struct TabRow {
  const char* outlet;
  const char* titleKey;
};
// The order must follow the EqualizerTabType values 0 to 2, as titleFromEqualizerType and the
// button loop index this table by type.
constexpr TabRow kTabs[] = {{"oPresetBtn", "IDS_TITLE_EQUALIZER_PRESET"},
                            {"oGraphicBtn", "IDS_TITLE_EQUALIZER_GRAPHICAL"},
                            {"oSplineBtn", "IDS_TITLE_EQUALIZER_SPLINE"}};

}  // namespace

// A type outside 0 to 2 gives an empty title instead of reading past the table.
QString EqualizerTabViewController::titleFromEqualizerType(int64_t type) {
  if (type < 0 || type > 2) return {};
  return ui::Strings::ids(kTabs[type].titleKey);
}

EqualizerTabViewController* EqualizerTabViewController::initWithEqualizerType(int64_t equalizerType) {
  // Built on the first call and kept for the life of the program. The screen and its children hold
  // the port by reference, so it has to outlive them all.
  static MusicPlayManagerEqualizerPort port(shell::listPlayManager());
  // The screen is created without a parent, so the caller has to place it under one or delete it.
  return new EqualizerTabViewController(equalizerType, EqualizerManager::sharedManager(), port);
}

EqualizerTabViewController::EqualizerTabViewController(int64_t equalizerType, EqualizerManager& store,
                                                       EqualizerPlayerPort& player, QWidget* parent)
    : ui::Screen(parent), player_(player) {
  setObjectName(QStringLiteral("EqualizerTabViewController"));
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, ui::Appearance::panelGround());
  setPalette(pal);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* header = new QWidget(this);
  auto* headerLayout = new QHBoxLayout(header);
  headerLayout->setContentsMargins(12, 6, 12, 6);
  titleLbl_ = new QLabel(header);
  titleLbl_->setObjectName(QStringLiteral("oTitleLbl"));
  QFont bold = titleLbl_->font();
  bold.setBold(true);
  titleLbl_->setFont(bold);
  // The switch's words stand beside it; the switch is the settings rows' own.
  switchTitleLbl_ = new QLabel(ui::Strings::ids("IDS_LBL_EQUALIZER_SWITCH"), header);
  switchTitleLbl_->setObjectName(QStringLiteral("oEqualizerSwitchTitle"));
  switch_ = new SettingSwitchButton(header);
  switch_->setObjectName(QStringLiteral("oEqualizerSwitch"));
  switch_->setAccessibleName(switchTitleLbl_->text());
  switch_->setToolTip(switchTitleLbl_->text());
  switch_->setChecked(player_.equalizerOn());
  // Bound to clicked, which setChecked does not emit. The switch can therefore be set from the
  // player's state without that being sent back to the player as a user's change.
  connect(switch_, &QAbstractButton::clicked, this, &EqualizerTabViewController::equalizerOn);
  closeBtn_ = new QPushButton(ui::Strings::ids("IDS_LBL_CLOSE"), header);
  auto* close = closeBtn_;
  close->setObjectName(QStringLiteral("oCloseBtn"));
  connect(close, &QPushButton::clicked, this, &EqualizerTabViewController::dismissEqualizer);
  headerLayout->addWidget(titleLbl_, 1);
  headerLayout->addWidget(switchTitleLbl_);
  headerLayout->addWidget(switch_);
  headerLayout->addWidget(close);
  layout->addWidget(header);

  content_ = new QStackedWidget(this);
  content_->setObjectName(QStringLiteral("oContentView"));
  layout->addWidget(content_, 1);
  // The three pages are made without a parent; addWidget below hands them to the stack, which then
  // owns them. They share the container's player and store, so a change made on one is seen by the
  // others.
  preset_ = new OvEqualizerPresetViewController(store, player);
  preset_->setTag(EqualizerTabTypePreset);
  graphic_ = new OvEqualizerGraphicViewController(store, player);
  graphic_->setTag(EqualizerTabTypeGraphic);
  graphic_->setDelegate(this);
  spline_ = new OvEqualizerSplineViewController(store, player);
  spline_->setTag(EqualizerTabTypeSpline);
  spline_->setDelegate(this);
  content_->addWidget(preset_);
  content_->addWidget(graphic_);
  content_->addWidget(spline_);

  auto* tabs = new QWidget(this);
  tabs->setObjectName(QStringLiteral("oTabView"));
  auto* tabLayout = new QHBoxLayout(tabs);
  tabLayout->setContentsMargins(0, 0, 0, 0);
  tabLayout->setSpacing(0);
  for (int64_t type = 0; type < 3; ++type) {
    auto* b = new QPushButton(ui::Strings::ids(kTabs[type].titleKey), tabs);
    b->setObjectName(QString::fromLatin1(kTabs[type].outlet));
    b->setCheckable(true);
    b->setMinimumHeight(44);
    b->setFlat(true);
    b->setStyleSheet(QStringLiteral("QPushButton { border: none; border-top: 1px solid %1; border-radius: 0; background: white; }"
                                    "QPushButton:checked { color: %2; font-weight: bold; }")
                         .arg(ui::Appearance::separator().name(QColor::HexArgb), ui::Appearance::accent().name()));
    // The type is captured by value, so each button keeps its own index after the loop has moved
    // on.
    connect(b, &QPushButton::clicked, this, [this, type] { changeContentsOfEqualizerType(type); });
    itemBtns_[size_t(type)] = b;
    tabLayout->addWidget(b);
  }
  layout->addWidget(tabs);
  navigationItem().title = titleFromEqualizerType(equalizerType);
  auto* closeAction = new QAction(ui::Strings::ids("IDS_LBL_CLOSE"), this);
  connect(closeAction, &QAction::triggered, this, &EqualizerTabViewController::dismissEqualizer);
  navigationItem().rightActions = {closeAction};
  // Has to come last, as it uses the stack, the title label and the three buttons made above.
  changeContentsOfEqualizerType(equalizerType);
}

QWidget* EqualizerTabViewController::viewControllerFromEqualizerType(int64_t type) const {
  switch (type) {
    case EqualizerTabTypePreset: return preset_;
    case EqualizerTabTypeGraphic: return graphic_;
    case EqualizerTabTypeSpline: return spline_;
    default: return nullptr;
  }
}

void EqualizerTabViewController::setHeaderTitle(const QString& title) {
  headerTitle_ = title;
  if (titleLbl_->text() != title) titleLbl_->setText(title);
}

void EqualizerTabViewController::changeContentsOfEqualizerType(int64_t type) {
  QWidget* screen = viewControllerFromEqualizerType(type);
  // An unknown type changes nothing. If the constructor was given one, selected_ stays -1 and the
  // preset list is in front, being the first page added to the stack.
  if (!screen) return;
  // The widget test alone would not do: the preset list is already in front while selected_ is
  // still -1, and the first call for that tab must still set the title and the buttons.
  if (type == selected_ && content_->currentWidget() == screen) return;
  // Taken before the swap, after which currentWidget is the new page. The old page's transition
  // begins before the swap and ends after it, and both steps are left out while this screen itself
  // is not visible.
  auto* previous = qobject_cast<ui::Screen*>(content_->currentWidget());
  const bool shown = isVisibleScreen();
  if (shown && previous && previous != screen) previous->beginAppearanceTransition(false, false);
  // An editor is loaded after the swap but before its appearance callbacks, so these run on one
  // that already holds the playing settings. The preset list fails the cast and needs no such
  // start.
  content_->setCurrentWidget(screen);
  // An editor always starts from what plays now.
  if (auto* editor = qobject_cast<EqualizerViewControllerBase*>(screen))
    editor->startEdittingAtUserSettingEqualizerWithID(player_.equalizerType());
  if (shown && previous && previous != screen) previous->endAppearanceTransition();
  if (shown) {
    auto* next = qobject_cast<ui::Screen*>(screen);
    next->beginAppearanceTransition(true, false);
    next->endAppearanceTransition();
  }
  selected_ = type;
  setHeaderTitle(titleFromEqualizerType(type));
  navigationItem().title = headerTitle_;
  navigationItemChanged();
  for (int64_t i = 0; i < 3; ++i) itemBtns_[size_t(i)]->setChecked(i == type);
}

std::vector<ui::Screen*> EqualizerTabViewController::visibleChildScreens() const {
  if (auto* s = qobject_cast<ui::Screen*>(content_->currentWidget())) return {s};
  return {};
}

// The switch has already flipped by the time clicked is emitted, so isChecked gives the new state.
void EqualizerTabViewController::equalizerOn() { player_.setEqualizerOn(switch_->isChecked()); }

void EqualizerTabViewController::dismissEqualizer() {
  // Climbs from the parent upwards and dismisses the nearest host, leaving any further out alone.
  // Without a host among the ancestors nothing happens.
  for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
    if (auto* host = qobject_cast<ui::PresentationHost*>(w)) {
      host->dismiss(true);
      return;
    }
  }
}

void EqualizerTabViewController::willAppear(bool) {
  // Inside a navigation stack the bar shows the title and Close.
  const bool inBar = navStack() != nullptr;
  titleLbl_->setVisible(!inBar);
  closeBtn_->setVisible(!inBar);
  // The equaliser may have been switched elsewhere while no observer was set, so the state is read
  // again before listening starts.
  switch_->setChecked(player_.equalizerOn());
  observer_ = platform::NotificationCenter::defaultCenter().addObserver(
      MusicPlayManagerDidChangeEqualizerNotification, nullptr,
      [this](const platform::Notification&) { switch_->setChecked(player_.equalizerOn()); });
}

// Dropping the token ends the observation, whose callback uses this and the switch.
void EqualizerTabViewController::didDisappear(bool) { observer_ = {}; }

std::unique_ptr<BaseMediaQuery> OvEqualizerPresetViewController::createMediaQuery() { return nullptr; }

}  // namespace settingsui
