// The pass phrase dialog of the Wi-Fi storage's own access point, one for every place that
// opens it (the settings list, the storage settings). It shows the device's pass phrase, lets
// OK through from 8 characters and never cuts what is typed or pasted: what OK sends is the
// text as entered. The device takes 8 to 63 characters (a WPA pass phrase); a longer entry can
// be confirmed, is not sent, and a notice says the pass phrase stayed as it was.
#pragma once

#include <QString>
#include <memory>
#include <string>

class AppStorageFileManager;
class EditPasswordTextDialogView;

namespace settingsui {

// What confirming a text does.
enum class PassPhraseEntry {
  kCannotConfirm,  // too short: OK stays disabled
  kSent,           // goes to the device as it is
  kNotApplied,     // can be confirmed, but the device cannot take it: nothing is sent, the user is told
};

// Characters, not UTF-16 units, are counted.
constexpr int kMaximumPassPhraseLength = 63;
PassPhraseEntry passPhraseEntry(const QString& text);

// Shows the dialog with `current` as its text; its answer goes to `manager` off the main
// thread, and a pass phrase not applied (too long, or refused by the device) is told.
EditPasswordTextDialogView* showWirelessPassPhraseDialog(std::shared_ptr<AppStorageFileManager> manager,
                                                         const std::string& current);

}  // namespace settingsui
