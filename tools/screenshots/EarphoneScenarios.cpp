// The earphone screens with a "VX-C58" attached: its button functions (photo, surround and
// equaliser slots), the two slot editors with the stored four numbered,
// the button test screen, and the general settings listing "Earphone Test".
#include <QTemporaryDir>

#include "Scenarios.h"
#include "earphones/events/EarphoneEventManager.h"
#include "earphones/ui/EarphoneScreenSupport.h"
#include "earphones/ui/EarphoneScreens.h"
#include "library/prefs/PreferenceManager.h"
#include "settings/ui/SettingsScreens.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/list/OvTableViewController.h"
#include "shell/vocabulary/ViewType.h"
#include "ui/stores/Strings.h"

namespace shots {
namespace {

// The library names the attached model as its accessory (no accessory on the stage's machine).
struct AttachedEarphone final : OvEarphoneLibrary {
  // Both overrides have to agree: one says that something is connected, the other names it. The
  // name is the same constant under which prepare() stores the slots.
  std::optional<std::string> currentConnectedAccessory() const override { return std::string(kEarphoneModelVXC58); }
  bool isConnected() const override { return true; }
};

// Must run before show(). The shared library and the screens are set up once per process, while
// the slot settings are written at each call, so a scenario starts from the same four presets even
// if an earlier one changed them.
void prepare(Stage&) {
  static QTemporaryDir home;
  qputenv("ORVALO_HOME", home.path().toUtf8());
  // The initialiser of a static runs on the first call only, which keeps the registrations from
  // being repeated. It comes after the home folder is set.
  static bool once = [] {
    OvEarphoneLibrary::setSharedLibrary(std::make_shared<AttachedEarphone>());
    settingsui::registerSettingsScreens();
    earphonesui::registerEarphoneScreens();
    return true;
  }();
  (void)once;
  EarphoneEventManager& manager = EarphoneEventManager::sharedManager();
  // The slots are stored under the model's name, the same one that the filter in show() carries.
  manager.setSurroundSettings({0, 2, 3, 4}, std::string(kEarphoneModelVXC58));
  manager.setEqualizerSettings({{0, 1}, {0, 3}, {0, 5}, {0, 8}}, std::string(kEarphoneModelVXC58));
}

// With the model, the list gets a filter that names it; the test screen and the general settings
// pass false and get no filter.
void show(Stage& stage, int64_t viewType, const QString& title, bool withModel = true) {
  auto* list = new shell::ListContainerViewController(viewType);
  list->setHeaderTitle(title);
  if (withModel) list->setFilter(earphonesui::filterOfModel(std::string(kEarphoneModelVXC58)));
  // Presented only after the title and the filter are in place.
  presentInNavigation(stage, list);
}

}  // namespace

void addEarphoneScenarios(std::vector<Scenario>& list) {
  list.push_back({"earphone-functions", "the button functions of an attached VX-C58: photo, four surround and four equaliser slots",
                  [](Stage& s) {
                    // The first prepare() registers the earphone screens, so it has to come before
                    // show() asks for one by its view type.
                    prepare(s);
                    show(s, ViewTypeCheckType, QStringLiteral("VX-C58"));
                  }});
  list.push_back({"earphone-equalizer-slots", "the equaliser slot editor: four presets numbered in the order chosen",
                  [](Stage& s) {
                    prepare(s);
                    show(s, ViewTypeEqualizerContents, ui::Strings::ids("IDS_LBL_EQUALIZER_CONTENTS"));
                  }});
  list.push_back({"earphone-surround-slots", "the surround slot editor: the four stored presets numbered, completion enabled",
                  [](Stage& s) {
                    prepare(s);
                    show(s, ViewTypeSurroundContents, ui::Strings::ids("IDS_LBL_SURROUND_CONTENTS"));
                  }});
  list.push_back({"earphone-test", "the earphone button test: three click buttons and the presets in use",
                  [](Stage& s) {
                    prepare(s);
                    show(s, ViewTypeEarphoneTest, QStringLiteral("Earphone Test"), false);
                  }});
  // Uses a screen of the settings and not of the earphones, which is why prepare() registers both
  // kinds.
  list.push_back({"settings-general-earphone", "the general settings with an earphone attached: the Earphone Test row",
                  [](Stage& s) {
                    prepare(s);
                    show(s, ViewTypeSettingsGeneral, ui::Strings::ids("IDS_LBL_SETTING_GENERAL_DESCRIPTION3"), false);
                  }});
}

}  // namespace shots
