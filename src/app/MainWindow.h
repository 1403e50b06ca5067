// The application window: one window in the phone's proportions whose content is the root
// screen (ContentsViewController), and the host of dialogs. Keys: Alt+1, Alt+2, Alt+3 pick the
// tabs; Alt+Left and Escape go back; the media keys steer playback. Files dropped on the window
// are handed to the import, by their paths' bytes (a name need not be valid UTF-8).
#pragma once

#include <QMainWindow>
#include <QByteArrayList>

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

  // The local files among dropped URLs, as the file system spells them.
  static QByteArrayList localFilesOf(const QList<QUrl>& urls);

 signals:
  void filesDropped(const QByteArrayList& files);

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  ContentsViewController* root_;
};
