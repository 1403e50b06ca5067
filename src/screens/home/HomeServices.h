// What the home screen's cards reach of subsystems built elsewhere (the quick functions, the
// store-import setting, the streaming services' sign-in), behind one small interface. The
// defaults: the stored quick functions and their tiles, the import setting and the second
// streaming service's sign-in offered as unavailable, and the first service's sign-in without a
// word of its outcome, until those subsystems install theirs.
#pragma once

#include <QString>
#include <QVariant>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

class BaseMediaItem;
class QWidget;

namespace mediacell {
class MediaCellLoader;
}
namespace ui {
class CellRenderer;
}

namespace screens {

class HomeServices {
 public:
  virtual ~HomeServices() = default;

  // The installed services (the defaults when none is installed).
  static HomeServices& current();
  // Installs `services` (not owned; nullptr restores the defaults).
  static void install(HomeServices* services);

  // ---- Quick functions ------------------------------------------------------------------------
  virtual size_t quickFunctionCount();
  // The card's height for `count` quick functions at `width`: 172 for none or one, else 104 a
  // line of tiles (the functions and the settings tile) plus 84.
  virtual int quickFunctionCardHeight(size_t count, int width);
  // The quick functions' card, its settings tile running `showQuickSetting`; none: the home
  // screen shows its own card with that button.
  virtual QWidget* makeQuickFunctionCard(std::function<void()> showQuickSetting);

  // ---- Stores -------------------------------------------------------------------------------
  // The store-import setting dialog (the dialog keeps the choice itself): the presenter the
  // stores' screens registered, else offered as unavailable.
  virtual void showImportSettingDialog();
  static void setImportSettingDialogPresenter(std::function<void()> presenter);

  // ---- Streaming ----------------------------------------------------------------------------
  // Starts the sign-in of the second streaming service over `presenter`.
  virtual void loginAppleMusic(QWidget* presenter);
  // Starts the sign-in of the first streaming service over `presenter`; `finished` runs on the
  // main queue once it ended, signed in or not.
  virtual void loginSpotify(QWidget* presenter, std::function<void()> finished);
  // The streaming screens' own sign-ins, which tell the user how they went (empty members keep
  // the defaults).
  struct StreamingSignIn {
    std::function<void(QWidget* presenter)> appleMusic;
    std::function<void(QWidget* presenter, std::function<void()> finished)> spotify;
  };
  static void setStreamingSignIn(StreamingSignIn signIn);

  // ---- Last played streaming song ------------------------------------------------------------
  // The row of a streaming service's last played song is the streaming screens' media song cell
  // (they stand above this screen and register it); until then the library's song row draws it.
  struct StreamingSongRow {
    // The row's renderer, its artwork and metadata through the screen's `loader`.
    std::function<std::shared_ptr<const ui::CellRenderer>(mediacell::MediaCellLoader* loader)> makeRenderer;
    // What the row of `item` paints.
    std::function<QVariant(const std::shared_ptr<BaseMediaItem>& item)> fill;
  };
  static const StreamingSongRow* streamingSongRow();
  // nullopt: the library's song row again.
  static void setStreamingSongRow(std::optional<StreamingSongRow> row);
};

}  // namespace screens
