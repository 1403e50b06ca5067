// Scenarios of the program's own messages over the window: a playback error in the words the
// player gives it, the dialog that ends an import of handed-over files, and the files found
// damaged at start.
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <memory>

#include "Scenarios.h"
#include "app/ContentsViewController.h"
#include "app/startup/DamagedFileMessages.h"
#include "app/startup/PlaybackErrorMessages.h"
#include "screens/ScreenRegistry.h"
#include "ui/dialogs/AlertView.h"
#include "ui/dialogs/DialogBaseView.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/kit/PresentationHost.h"
#include "ui/stores/Strings.h"

namespace shots {
namespace {

// Builds the real root screen in the stage window and makes it ready to carry a message. Call it
// before showing an alert or a dialog, and once per window, because it installs the window's
// layout.
ContentsViewController* rootIn(Stage& stage) {
  // Static, so the folder lasts until the process ends and is still there while the screens are
  // drawn after this function returns.
  static QTemporaryDir home;
  qputenv("ORVALO_HOME", home.path().toUtf8());
  // The home tab under the message is the real one, whichever scenarios ran before.
  screens::registerScreens();
  auto* layout = new QVBoxLayout(stage.window);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* root = new ContentsViewController(stage.window, false);
  layout->addWidget(root);
  // The layout does its work only once it is activated, so the size is given by hand and the
  // screens appear at their final size.
  root->resize(stage.window->size());
  // The two halves of the appearance are driven by hand, begin before end, with nothing drawn in
  // between.
  root->host()->beginAppearanceTransition(true, false);
  root->host()->endAppearanceTransition();
  // OKCancelDialogView::showWithTitle() is given no parent, so its window has to be named
  // beforehand. The alerts do not need this, as they receive the root directly.
  DialogBaseView::setHostWindow(stage.window);
  return root;
}

}  // namespace

void addAppScenarios(std::vector<Scenario>& list) {
  list.push_back({"app-playback-error", "a song whose file cannot be decoded: the alert over the home tab",
                  [](Stage& s) {
                    auto* root = rootIn(s);
                    // The key comes from the program's own mapping of domain and code, so the
                    // picture follows any change made to that mapping.
                    const std::string key =
                        PlaybackErrorMessages::messageKeyForError(platform::Error{"OvAudioPlayerErrorDomain", -1, {}, {}});
                    auto alert = std::make_shared<AlertView>(QString(), ui::Strings::ids(key.c_str()), nullptr,
                                                             ui::Strings::ids("IDS_ERROR_OK_BTN"), QStringList{});
                    alert->showInViewController(root);
                  }});
  list.push_back({"app-damaged-files", "a damaged library file set aside at start: the alert",
                  [](Stage& s) {
                    auto* root = rootIn(s);
                    QStringList messages;
                    // The loop has one name here and keeps the form of the next scenario; another
                    // name in the braces adds another paragraph to the message.
                    for (const char* name : {".ovmedia.db"}) {
                      const std::string folder = "/home/ann/.local/share/orvalo/Documents/";
                      // Takes the path of the file and the path it was set aside under, which is
                      // the same path with a suffix: .ovmedia.db becomes .ovmedia.db.damaged- and
                      // a time stamp. Both are plain text here, and no such file is created.
                      const DamagedFileMessage message = DamagedFileMessages::messageFor(
                          {folder + name, folder + name + ".damaged-20261214-111405"});
                      QStringList arguments;
                      // The message carries its arguments as std::string, while formatIds() wants
                      // a QStringList, so they are converted one by one in the same order.
                      for (const std::string& argument : message.arguments) arguments << QString::fromStdString(argument);
                      messages << ui::Strings::formatIds(message.messageKey.c_str(), arguments);
                    }
                    (void)root;
                    OKCancelDialogView::showWithTitle(ui::Strings::ids(DamagedFileMessages::kTitleKey),
                                                      messages.join(QStringLiteral("\n\n")),
                                                      ui::Strings::ids("IDS_BTN_OK"), QString(), nullptr);
                  }});
  list.push_back({"app-damaged-records", "a damaged quick-function database and last-played record set aside at start",
                  [](Stage& s) {
                    auto* root = rootIn(s);
                    QStringList messages;
                    // Two names give two messages, each with its own key and arguments, in the
                    // order written here.
                    for (const char* name : {".ovquick.db", "data"}) {
                      const std::string folder = "/home/ann/.local/share/orvalo/Documents/";
                      const DamagedFileMessage message = DamagedFileMessages::messageFor(
                          {folder + name, folder + name + ".damaged-20261214-111405"});
                      QStringList arguments;
                      for (const std::string& argument : message.arguments) arguments << QString::fromStdString(argument);
                      messages << ui::Strings::formatIds(message.messageKey.c_str(), arguments);
                    }
                    auto alert = std::make_shared<AlertView>(ui::Strings::ids(DamagedFileMessages::kTitleKey),
                                                             messages.join(QStringLiteral("\n\n")), nullptr,
                                                             ui::Strings::ids("IDS_ERROR_OK_BTN"), QStringList{});
                    alert->showInViewController(root);
                  }});
  list.push_back({"app-library-updated", "the end of an import of handed-over files: the library-updated dialog",
                  [](Stage& s) {
                    // The returned root is not needed, because the dialog finds its place through
                    // the host window that rootIn() sets.
                    rootIn(s);
                    OKCancelDialogView::showWithTitle(ui::Strings::ids("IDS_LBL_DIALOG_UPDATEDHDLIBRARY_TITLE"), QString(),
                                                      ui::Strings::ids("IDS_BTN_OK"), QString(), nullptr);
                  }});
}

}  // namespace shots
