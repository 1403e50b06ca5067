// The application window: one window in the phone's proportions whose content is the root
// screen (ContentsViewController), and the host of dialogs. Keys: Alt+1, Alt+2, Alt+3 pick the
// tabs; Alt+Left and Escape go back; the media keys steer playback. Files dropped on the window
// are handed to the import.
#pragma once

#include <QMainWindow>
#include <QStringList>

class ContentsViewController;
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

  explicit MainWindow(bool withSplash = true, QWidget* parent = nullptr);
  ContentsViewController* rootViewController() const { return root_; }
  ui::PresentationHost* host() const;
  shell::TopTabViewController* tabs() const;

  // The local files among dropped URLs.
  static QStringList localFilesOf(const QList<QUrl>& urls);

 signals:
  void filesDropped(const QStringList& files);

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  ContentsViewController* root_;
};
