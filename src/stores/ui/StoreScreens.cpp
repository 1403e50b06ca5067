/*
 * Connects the store screens to the shell and to the home screen. Nothing is shown or built when
 * the registration runs: it hands over small functions, and a screen or the dialog comes into
 * being when one of them is called.
 */
#include "stores/ui/StoreScreens.h"

#include "screens/home/HomeServices.h"
#include "shell/content/ViewTypeFactory.h"
#include "shell/vocabulary/ViewType.h"
#include "stores/ui/demo/OvDemoViewController.h"
#include "stores/ui/import/ImportAlbumDetailViewController.h"
#include "stores/ui/import/ImportFilterViewController.h"
#include "stores/ui/import/ImportListViewController.h"
#include "stores/ui/import/StoreSignInViewController.h"
#include "stores/ui/settings/ImportSettingDialogView.h"

namespace storesui {

// A new store screen needs its own entry here, pairing its view type with its class. The same call
// takes all these classes, so a swapped pair would still compile and open the wrong screen.
void registerStoreScreens() {
  // Each call of the maker returns a newly allocated screen and keeps no pointer to it, so the
  // caller has to take charge of it.
  shell::registerContentScreenMaker(ViewTypeDemo, [] { return new OvDemoViewController; });
  shell::registerContentScreenMaker(ViewTypeMoraSignin, [] { return new MoraSignInViewController; });
  shell::registerContentScreenMaker(ViewTypeEOrvaloSignin, [] { return new EOrvaloSignInViewController; });
  shell::registerContentScreenMaker(ViewTypeOtotoySignin, [] { return new OtotoySignInViewController; });
  shell::registerContentScreenMaker(ViewTypeImportList, [] { return new ImportListViewController; });
  shell::registerContentScreenMaker(ViewTypeImportEOrvaloList, [] { return new ImportEOrvaloListViewController; });
  shell::registerContentScreenMaker(ViewTypeImportOtotoyList, [] { return new ImportOtotoyListViewController; });
  shell::registerContentScreenMaker(ViewTypeImportFilter, [] { return new ImportFilterViewController; });
  shell::registerContentScreenMaker(ViewTypeImportEOrvaloFilter, [] { return new ImportEOrvaloFilterViewController; });
  shell::registerContentScreenMaker(ViewTypeImportOtotoyFilter, [] { return new ImportOtotoyFilterViewController; });
  shell::registerContentScreenMaker(ViewTypeImportAlbumDetail, [] { return new ImportAlbumDetailViewController; });
  shell::registerContentScreenMaker(ViewTypeImportEOrvaloAlbumDetail,
                                    [] { return new ImportEOrvaloAlbumDetailViewController; });
  shell::registerContentScreenMaker(ViewTypeImportOtotoyAlbumDetail,
                                    [] { return new ImportOtotoyAlbumDetailViewController; });
  // The dialog is opened with a null handler, so no callback is passed along from the home screen.
  screens::HomeServices::setImportSettingDialogPresenter([] { ImportSettingDialogView::showWithHandler(nullptr); });
}

}  // namespace storesui
