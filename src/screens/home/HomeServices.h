// What the home screen's cards reach of subsystems built elsewhere (the quick functions, the
// store-import setting, the second streaming service's sign-in), behind one small interface.
// The defaults: the stored quick functions and their tiles, and sign-in and import setting
// offered as unavailable until those subsystems install theirs.
#pragma once

#include <QString>
#include <cstddef>
#include <functional>

class QWidget;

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

};

}  // namespace screens
