#include "settings/ui/external/OvSettingExternalDeviceDetailViewController.h"

#include "library/model/BaseMediaQuery.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <functional>
#include <utility>

#include "engine/output/OvLHDC.h"
#include "playback/control/MusicPlayManager.h"
#include "ui/controls/ListCheckButton.h"
#include "ui/stores/Strings.h"
#include "ui/stores/TypeScale.h"
#include "ui/table/TableView.h"

namespace settingsui {
namespace {

constexpr int kRowHeight = 44;

// The chosen quality's words in the system blue, the others in gray 146.
const QColor kChosenText(0, 122, 255);
const QColor kOtherText(146, 146, 146);

using Action = void (OvSettingExternalDeviceDetailViewController::*)();
// The rows' actions in row order.
constexpr Action kActions[3] = {&OvSettingExternalDeviceDetailViewController::checkHighQuality,
                                &OvSettingExternalDeviceDetailViewController::checkBalance,
                                &OvSettingExternalDeviceDetailViewController::checkStability};

// A row that chooses on a click anywhere in it.
class ClickableRow : public QWidget {
 public:
  ClickableRow(std::function<void()> onClick, QWidget* parent) : QWidget(parent), onClick_(std::move(onClick)) {}

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) onClick_();
    QWidget::mouseReleaseEvent(event);
  }

 private:
  std::function<void()> onClick_;
};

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
  // One of three: each row a check image and its words; a click anywhere on the row chooses.
  const char* names[3] = {"oHighQualityBtn", "oBalanceBtn", "oStabilityBtn"};
  const char* labelNames[3] = {"oHighQualityLbl", "oBalanceLbl", "oStabilityLbl"};
  const char* titles[3] = {"IDS_LBL_LHDC_HIGH_QUALITY", "IDS_LBL_LHDC_BALANCE", "IDS_LBL_LHDC_STABILITY"};
  for (int row = 0; row < 3; ++row) {
    auto* line = new ClickableRow([this, row] { (this->*kActions[row])(); }, panel_);
    line->setMinimumHeight(kRowHeight);
    line->setCursor(Qt::PointingHandCursor);
    auto* button = new ListCheckButton(line);
    button->setObjectName(QString::fromLatin1(names[row]));
    connect(button, &QAbstractButton::clicked, this, kActions[row]);
    auto* label = new QLabel(ui::Strings::ids(titles[row]), line);
    label->setObjectName(QString::fromLatin1(labelNames[row]));
    label->setFont(ui::TypeScale::font(15));
    auto* box = new QHBoxLayout(line);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(10);
    box->addWidget(button);
    box->addWidget(label, 1);
    rows->addWidget(line);
    buttons_[size_t(row)] = button;
    labels_[size_t(row)] = label;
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

std::optional<int> OvSettingExternalDeviceDetailViewController::chosenRow() const { return chosen_; }

void OvSettingExternalDeviceDetailViewController::mark(std::optional<int> row) {
  chosen_ = row;
  for (int r = 0; r < 3; ++r) {
    buttons_[size_t(r)]->setOn(row == r);
    QPalette palette = labels_[size_t(r)]->palette();
    palette.setColor(QPalette::WindowText, row == r ? kChosenText : kOtherText);
    labels_[size_t(r)]->setPalette(palette);
  }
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
  // The keyboard's way to the rows a touch screen taps: arrows move the mark as they would move a
  // selection, and the choice is stored at once, as a tap stores it.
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
