// The application window: one window in the phone's proportions whose content is a
// presentation host (the screens and their modal presentations), and the host of dialogs.
#pragma once

#include <QMainWindow>

namespace ui {
class PresentationHost;
}

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  static constexpr int kPhoneWidth = 375;
  static constexpr int kPhoneHeight = 667;

  explicit MainWindow(QWidget* parent = nullptr);
  ui::PresentationHost* host() const { return host_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  ui::PresentationHost* host_;
};
