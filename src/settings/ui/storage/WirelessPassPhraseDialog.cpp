#include "settings/ui/storage/WirelessPassPhraseDialog.h"

#include <thread>

#include "platform/MainQueue.h"
#include "storage/manager/AppStorageFileManager.h"
#include "ui/dialogs/EditTextDialogView.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/stores/Strings.h"

namespace settingsui {

namespace {

void tell(const char* key) {
  OKCancelDialogView::showWithTitle(ui::Strings::ids(key), QString(), ui::Strings::ids("IDS_BTN_OK"), QString(), nullptr);
}

}  // namespace

PassPhraseEntry passPhraseEntry(const QString& text) {
  const auto characters = text.toUcs4().size();
  if (characters < EditPasswordTextDialogView::kMinimumLength) return PassPhraseEntry::kCannotConfirm;
  if (characters > kMaximumPassPhraseLength) return PassPhraseEntry::kNotApplied;
  return PassPhraseEntry::kSent;
}

EditPasswordTextDialogView* showWirelessPassPhraseDialog(std::shared_ptr<AppStorageFileManager> manager,
                                                         const std::string& current) {
  if (!manager) return nullptr;
  return EditPasswordTextDialogView::showWithTitle(
      ui::Strings::ids("IDS_LBL_SET_PASSWORD"), ui::Strings::ids("IDS_LBL_CHANGE_PASSWORD_INFO"),
      QString::fromStdString(current), ui::Strings::ids("IDS_LBL_INPUT_PASSWORD_PLACEHOLDER"), false,
      ui::Strings::ids("IDS_BTN_OK"), ui::Strings::ids("IDS_BTN_CANCEL"),
      [manager](DialogBaseView& dialog, int64_t index) {
        if (index == dialog.cancelButtonIndex()) return;
        auto* edit = qobject_cast<EditTextDialogView*>(&dialog);
        if (!edit) return;
        const QString text = edit->editText();
        // Cutting the text to what the device takes would give it a pass phrase nobody typed.
        if (passPhraseEntry(text) != PassPhraseEntry::kSent) {
          tell("IDS_LBL_ERROR_PASSWORD_LENGTH");
          return;
        }
        // The device may take seconds to answer, and may refuse: off the main thread, and a
        // refusal is told rather than the dialog closing as if it had worked.
        std::thread([manager, password = text.toStdString()] {
          const bool changed = manager->setWifiPassword(password);
          platform::MainQueue::async([changed] {
            if (!changed) tell("IDS_LBL_ERROR_CHANGE_PASSWORD");
          });
        }).detach();
      });
}

}  // namespace settingsui
