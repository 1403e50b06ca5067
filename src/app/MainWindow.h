// The application window: its content is the root screen (ContentsViewController), and it
// hosts the dialogs. A first start opens it at about two thirds of the screen; its size and
// position are stored when it closes and restored at the next start, kept on the screen. Keys: Alt+1, Alt+2, Alt+3 pick the
// tabs; Alt+Left and Escape go back; the media keys steer playback. Files dropped on the window
// are handed to the import, by their paths' bytes (a name need not be valid UTF-8).
#pragma once

#include <QMainWindow>
#include <QByteArrayList>
#include <QRect>
#include <optional>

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
  // Narrower and the alerts and the source selector no longer fit; the phone held sideways
  // is as low as it goes.
  static constexpr int kMinimumWidth = kPhoneWidth;
  static constexpr int kMinimumHeight = kPhoneWidth;
  // The user default the geometry is stored under: [x, y, width, height].
  static constexpr const char* kGeometryKey = "MainWindowGeometry";

  // A first start's geometry in a screen's available area: two thirds of it, never smaller
  // than the phone nor larger than the area, centred.
  static QRect initialGeometry(const QRect& available);
  // A stored geometry made to fit the available area: no larger than it, no smaller than the
  // minimum, moved inside it.
  static QRect fittedGeometry(const QRect& stored, const QRect& available);
  // What kGeometryKey holds; nothing when it holds no usable geometry.
  static std::optional<QRect> storedGeometry();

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
  void placeOnScreen();
  void storeGeometry();

  ContentsViewController* root_;
};
