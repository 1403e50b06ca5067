// The stand-in content of a screen type whose screen is not built yet: it tells the user the
// screen is not available, and keeps the class that will fill it and what the container handed
// to it for tests and tools. Like a list screen it takes the library source the tab container
// announces.
#pragma once

#include <QString>

#include "platform/NotificationCenter.h"
#include "shell/content/ContentScreen.h"

class QLabel;

namespace shell {

class PlaceholderContentScreen : public ContentScreen {
  Q_OBJECT
 public:
  // `className` is the content class this stands in for; `settingType` the argument of
  // screens created with one (-1: none).
  explicit PlaceholderContentScreen(QString className, int64_t settingType = -1, QWidget* parent = nullptr);

  const QString& className() const { return className_; }
  int64_t settingType() const { return settingType_; }
  // The text the screen shows.
  QString describe() const;

  void setViewType(ViewType viewType) override;
  void setDeviceType(int64_t deviceType) override;
  void setVcMode(int64_t mode) override;
  void setTabType(int64_t tabType) override;

 private:
  void refresh();

  QString className_;
  int64_t settingType_;
  QLabel* label_;
  platform::ObserverToken sourceObserver_;
};

}  // namespace shell
