/*
 * Builds a panel in code with two labels and three buttons, and ties it to the player and the
 * notification center. A button press travels out as a posted notification, while the labels are
 * filled by pulling the current state from the player and the preset managers. The labels exist
 * only once viewDidLoad has run, and change observers are held from willAppear until didDisappear.
 * No list rows are involved, so the base class's table is squeezed out of the layout.
 */
#include "earphones/ui/OvEarphoneTestViewController.h"

#include "library/model/BaseMediaQuery.h"

#include <QBoxLayout>
#include <QFormLayout>

#include "earphones/library/OvEarphoneData.h"
#include "earphones/library/OvEarphoneLibraryNotifications.h"
#include "playback/control/MusicPlayManager.h"
#include "settings/presets/EqualizerManager.h"
#include "settings/presets/SurroundManager.h"
#include "ui/stores/Strings.h"
#include "ui/table/TableView.h"

namespace earphonesui {

OvEarphoneTestViewController::OvEarphoneTestViewController(MusicPlayManager* player, QWidget* parent)
    : OvTableViewController(parent), player_(player) {
  setHideSearchCell(true);
}

// The fallback is looked up on each call, so a null player passed to the constructor means the
// shared one.
MusicPlayManager& OvEarphoneTestViewController::player() const {
  return player_ ? *player_ : MusicPlayManager::sharedManager();
}

void OvEarphoneTestViewController::viewDidLoad() {
  // The base goes first because the layout and table view used further down are not created here.
  OvTableViewController::viewDidLoad();
  auto* panel = new QWidget(this);
  panel->setObjectName(QStringLiteral("oTestPanel"));
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(12);
  auto* labels = new QFormLayout;
  oEqualizerName_ = new QLabel(panel);
  oEqualizerName_->setObjectName(QStringLiteral("oEqualizerName"));
  oSurroundName_ = new QLabel(panel);
  oSurroundName_->setObjectName(QStringLiteral("oSurroundName"));
  labels->addRow(ui::Strings::ids("IDS_LBL_SETTING_ROW_EQUALIZER"), oEqualizerName_);
  labels->addRow(ui::Strings::ids("IDS_LBL_SETTING_ROW_SURROUND"), oSurroundName_);
  column->addLayout(labels);
  // The button names are the test's own words, as the screen's title is.
  const struct {
    const char* name;
    const char* title;
    void (OvEarphoneTestViewController::*action)();
  } buttons[] = {{"oSingleClickBtn", "Single Click", &OvEarphoneTestViewController::actionSingleClick},
                 {"oDoubleClickBtn", "Double Click", &OvEarphoneTestViewController::actionDoubleClick},
                 {"oLongClickBtn", "Long Click", &OvEarphoneTestViewController::actionLongClick}};
  for (const auto& b : buttons) {
    auto* button = new QPushButton(QString::fromLatin1(b.title), panel);
    button->setObjectName(QString::fromLatin1(b.name));
    button->setMinimumHeight(40);
    // The member pointer is copied into the lambda: b refers to a local array that is gone by the
    // time a click arrives.
    connect(button, &QPushButton::clicked, this, [this, action = b.action] { (this->*action)(); });
    column->addWidget(button);
  }
  column->addStretch(1);
  // The screen has no rows: the panel takes the list's place.
  if (auto* box = qobject_cast<QBoxLayout*>(layout())) {
    // The base shows its list again on every reload: it keeps no room instead.
    if (tableView()) tableView()->setMaximumHeight(0);
    // Index 0 puts the panel ahead of whatever the layout already holds, and stretch 1 lets it
    // take the free height.
    box->insertWidget(0, panel, 1);
  } else {
    panel->setGeometry(rect());
  }
}

void OvEarphoneTestViewController::willAppear(bool animated) {
  OvTableViewController::willAppear(animated);
  auto& center = platform::NotificationCenter::defaultCenter();
  // Starting from an empty list keeps two tokens, not four, if the screen appears again without
  // having disappeared.
  observers_.clear();
  for (const char* name : {MusicPlayManagerDidChangeEqualizerNotification, MusicPlayManagerDidChangeSurroundNotification})
    observers_.push_back(center.addObserver(name, nullptr, [this](const platform::Notification&) { updateSettings(); }));
  // The presets may have changed while nothing was observed, so the labels are refreshed once
  // without waiting for a notification.
  updateSettings();
}

void OvEarphoneTestViewController::didDisappear(bool animated) {
  OvTableViewController::didDisappear(animated);
  observers_.clear();
}

// Wraps the value in an OvEarphoneData under the data-received key and posts it with this
// controller as sender. The click actions pass 1, 2 and 3, so Double Click posts a value of 2.
void OvEarphoneTestViewController::sendButtonEvent(int64_t value) {
  platform::UserObjects objects;
  objects[OvEarphoneLibraryDataReceivedDataKey] = OvEarphoneData::initWithValue(value);
  platform::NotificationCenter::defaultCenter().post(OvOldEarphoneLibraryDataReceivedNotification, this, {},
                                                     std::move(objects));
}

void OvEarphoneTestViewController::updateSettings() {
  // Both labels are created together in viewDidLoad, so testing one covers both when this public
  // method is called earlier.
  if (!oEqualizerName_) return;
  MusicPlayManager& p = player();
  // The equaliser type is a section and row pair, which serves directly as the index path for the
  // name lookup.
  const auto [section, row] = p.equalizerType();
  oEqualizerName_->setText(QString::fromStdString(EqualizerManager::sharedManager().getNameWithIndexPath({section, row})));
  oEqualizerName_->setEnabled(p.equalizerOn());
  // There may be no preset at this index, and a preset may have no name; both cases leave the
  // label empty.
  const auto preset = SurroundManager::sharedManager().presetAtIndex(p.surroundIndex());
  oSurroundName_->setText(preset ? QString::fromStdString(preset->name().value_or("")) : QString());
  oSurroundName_->setEnabled(p.surroundOn());
}

std::unique_ptr<BaseMediaQuery> OvEarphoneTestViewController::createMediaQuery() { return nullptr; }

}  // namespace earphonesui
