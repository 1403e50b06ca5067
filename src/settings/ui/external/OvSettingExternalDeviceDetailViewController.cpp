#include "settings/ui/external/OvSettingExternalDeviceDetailViewController.h"

#include "library/model/BaseMediaQuery.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "engine/output/OvLHDC.h"
#include "playback/control/MusicPlayManager.h"
#include "ui/stores/Fonts.h"
#include "ui/stores/ImageStore.h"
#include "ui/stores/Strings.h"
#include "ui/table/TableView.h"

namespace settingsui {
namespace {

constexpr int kRowHeight = 44;
constexpr int kCheckSide = 24;
const QColor kMarkedColor(0, 122, 255);
const QColor kUnmarkedColor(146, 146, 146);
constexpr const char* kMarkedImage = "list_check_2_off";
constexpr const char* kUnmarkedImage = "list_check_1_off";

}  // namespace

OvSettingExternalDeviceDetailViewController::OvSettingExternalDeviceDetailViewController(QWidget* parent)
    : shell::OvTableViewController(parent) {
  setHideSearchCell(true);
  setFocusPolicy(Qt::StrongFocus);
  panel_ = new QWidget(this);
  panel_->setObjectName(QStringLiteral("oQualityPanel"));
  auto* rows = new QVBoxLayout(panel_);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  const char* names[3][2] = {{"oHighQualityBtn", "oHighQualityLbl"},
                             {"oBalanceBtn", "oBalanceLbl"},
                             {"oStabilityBtn", "oStabilityLbl"}};
  const char* titles[3] = {"IDS_LBL_LHDC_HIGH_QUALITY", "IDS_LBL_LHDC_BALANCE", "IDS_LBL_LHDC_STABILITY"};
  for (int row = 0; row < 3; ++row) {
    auto* line = new QWidget(panel_);
    line->setFixedHeight(kRowHeight);
    auto* box = new QHBoxLayout(line);
    box->setContentsMargins(15, 0, 15, 0);
    auto* button = new QPushButton(line);
    button->setObjectName(QString::fromLatin1(names[row][0]));
    button->setFlat(true);
    button->setIconSize(QSize(kCheckSide, kCheckSide));
    button->setAccessibleName(ui::Strings::ids(titles[row]));
    auto* label = new QLabel(ui::Strings::ids(titles[row]), line);
    label->setObjectName(QString::fromLatin1(names[row][1]));
    label->setFont(ui::Fonts::system(15));
    box->addWidget(button);
    box->addWidget(label, 1);
    rows->addWidget(line);
    buttons_[size_t(row)] = button;
    labels_[size_t(row)] = label;
    connect(button, &QPushButton::clicked, this, [this, row] { check(row); });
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
  refresh();
  const int64_t stored = shell::listPlayManager().soundQualityForLHDC();
  if (stored >= 0 && stored <= 2) mark(int(stored));
}

void OvSettingExternalDeviceDetailViewController::refresh() {
  for (int row = 0; row < 3; ++row) {
    imageNames_[size_t(row)] = QString::fromLatin1(kUnmarkedImage);
    buttons_[size_t(row)]->setIcon(
        QIcon(ui::ImageStore::named(imageNames_[size_t(row)], QSize(kCheckSide, kCheckSide), devicePixelRatioF())));
    QPalette palette = labels_[size_t(row)]->palette();
    palette.setColor(QPalette::WindowText, kUnmarkedColor);
    labels_[size_t(row)]->setPalette(palette);
  }
}

void OvSettingExternalDeviceDetailViewController::mark(int row) {
  imageNames_[size_t(row)] = QString::fromLatin1(kMarkedImage);
  buttons_[size_t(row)]->setIcon(
      QIcon(ui::ImageStore::named(imageNames_[size_t(row)], QSize(kCheckSide, kCheckSide), devicePixelRatioF())));
  QPalette palette = labels_[size_t(row)]->palette();
  palette.setColor(QPalette::WindowText, kMarkedColor);
  labels_[size_t(row)]->setPalette(palette);
}

void OvSettingExternalDeviceDetailViewController::check(int row) {
  refresh();
  mark(row);
  shell::listPlayManager().setSoundQualityForLHDC(row);
}

void OvSettingExternalDeviceDetailViewController::checkHighQuality() { check(LHDCSoundQualityHigh); }
void OvSettingExternalDeviceDetailViewController::checkBalance() { check(LHDCSoundQualityBalance); }
void OvSettingExternalDeviceDetailViewController::checkStability() { check(LHDCSoundQualityStability); }

void OvSettingExternalDeviceDetailViewController::keyPressEvent(QKeyEvent* event) {
  // Arrows move the mark as they would move a selection; the choice is stored at once.
  const int64_t stored = shell::listPlayManager().soundQualityForLHDC();
  const int current = stored >= 0 && stored <= 2 ? int(stored) : 0;
  if (event->key() == Qt::Key_Down && current < 2) {
    check(current + 1);
  } else if (event->key() == Qt::Key_Up && current > 0) {
    check(current - 1);
  } else {
    OvTableViewController::keyPressEvent(event);
  }
}

std::unique_ptr<BaseMediaQuery> OvSettingExternalDeviceDetailViewController::createMediaQuery() { return nullptr; }

}  // namespace settingsui
