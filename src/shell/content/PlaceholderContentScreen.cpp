/*
 * Shows one centred, word-wrapped message in place of a list and stores the values handed to it.
 * The constructor builds the label, subscribes to upperTabChanged and fills in the text. From then
 * on the overridden setters store through ContentScreen and call refresh, and a source
 * announcement takes the same path through setDeviceType.
 */
#include "shell/content/PlaceholderContentScreen.h"

#include <QLabel>
#include <QVBoxLayout>

#include "shell/container/DeviceTabView.h"
#include "shell/frame/FrameScope.h"
#include "ui/controls/WrappingLabel.h"
#include "ui/kit/Appearance.h"
#include "ui/stores/Fonts.h"
#include "ui/stores/Strings.h"

namespace shell {

PlaceholderContentScreen::PlaceholderContentScreen(QString className, int64_t settingType, QWidget* parent)
    : ContentScreen(parent), className_(std::move(className)), settingType_(settingType) {
  setObjectName(className_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 24, 16, 24);
  label_ = new WrappingLabel(this);
  label_->setObjectName(QStringLiteral("oPlaceholderLbl"));
  label_->setWordWrap(true);
  label_->setAlignment(Qt::AlignCenter);
  label_->setFont(ui::Appearance::font(ui::Appearance::TextStyle::Body));
  label_->setStyleSheet(QStringLiteral("color: %1;").arg(ui::Appearance::secondaryText().name()));
  // The stretches share the spare height 1 to 2, so of 300 free pixels about 100 go above the
  // label and 200 below.
  layout->addStretch(1);
  layout->addWidget(label_);
  layout->addStretch(2);
  sourceObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
      upperTabChanged, nullptr, [this](const platform::Notification& n) {
        // Announcements that framescope::concerns does not tie to this screen are dropped before
        // their payload is read.
        if (!framescope::concerns(*this, n.object)) return;
        auto it = n.userInfo.find(DeviceTabSelectDeviceTypeUserInfoKey);
        // With the key absent or its value not a number, the current source stays.
        if (it != n.userInfo.end() && it->second.isNumber()) setDeviceType(it->second.toInt());
      });
  refresh();
}

// The user reads only that the screen is not there yet, in their language; the class and type
// it stands for stay in the object name for tests and tools.
QString PlaceholderContentScreen::describe() const { return ui::Strings::ids("IDS_LBL_SCREEN_NOT_AVAILABLE"); }

void PlaceholderContentScreen::setViewType(ViewType viewType) {
  ContentScreen::setViewType(viewType);
  refresh();
}
void PlaceholderContentScreen::setDeviceType(int64_t deviceType) {
  ContentScreen::setDeviceType(deviceType);
  refresh();
}
void PlaceholderContentScreen::setVcMode(int64_t mode) {
  ContentScreen::setVcMode(mode);
  refresh();
}
void PlaceholderContentScreen::setTabType(int64_t tabType) {
  ContentScreen::setTabType(tabType);
  refresh();
}

// The text is the same whatever the stored values are; each call looks the string up anew.
void PlaceholderContentScreen::refresh() { label_->setText(describe()); }

}  // namespace shell
