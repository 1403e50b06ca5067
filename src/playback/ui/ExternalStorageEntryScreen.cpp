/*
 * Adds a button to the placeholder screen and, on a click, pushes a list container set up for NAS
 * devices onto the navigation stack.
 */
#include "playback/ui/ExternalStorageEntryScreen.h"

#include <QBoxLayout>
#include <QPushButton>

#include "library/model/OVUtilityMediaItem.h"
#include "shell/container/ListContainerViewController.h"
#include "ui/kit/NavStack.h"
#include "ui/stores/Strings.h"

namespace playbackui {

ExternalStorageEntryScreen::ExternalStorageEntryScreen(QWidget* parent)
    : PlaceholderContentScreen(QStringLiteral("OvExternalStorageViewController"), -1, parent) {
  nasButton_ = new QPushButton(ui::Strings::ids("IDS_TABTITLE_NETWORKLIBRARY"), this);
  nasButton_->setObjectName(QStringLiteral("oNASDeviceListBtn"));
  // Index 2 puts the button after the layout's first two items, centred. With a layout of another
  // kind the button stays an unplaced child.
  if (auto* box = qobject_cast<QBoxLayout*>(layout())) box->insertWidget(2, nasButton_, 0, Qt::AlignHCenter);
  connect(nasButton_, &QPushButton::clicked, this, &ExternalStorageEntryScreen::openNASDeviceList);
}

void ExternalStorageEntryScreen::openNASDeviceList() {
  ui::NavStack* stack = navStack();
  // Outside a navigation stack there is nowhere to push, so the click does nothing.
  if (!stack) return;
  auto* container = new shell::ListContainerViewController(ViewTypeNASDeviceList);
  // Title and device type are set before the push, so the container has them by the time it
  // appears.
  container->setHeaderTitle(ui::Strings::ids("IDS_TABTITLE_NETWORKLIBRARY"));
  container->setDeviceType(DeviceTypeNAS);
  stack->push(container, true);
}

}  // namespace playbackui
