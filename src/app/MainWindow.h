// The application window: one window in the phone's proportions whose content is a
// presentation host (the frame of tabs and navigation stacks, and the modal presentations over
// it), and the host of dialogs. Keys: Alt+1, Alt+2, Alt+3 pick the tabs; Alt+Left and Escape go
// back.
#pragma once

#include <QMainWindow>

namespace ui {
class PresentationHost;
}
namespace shell {
class TopTabViewController;
}

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  static constexpr int kPhoneWidth = 375;
  static constexpr int kPhoneHeight = 667;

  explicit MainWindow(QWidget* parent = nullptr);
  ui::PresentationHost* host() const { return host_; }
  shell::TopTabViewController* tabs() const { return tabs_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  ui::PresentationHost* host_;
  shell::TopTabViewController* tabs_;
};
