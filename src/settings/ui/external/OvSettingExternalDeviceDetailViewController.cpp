#include "settings/ui/external/OvSettingExternalDeviceDetailViewController.h"

#include "library/model/BaseMediaQuery.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QKeyEvent>
#include <QRadioButton>

#include "engine/output/OvLHDC.h"
#include "playback/control/MusicPlayManager.h"
#include "ui/stores/Strings.h"
#include "ui/stores/TypeScale.h"
#include "ui/table/TableView.h"

namespace settingsui {
namespace {

constexpr int kRowHeight = 44;

using Action = void (OvSettingExternalDeviceDetailViewController::*)();
// The rows' actions in row order.
constexpr Action kActions[3] = {&OvSettingExternalDeviceDetailViewController::checkHighQuality,
                                &OvSettingExternalDeviceDetailViewController::checkBalance,
                                &OvSettingExternalDeviceDetailViewController::checkStability};

}  // namespace

OvSettingExternalDeviceDetailViewController::OvSettingExternalDeviceDetailViewController(QWidget* parent)
    : shell::OvTableViewController(parent) {
  setHideSearchCell(true);
  setFocusPolicy(Qt::StrongFocus);
  panel_ = new QWidget(this);
  panel_->setObjectName(QStringLiteral("oQualityPanel"));
  auto* rows = new QVBoxLayout(panel_);
  rows->setContentsMargins(15, 0, 15, 0);
  rows->setSpacing(0);
  // One of three: a radio group, each button's text its label, so a click on the words chooses.
  group_ = new QButtonGroup(this);
  group_->setExclusive(true);
  const char* names[3] = {"oHighQualityBtn", "oBalanceBtn", "oStabilityBtn"};
  const char* titles[3] = {"IDS_LBL_LHDC_HIGH_QUALITY", "IDS_LBL_LHDC_BALANCE", "IDS_LBL_LHDC_STABILITY"};
  for (int row = 0; row < 3; ++row) {
    auto* button = new QRadioButton(ui::Strings::ids(titles[row]), panel_);
    button->setObjectName(QString::fromLatin1(names[row]));
    button->setFont(ui::TypeScale::font(15));
    button->setMinimumHeight(kRowHeight);
    button->setCursor(Qt::PointingHandCursor);
    group_->addButton(button, row);
    rows->addWidget(button);
    buttons_[size_t(row)] = button;
    connect(button, &QRadioButton::clicked, this, kActions[row]);
  }
  rows->addStretch(1);
  refresh();
}

bool OvSettingExternalDeviceDetailViewController::isAvailable() { return OvLHDC::sharedManager().connected(); }

void OvSettingExternalDeviceDetailViewController::viewDidLoad() {
  OvTableViewController::viewDidLoad();
  // The three rows stand in the table's place: they are the whole screen.
  if (auto* box = qobject_cast<QBoxLayout*>(layout())) {
    // The base shows and hides its (empty) table by itself; it keeps no room here.
    box->setStretchFactor(tableView(), 0);
    tableView()->setFixedHeight(0);
    tableView()->hide();
    box->insertWidget(0, panel_, 1);
  }
  setupUI();
}

void OvSettingExternalDeviceDetailViewController::willAppear(bool animated) {
  OvTableViewController::willAppear(animated);
  setupUI();
}

void OvSettingExternalDeviceDetailViewController::setupUI() {
  const int64_t stored = shell::listPlayManager().soundQualityForLHDC();
  mark(stored >= 0 && stored <= 2 ? std::optional<int>(int(stored)) : std::nullopt);
}

void OvSettingExternalDeviceDetailViewController::refresh() { mark(std::nullopt); }

std::optional<int> OvSettingExternalDeviceDetailViewController::chosenRow() const {
  const int row = group_->checkedId();
  return row >= 0 ? std::optional<int>(row) : std::nullopt;
}

void OvSettingExternalDeviceDetailViewController::mark(std::optional<int> row) {
  // An exclusive group keeps one button on: no choice at all needs it let go for a moment.
  group_->setExclusive(false);
  for (int r = 0; r < 3; ++r) buttons_[size_t(r)]->setChecked(row == r);
  group_->setExclusive(true);
}

void OvSettingExternalDeviceDetailViewController::checkHighQuality() {
  refresh();
  mark(LHDCSoundQualityHigh);
  shell::listPlayManager().setSoundQualityForLHDC(LHDCSoundQualityHigh);
}

void OvSettingExternalDeviceDetailViewController::checkBalance() {
  refresh();
  mark(LHDCSoundQualityBalance);
  shell::listPlayManager().setSoundQualityForLHDC(LHDCSoundQualityBalance);
}

void OvSettingExternalDeviceDetailViewController::checkStability() {
  refresh();
  mark(LHDCSoundQualityStability);
  shell::listPlayManager().setSoundQualityForLHDC(LHDCSoundQualityStability);
}

void OvSettingExternalDeviceDetailViewController::keyPressEvent(QKeyEvent* event) {
  // Arrows move the mark as they would move a selection; the choice is stored at once.
  const int64_t stored = shell::listPlayManager().soundQualityForLHDC();
  const int current = stored >= 0 && stored <= 2 ? int(stored) : 0;
  if (event->key() == Qt::Key_Down && current < 2) {
    (this->*kActions[current + 1])();
  } else if (event->key() == Qt::Key_Up && current > 0) {
    (this->*kActions[current - 1])();
  } else {
    OvTableViewController::keyPressEvent(event);
  }
}

std::unique_ptr<BaseMediaQuery> OvSettingExternalDeviceDetailViewController::createMediaQuery() { return nullptr; }

}  // namespace settingsui
