// links-window: the settings' web links on a desktop with no web browser, in the program's real
// window with real pointer events (XTest), at 1280 and 440 px. The maker's site and contact page
// are set (the environment's links); nothing on the program's search path opens a page. A click on
// "About" and on "Contact Us" must say that the page did not open and show its address; OK closes
// the notice. The language is the environment's (ctest runs it in English and in Japanese).
//   links-window [--out DIR]     (ctest runs it with xvfb-run)
// Exit status 0 when every step holds, 77 when the X server offers no XTest.
#include <QLabel>
#include <QPushButton>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "UserSteps.h"
#include "WindowCheck.h"
#include "app/MainWindow.h"
#include "platform/LocalizedString.h"
#include "settings/ui/combined/OvUIUXSettingViewController.h"
#include "ui/dialogs/DialogBaseView.h"

namespace {

using windowcheck::waitFor;

constexpr const char* kWho = "links-window";
constexpr const char* kSite = "http://127.0.0.1:9/site";
constexpr const char* kContact = "http://127.0.0.1:9/contact";

int fail(const std::string& what) { return windowcheck::fail(kWho, what); }

// The shown notice whose message holds `address`.
DialogBaseView* noticeShowing(const char* address) {
  return windowcheck::shown<DialogBaseView>([&](DialogBaseView* dialog) {
    for (auto* label : dialog->findChildren<QLabel*>(QStringLiteral("oMessageLbl")))
      if (label->isVisible() && label->text().contains(QString::fromLatin1(address))) return true;
    return false;
  });
}

std::string linkAt(windowcheck::Hands& hands, MainWindow& window, int width, int64_t row, const char* address,
                   const QString& out, const std::string& name) {
  if (!windowcheck::resizeWindow(window, width)) return "the window did not take " + std::to_string(width) + " px";
  if (!windowcheck::shown<settingsui::OvUIUXSettingViewController>() && !windowcheck::openSettings(hands, window))
    return "the settings did not open";
  if (!windowcheck::clickListedSetting<settingsui::OvUIUXSettingViewController>(hands, row))
    return "the settings show no " + name + " row to click";
  DialogBaseView* notice = nullptr;
  if (!waitFor([&] { return (notice = noticeShowing(address)) != nullptr; }, std::chrono::seconds(15)))
    return "a click on " + name + " with no web browser says nothing in the window (no notice with " + address + ")";
  if (!QRect(window.mapToGlobal(QPoint(0, 0)), window.size())
           .contains(QRect(notice->mapToGlobal(QPoint(0, 0)), notice->size()), false))
    return "the notice of " + name + " does not stand inside the window";
  windowcheck::settle();
  windowcheck::screenshot(out, ("links-" + name + "-" + platform::preferredLanguage() + "-" + std::to_string(width)).c_str());
  if (!windowcheck::clickDialogButton<DialogBaseView>(hands, "oAlertBtn0")) return "the notice's OK did not close it";
  std::printf("%s: %d px: %s with no browser tells so and shows %s\n", kWho, width, name.c_str(), address);
  return "";
}

}  // namespace

int main(int argc, char* argv[]) {
  const QString out = windowcheck::outFolder(argc, argv);
  const windowcheck::FreshHome home;
  if (!home.ok()) return fail("no temporary folder");
  ::setenv("ORVALO_WEBSITE_URL", kSite, 1);
  ::setenv("ORVALO_CONTACT_URL", kContact, 1);
  // A search path with nothing on it: no browser, no xdg-open, as on the desktop of the report.
  const std::filesystem::path nothing = std::filesystem::path(home.root()) / "no-programs";
  std::filesystem::create_directories(nothing);
  ::setenv("PATH", nothing.c_str(), 1);
  ::unsetenv("BROWSER");
  ::unsetenv("DEFAULT_BROWSER");
  windowcheck::Program program(argc, argv, windowcheck::Program::Screens::Settings);
  windowcheck::Hands hands;
  if (!hands.ok()) return windowcheck::skipWithoutXTest(kWho);
  return windowcheck::runOnWindow(program, kWho, [&](MainWindow& window) -> std::string {
    using Settings = settingsui::OvUIUXSettingViewController;
    for (int width : {1280, 440}) {
      if (std::string wrong = linkAt(hands, window, width, Settings::kRowAbout, kSite, out, "About"); !wrong.empty())
        return std::to_string(width) + " px: " + wrong;
      if (std::string wrong = linkAt(hands, window, width, Settings::kRowContactUs, kContact, out, "Contact-Us"); !wrong.empty())
        return std::to_string(width) + " px: " + wrong;
    }
    return "";
  });
}
