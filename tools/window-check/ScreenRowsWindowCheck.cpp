// screen-rows-window: how the rows of four screens are drawn, reached by clicks in the program's
// real window, each flow saving its screens with --out:
//   screen-rows-window store-periods [--out DIR]
//     The mora store's sign-in form from the home tile, the purchase list, its period row: the
//     period choice lists its rows as plain titles (no mark on the stored period, the sign-out
//     not in red), before and after another year is chosen; signing out from it says so.
//   screen-rows-window streaming-services [--out DIR]
//     Settings, Streaming Services with Apple Music signed in: Apple Music's row alone, its
//     label "sign out" in light grey; the label clicked and the sign-out confirmed, it reads
//     "sign in" in the system blue. Spotify's sign-in stays on the home card and in the library
//     settings.
//   screen-rows-window earphone-slots [--out DIR]
//     With the fake earphone attached: Settings, Connected Device, the model's button functions,
//     the equaliser slot editor: the lines between its rows are inset to the content's margin
//     but for the last preset row's, which runs the whole width above the user settings.
//   screen-rows-window quick-settings [--out DIR]
//     A quick function whose place is a long path, opened from the home row's list: its place
//     shown whole in a row that grew, the name's row 71 px, no notes under the sections, the
//     holder's description the last section's 64 px header without a line; the action's choice
//     screen draws its titles in the 13 px system font.
// ctest runs each on xvfb-run, in English and in Japanese; exit status 0 when every step holds,
// 77 without XTest (or, for the earphone, without a pseudo-terminal).
#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>

#include "StoreSteps.h"
#include "UserSteps.h"
#include "WindowCheck.h"
#include "app/MainWindow.h"
#include "earphones/events/EarphoneEventManager.h"
#include "earphones/ui/EarphoneContentsViewControllers.h"
#include "earphones/ui/EarphoneScreenSupport.h"
#include "earphones/ui/EarphoneScreens.h"
#include "earphones/ui/OvCheckTypeViewController.h"
#include "extras/quick/OvQuickFunctionManager.h"
#include "extras/ui/quick/OvQuickFunctionListViewController.h"
#include "extras/ui/quick/OvQuickFunctionSettingViewController.h"
#include "extras/ui/quick/OvQuickSettingItemSelectViewController.h"
#include "extras/ui/quick/QuickScreens.h"
#include "fakes/earphone/FakeEarphoneChip.h"
#include "fakes/stores/FakeMoraStore.h"
#include "screens/home/HomeCards.h"
#include "screens/home/OvQuickFunctionTableViewCell.h"
#include "settings/ui/combined/OvUIUXSettingViewController.h"
#include "settings/ui/external/OvSettingExternalDeviceViewController.h"
#include "settings/ui/library/OvSettingLibraryViewController.h"
#include "settings/ui/rows/SettingCells.h"
#include "shell/frame/TopTabViewController.h"
#include "shell/list/OvTableViewController.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "shell/vocabulary/ShellTypes.h"
#include "shell/vocabulary/ViewType.h"
#include "stores/mora/MoraManager.h"
#include "stores/ui/StoreScreens.h"
#include "stores/ui/import/ImportFilterViewController.h"
#include "stores/ui/import/ImportListViewController.h"
#include "stores/ui/import/StoreSignInViewController.h"
#include "streaming/services/applemusic/AppleMusicTokens.h"
#include "streaming/ui/LogOutDialogView.h"
#include "streaming/ui/OvStreamingViewController.h"
#include "streaming/ui/StreamingScreens.h"
#include "streaming/ui/StreamingTableCell.h"
#include "ui/kit/PresentationHost.h"
#include "ui/stores/Fonts.h"
#include "ui/stores/Strings.h"
#include "ui/table/TableModel.h"
#include "ui/table/TableView.h"

namespace {

using windowcheck::Hands;
using windowcheck::shown;
using windowcheck::waitFor;

constexpr const char* kWho = "screen-rows-window";
// The status ctest counts as skipped. It is returned directly only where the pseudo-terminal is
// lacking; the XTest case passes on what windowcheck::skipWithoutXTest returns.
constexpr int kSkip = 77;

// Binds the program's name, so that a step can leave its flow with `return fail(...)`; the value
// travels through the flow to main and becomes the exit status.
int fail(const std::string& what) { return windowcheck::fail(kWho, what); }

// What the X screen shows of `widget`'s rectangle `area` (its own coordinates).
QImage seen(QWidget* widget, QRect area) {
  // The picture is taken from the screen, not rendered from the widget, so pending layout and
  // painting have to be done first or the pixels would be those of an earlier state.
  windowcheck::settle();
  // Window 0 in grabWindow stands for the whole screen, so the corner must be in global
  // coordinates. Whatever covers the widget is in the picture too, which is the point: the checks
  // judge what a user would see.
  const QPoint at = widget->mapToGlobal(area.topLeft());
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->grabWindow(0, at.x(), at.y(), area.width(), area.height()).toImage() : QImage();
}

// A row of a list as the screen shows it, scrolled into view.
QImage seenRow(shell::OvTableViewController* list, ui::IndexPath path) {
  // A path the model does not know gives a null image, which callers have to test for or let fail
  // their comparison. The list stays scrolled to the row afterwards; callers that take a
  // screenshot next rely on that or scroll back.
  auto* view = list->tableView()->view();
  const QModelIndex index = list->tableView()->model()->indexFor(path);
  if (!index.isValid()) return {};
  view->scrollTo(index);
  windowcheck::settle();
  // visualRect is in the viewport's coordinates, hence the viewport and not the view. It is read
  // after the scroll has settled, since scrolling moves the row.
  return seen(view->viewport(), view->visualRect(index));
}

// A pixel that is a colour, not a grey.
bool coloured(const QColor& c) {
  // The spread between the strongest and the weakest channel: 0 for any grey such as (170, 170,
  // 170), 255 for (0, 122, 255). A spread of exactly 40 still counts as grey, which lets slight
  // tints pass.
  return std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 40;
}

// The pixel of `image` furthest from its first pixel (the ground): the colour of what is drawn.
QColor inkOf(const QImage& image) {
  // The top left pixel is taken as the ground, so nothing may be drawn in that corner of the
  // picture.
  const QColor ground = image.pixelColor(0, 0);
  QColor ink = ground;
  // Smoothed edges of letters are mixtures of ground and ink and lie nearer to the ground than the
  // full ink does, so the furthest pixel gives the true colour. A picture of one colour gives back
  // the ground itself.
  int furthest = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      // The three channel differences added up. On white, the grey (170, 170, 170) is 85 + 85 + 85
      // = 255 away and the blue (0, 122, 255) is 255 + 133 + 0 = 388; a half-mixed edge comes to
      // about half of that.
      const int d = std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green()) + std::abs(c.blue() - ground.blue());
      if (d > furthest) furthest = d, ink = c;
    }
  return ink;
}

// Each channel may be off by up to 6, so a wanted 170 accepts 164 to 176. All three have to agree.
bool near(const QColor& a, const QColor& b) {
  return std::abs(a.red() - b.red()) <= 6 && std::abs(a.green() - b.green()) <= 6 && std::abs(a.blue() - b.blue()) <= 6;
}

// ---- store-periods ------------------------------------------------------------------------------

constexpr const char* kToken = "5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a";
// The fake store is built with this name and the password below, and the flow types the same two
// into the form; they have to stay the same constants for the sign-in to succeed.
constexpr const char* kMail = "listener";
constexpr const char* kPassword = "rightone";

// The rows of the period choice as shown, that carry a colour: none should.
std::string markedPeriodRows(storesui::ImportFilterViewController* filter) {
  // Stays empty when no row carries a colour, which is what the flow wants. The scan covers all
  // sections, so the sign-out row in section 1 is held to the same rule as the periods, and a red
  // title there would be reported. Because seenRow scrolls, the list is left at its last row.
  std::string marked;
  for (int section = 0; section < filter->numberOfSections(); ++section)
    for (int row = 0; row < filter->numberOfRows(section); ++row) {
      const QImage image = seenRow(filter, {section, row});
      // A row that cannot be pictured ends the scan at once: without pixels, nothing could be said
      // about its colour, and passing over it would look like success.
      if (image.isNull()) return "row " + std::to_string(section) + "." + std::to_string(row) + " is not shown";
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
          if (coloured(image.pixelColor(x, y))) {
            marked += "row " + std::to_string(section) + "." + std::to_string(row) + " shows a colour; ";
            // Ends the outer loop as well, since the break leaves only the inner one; a row is
            // thus named once however many coloured pixels it has.
            y = image.height();
            break;
          }
    }
  return marked;
}

int storePeriods(int argc, char** argv, const QString& out) {
  using namespace storecheck;
  // Declared before the program, so it is destroyed after it and answers for as long as the
  // program runs. Its address goes into the environment below, which is set before the program is
  // constructed so that it is in place whenever the program reads it.
  FakeMoraStore store(kToken, kMail, kPassword);
  const std::time_t now = std::time(nullptr);
  std::tm today{};
  localtime_r(&now, &today);
  FakeMoraStore::Purchase single;
  single.purchaseId = 901;
  // tm_year counts from 1900 and tm_mon from 0, so March 2025 is held as 125 and 2 and becomes
  // 2025 and 3. The purchase is dated in the current month so that it is recent enough for the
  // list to show it under the period stored at the start.
  single.year = today.tm_year + 1900;
  single.month = today.tm_mon + 1;
  single.title = "Paper Boats";
  single.artistName = "The Quiet Hours";
  single.tracks = {{1, "Paper Boats", 9100, "not played here", {}}};
  store.addPurchase(single);
  ::setenv("ORVALO_MORA_BASE_URL", store.baseUrl().c_str(), 1);
  ::setenv("ORVALO_MORA_CLIENT_TOKEN", kToken, 1);
  ::setenv("ORVALO_NET_INTERFACE", "lo", 1);

  windowcheck::Program program(argc, argv, windowcheck::Program::Screens::Library);
  storesui::registerStoreScreens();
  Hands hands;
  if (!hands.ok()) return windowcheck::skipWithoutXTest(kWho);
  // Declared after the program, so on each return from here on it is destroyed first, while the
  // program still exists.
  const windowcheck::QuitAtEnd quitAtEnd(program);
  MainWindow* window = nullptr;
  if (std::string wrong = windowcheck::launchInFront(program, window); !wrong.empty()) return fail(wrong);

  screens::OtherSoundServiceTableViewCell* stores = nullptr;
  // The predicate assigns `stores` as it looks, so once the wait succeeds the pointer is the cell
  // that was found visible.
  if (!waitFor([&] { return (stores = windowcheck::visible<screens::OtherSoundServiceTableViewCell>(*window)) != nullptr; }))
    return fail("the home screen shows no store tiles");
  windowcheck::settle();
  QPushButton* tile = stores->serviceTiles().at(0);
  windowcheck::click(tile, tile->rect().center());
  auto* form = visibleScreen<storesui::MoraSignInViewController>(*window);
  // The null test comes first, as the second half reads the form's mail field. Typing starts only
  // after the field has come to rest, since input is aimed at a place on the screen.
  if (!form || !cameToRest(form->mailAddressTF())) return fail("the mora tile did not open the sign-in form");
  if (!typeInto(hands, form->mailAddressTF(), kMail) || !typeInto(hands, form->passwordTF(), kPassword))
    return fail("the form's fields could not be typed into");
  clickWidget(hands, form->signInBtn());
  storesui::ImportListViewController* list = nullptr;
  // The list is looked up anew at each poll, and three things must hold together: it is visible,
  // it has exactly the one purchase, and its request indicator is gone. Clicking sooner could meet
  // a list that is still loading.
  if (!waitFor([&] {
        list = windowcheck::visible<storesui::ImportListViewController>(*window);
        return list && list->purchaseRowCount() == 1 && !list->isRequestIndicatorShown();
      }))
    return fail("the purchase list did not show after the sign-in");

  // Used before and after a period is chosen. It finds the list again each time instead of
  // trusting the earlier pointer, clicks the period row at {0, 0}, and gives null if either the
  // list or the period choice does not show. The wait for rest matters because the rows' pixels
  // are read next.
  auto openPeriods = [&]() -> storesui::ImportFilterViewController* {
    list = windowcheck::visible<storesui::ImportListViewController>(*window);
    if (!list || !windowcheck::clickRow(hands, list, {0, 0})) return nullptr;
    auto* filter = visibleScreen<storesui::ImportFilterViewController>(*window);
    if (filter) cameToRest(filter->tableView());
    return filter;
  };
  auto* filter = openPeriods();
  if (!filter) return fail("the period row did not open the period choice");
  if (const std::string marked = markedPeriodRows(filter); !marked.empty()) return fail("the half year stored: " + marked);
  // The scan above left the list at its last row; the picture is meant to show the periods from
  // the top.
  filter->tableView()->view()->scrollToTop();
  windowcheck::screenshot(out, "store-periods-1-half-year");
  // This year chosen: stored, and the choice still shows no mark.
  if (!windowcheck::clickRow(hands, filter, {0, 1})) return fail("this year's row could not be clicked");
  // The click is handled by the event loop some time later, so the stored year is polled for. The
  // value is the full year, for example 2025, not tm_year's 125.
  if (!waitFor([&] { return shell::listPlayManager().importFilterYear() == today.tm_year + 1900; }))
    return fail("choosing this year did not store it");
  // The period choice has to be gone before openPeriods runs again, or the old one could be taken
  // for the newly opened one.
  if (!waitFor([&] { return windowcheck::visible<storesui::ImportFilterViewController>(*window) == nullptr; }))
    return fail("the period choice stayed after a choice");
  filter = openPeriods();
  if (!filter) return fail("the period row did not open the period choice again");
  // The same scan with another period stored: a mark that follows the stored row would show up
  // here even if the first state happened to have none.
  if (const std::string marked = markedPeriodRows(filter); !marked.empty()) return fail("this year stored: " + marked);
  // Brings the sign-out row, in the section under the periods, into the picture and near the click
  // that follows.
  filter->tableView()->view()->scrollToBottom();
  windowcheck::screenshot(out, "store-periods-2-this-year");
  if (!windowcheck::clickRow(hands, filter, {1, 0})) return fail("the sign-out row could not be clicked");
  // Compared with the program's own string table and not with a literal, so the step holds in
  // English and in Japanese alike.
  if (noticeTitle() != ui::Strings::ids("IDS_BTN_DID_SIGNOUT_MESSAGE")) return fail("the sign-out was not told");
  windowcheck::screenshot(out, "store-periods-3-signed-out");
  if (!closeNotice(hands)) return fail("the sign-out notice could not be closed");
  // Read without waiting: by the time the notice has been closed, the session must already have
  // ended.
  if (MoraManager::sharedManager().isSignedIn()) return fail("the session stayed after the sign-out");
  std::fprintf(stderr, "%s: store-periods: every step held\n", kWho);
  return 0;
}

// ---- streaming-services -------------------------------------------------------------------------

// What the Streaming Services screen shows is Apple Music's row alone, its label `key` in `colour`.
std::string servicesShow(streamingui::OvStreamingViewController* services, const char* key, const QColor& colour) {
  // Gives the first thing that differs from what is wanted, or an empty string. The flow calls it
  // as a wait's condition, so it runs repeatedly while the screen changes, and the last reason is
  // the one reported on a timeout. Hidden cells add 0 to the count, so a service whose row exists
  // but is not visible does not fail it.
  int rows = 0;
  for (auto* cell : services->findChildren<streamingui::StreamingTableCell*>()) rows += cell->isVisible();
  if (rows != 1) return std::to_string(rows) + " service rows are shown";
  auto* cell = services->appleMusicCell();
  if (cell->titleLabel()->text() != ui::Strings::ids("IDS_APPLE_MUSIC")) return "the row is not Apple Music's";
  QStringList texts;
  for (QLabel* label : services->findChildren<QLabel*>())
    if (label->isVisible() && !label->text().isEmpty()) texts << label->text();
  // The whole list is compared, order included: the title first, then the status label, and
  // nothing else. A single further visible label with text, such as another service's name or a
  // note, makes it fail.
  if (texts != QStringList{ui::Strings::ids("IDS_APPLE_MUSIC"), ui::Strings::ids(key)})
    return "the screen says \"" + texts.join(QStringLiteral("\", \"")).toStdString() + "\"";
  // The label within the row, under the pointer as its button.
  QWidget* label = cell->statusLabel();
  // Asks which widget is topmost at the label's centre. It must be the status button or something
  // inside it; otherwise a click on the visible words would go elsewhere, even though both widgets
  // exist.
  const QPoint middle = label->mapToGlobal(label->rect().center());
  QWidget* under = QApplication::widgetAt(middle);
  if (!under || (under != cell->statusBtn() && !cell->statusBtn()->isAncestorOf(under)))
    return "the label is not its button's";
  const QColor ink = inkOf(seen(label, label->rect()));
  if (!near(ink, colour)) return "the label is drawn in " + ink.name().toStdString() + ", not " + colour.name().toStdString();
  return "";
}

int streamingServices(int argc, char** argv, const QString& out) {
  windowcheck::Program program(argc, argv, windowcheck::Program::Screens::Settings);
  streamingui::registerStreamingScreens();
  Hands hands;
  if (!hands.ok()) return windowcheck::skipWithoutXTest(kWho);
  const windowcheck::QuitAtEnd quitAtEnd(program);
  MainWindow* window = nullptr;
  if (std::string wrong = windowcheck::launchInFront(program, window); !wrong.empty()) return fail(wrong);
  // Signed in to Apple Music in an earlier session.
  AppleMusicTokens().setUserToken("a-token-of-an-earlier-session");

  // The token is stored before Streaming Services is opened, so the screen is built with Apple
  // Music signed in and should offer the sign-out from the start.
  auto* settings = windowcheck::openSettings(hands, *window);
  if (!settings) return fail("the settings button did not open Settings");
  // Rows are found by their identifier and not by a fixed position, so the step survives rows
  // being added or moved. The result is empty when Settings has no such row, hence the test before
  // it is used.
  const auto row = settings->indexPathFromSettingRow(settingsui::OvUIUXSettingViewController::kRowStreaming);
  if (!row || !windowcheck::clickRow(hands, settings, *row)) return fail("Settings has no Streaming Services row to click");
  streamingui::OvStreamingViewController* services = nullptr;
  if (!waitFor([&] { return (services = shown<streamingui::OvStreamingViewController>()) != nullptr; }))
    return fail("the row did not open Streaming Services");
  std::string why;
  // The wait covers text, hit target and colour together, so it also outlasts a moment in which
  // the words are right but not yet painted. It is given 20 seconds, as each try grabs the screen.
  if (!waitFor([&] { return (why = servicesShow(services, "IDS_LOGOUT", QColor(170, 170, 170))).empty(); }, std::chrono::seconds(20)))
    return fail("signed in: " + why);
  windowcheck::screenshot(out, "streaming-services-1-signed-in");
  if (!windowcheck::clickWhenSteady(hands, [&]() -> QWidget* { return services->appleMusicCell()->statusBtn(); }))
    return fail("the sign-out label could not be clicked");
  if (!windowcheck::clickDialogButton<LogOutDialogView>(hands, "oDeleteBtn")) return fail("the sign-out could not be confirmed");
  // The stored token is checked apart from the label below, which tells a sign-out that did not
  // happen from a screen that did not follow it.
  if (!waitFor([] { return !AppleMusicTokens().userToken().has_value(); })) return fail("Apple Music stayed signed in");
  if (!waitFor([&] { return (why = servicesShow(services, "IDS_LOGIN", QColor(0, 122, 255))).empty(); }, std::chrono::seconds(20)))
    return fail("signed out: " + why);
  windowcheck::screenshot(out, "streaming-services-2-signed-out");

  // Spotify's sign-in where it stays: the library settings' row and the home card's button.
  const auto library = settings->indexPathFromSettingRow(settingsui::OvUIUXSettingViewController::kRowLibrary);
  if (!library || !windowcheck::clickRow(hands, settings, *library)) return fail("Settings has no Library row to click");
  settingsui::OvSettingLibraryViewController* librarySettings = nullptr;
  if (!waitFor([&] { return (librarySettings = shown<settingsui::OvSettingLibraryViewController>()) != nullptr; }))
    return fail("the Library row did not open the library settings");
  const auto spotify = librarySettings->indexPathFromSettingRow(settingsui::OvSettingLibraryViewController::SettingRowSpotify);
  // Three things make the offer real: the row is in the list, it has a place on the screen, and it
  // is enabled. The order matters, since the latter two read the path found first.
  if (!spotify || !windowcheck::rowCentre(librarySettings, *spotify) || !librarySettings->isRowEnabled(*spotify))
    return fail("the library settings offer no Spotify sign-in");
  windowcheck::screenshot(out, "streaming-services-3-library-settings");
  // Takes down the screens stacked over the home screen, at most eight, so that a stack that does
  // not shrink ends in a failed step instead of an endless loop.
  for (int left = 8; left > 0 && !window->host()->presented().empty(); --left) window->host()->dismiss(false);
  if (!windowcheck::clickWhenSteady(hands, [&]() -> QWidget* { return window->tabs()->itemButton(TabTypeHome); }))
    return fail("the home tab could not be clicked");
  if (!waitFor([&] {
        auto* card = windowcheck::visible<screens::AppleMusicTableViewCell>(*window);
        return card && card->spotifyView()->isVisible() && card->spotifyView()->isEnabled();
      }))
    return fail("the home screen offers no Spotify button");
  std::fprintf(stderr, "%s: streaming-services: every step held\n", kWho);
  return 0;
}

// ---- earphone-slots -----------------------------------------------------------------------------

// Where the bottom line of a row runs as the screen shows it: its first and last pixel that is
// not the row's white, -1 when none.
std::pair<int, int> seenBottomLine(shell::OvTableViewController* list, ui::IndexPath path) {
  // Only the lowest pixel row of the picture is read, where the separator is drawn. White has
  // lightness 255, and anything under 250 counts as line. Just the two ends are kept, so a gap in
  // the middle would not show. A row that cannot be pictured gives -1 and -1, which matches none
  // of the wanted lines.
  const QImage image = seenRow(list, path);
  int first = -1, last = -1;
  if (image.isNull()) return {first, last};
  for (int x = 0; x < image.width(); ++x)
    if (image.pixelColor(x, image.height() - 1).lightness() < 250) {
      if (first < 0) first = x;
      last = x;
    }
  return {first, last};
}

int earphoneSlots(int argc, char** argv, const QString& out) {
  // Made before the program, because its path goes into the environment that names the attached
  // accessories, and destroyed after it. An empty path means no pseudo-terminal could be had,
  // which skips the flow instead of failing it.
  FakeEarphoneChip chip;
  if (chip.path().empty()) {
    std::fprintf(stderr, "%s: SKIPPED: no pseudo-terminal for the fake earphone\n", kWho);
    return kSkip;
  }
  ::setenv("ORVALO_ACCESSORIES", (chip.path() + "=jp.co.brevant.vxt7@VX-T47").c_str(), 1);
  windowcheck::Program program(argc, argv, windowcheck::Program::Screens::Settings);
  earphonesui::registerEarphoneScreens();
  earphonesui::LiveEarphones earphones;
  Hands hands;
  if (!hands.ok()) return windowcheck::skipWithoutXTest(kWho);
  const windowcheck::QuitAtEnd quitAtEnd(program);
  MainWindow* window = nullptr;
  if (std::string wrong = windowcheck::launchInFront(program, window); !wrong.empty()) return fail(wrong);
  // Settings is opened only once the earphone has been recognised by its model; the rows clicked
  // further down belong to that model.
  if (!waitFor([] { return EarphoneEventManager::sharedManager().currentDeviceName() == std::optional<std::string>(kEarphoneModelVXT47); }))
    return fail("the attached earphone is not known");
  // A user setting of the equaliser, so that the presets' section is not the last.
  auto& presets = EqualizerManager::sharedManager();
  // The editor's second section needs at least one row, or the last case below would ask for row
  // -1. The new setting is a copy of a preset under the name "Mine"; where one is already stored,
  // none is added.
  if (presets.getRowCountInSection(EqualizerManager::kUserSection) == 0) {
    auto settings = presets.getSettingsWithIndexPath({0, 1});
    if (!settings) return fail("no preset to copy as a user setting");
    presets.addUserInfoManager(*settings, std::string("Mine"));
  }

  auto* settings = windowcheck::openSettings(hands, *window);
  if (!settings) return fail("the settings button did not open Settings");
  const auto devicesRow = settings->indexPathFromSettingRow(settingsui::OvUIUXSettingViewController::kRowExternalDevice);
  if (!devicesRow || !windowcheck::clickRow(hands, settings, *devicesRow)) return fail("Settings has no Connected Device row");
  settingsui::OvSettingExternalDeviceViewController* devices = nullptr;
  std::optional<ui::IndexPath> earphoneRow;
  // The list is reloaded at each poll, so that a change in the earphone's state after the screen
  // opened reaches its rows. The row must be present and also enabled, as it may be listed before
  // it can be used.
  if (!waitFor([&] {
        devices = shown<settingsui::OvSettingExternalDeviceViewController>();
        if (devices) devices->reloadData();
        earphoneRow = devices ? devices->indexPathFromSettingRow(settingsui::OvSettingExternalDeviceViewController::kRowEarphoneSettings)
                              : std::nullopt;
        return earphoneRow && devices->isRowEnabled(*earphoneRow);
      }))
    return fail("Connected Device offers no row for the earphone");
  if (!windowcheck::clickRow(hands, devices, *earphoneRow)) return fail("the earphone's row could not be clicked");
  earphonesui::OvCheckTypeViewController* functions = nullptr;
  if (!waitFor([&] { return (functions = shown<earphonesui::OvCheckTypeViewController>()) != nullptr; }))
    return fail("the earphone's row opened no button functions");
  using Kind = earphonesui::OvCheckTypeViewController;
  const auto equalizerRow = functions->indexPathFromTypeShowRow(Kind::kRowKindEqualizerGroup);
  if (!equalizerRow || !windowcheck::clickRow(hands, functions, *equalizerRow)) return fail("no equaliser row to click");
  earphonesui::OvEqualizerContentsViewController* editor = nullptr;
  if (!waitFor([&] { return (editor = shown<earphonesui::OvEqualizerContentsViewController>()) != nullptr; }))
    return fail("the equaliser row opened no slot editor");
  // Both the width read next and the pixel checks need the editor in its final place.
  storecheck::cameToRest(editor->tableView());
  const int width = editor->tableView()->view()->viewport()->width();
  const int last = editor->numberOfRows(0) - 1;
  // First and last pixel of a line, both included. With a viewport 360 px wide, the inset line
  // runs from 12 to 347, leaving 12 px free on each side, and the whole one from 0 to 359.
  const std::pair<int, int> inset{12, width - 13}, whole{0, width - 1};
  struct Case {
    ui::IndexPath path;
    std::pair<int, int> line;
    const char* what;
  };
  // The next to last and the last preset are both here because the change from inset to whole
  // width happens exactly between them. The user setting comes last, so the list is left scrolled
  // to it for the second screenshot.
  const Case cases[] = {
      {{0, 0}, inset, "the first preset's"},
      {{0, last - 1}, inset, "the next to last preset's"},
      {{0, last}, whole, "the last preset's"},
      {{1, editor->numberOfRows(1) - 1}, inset, "the last user setting's"},
  };
  for (const Case& c : cases) {
    const auto line = seenBottomLine(editor, c.path);
    if (line != c.line)
      return fail(std::string(c.what) + " line runs from " + std::to_string(line.first) + " to " + std::to_string(line.second) +
                  ", not " + std::to_string(c.line.first) + " to " + std::to_string(c.line.second));
    // Taken inside the loop, while the check has just scrolled the end of the presets into view.
    if (c.path.row == last) windowcheck::screenshot(out, "earphone-slots-1-presets-end");
  }
  windowcheck::screenshot(out, "earphone-slots-2-user-settings");
  std::fprintf(stderr, "%s: earphone-slots: every step held\n", kWho);
  return 0;
}

// ---- quick-settings -----------------------------------------------------------------------------

int quickSettings(int argc, char** argv, const QString& out) {
  windowcheck::Program program(argc, argv, windowcheck::Program::Screens::Settings);
  quickui::registerQuickScreens();
  const windowcheck::KeptQuickFunctions kept;
  Hands hands;
  if (!hands.ok()) return windowcheck::skipWithoutXTest(kWho);
  const windowcheck::QuitAtEnd quitAtEnd(program);
  MainWindow* window = nullptr;
  if (std::string wrong = windowcheck::launchInFront(program, window); !wrong.empty()) return fail(wrong);
  // Made in an earlier session: a place deep in the library.
  auto item = std::make_shared<OvQuickFunctionItem>("Evening");
  // The path and the location are filled in between startEdit and finishEdit, and the item is
  // handed to the manager only when complete. The parts are long on purpose: joined, they cannot
  // fit a row of the usual 71 px.
  item->startEdit();
  item->addDisplayPath("Library");
  item->addDisplayPath("Albums");
  item->addDisplayPath("A Collection Of Songs Recorded Live In Several Cities Over Many Years");
  item->addDisplayPath("The Second Disc Of That Collection, Remastered From The Original Tapes");
  item->addDisplayPath("Its Booklet's Third Part, With The Songs Sung At The Late Concert On The Last Night");
  item->addLocation(ViewTypeLibraryView, ViewTypeAlbumList, nullptr, 1);
  item->finishEdit();
  if (!OvQuickFunctionManager::sharedManager().addNewItem(item)) return fail("the quick function could not be stored");

  screens::OvQuickFunctionTableViewCell* row = nullptr;
  // The function was stored after the window came up, so the home row is reloaded at each poll
  // until it has a tile for it.
  if (!waitFor([&] {
        row = windowcheck::visible<screens::OvQuickFunctionTableViewCell>(*window);
        if (row) row->reload();
        return row && !row->itemTiles().empty();
      }))
    return fail("the home screen shows no quick-function tile");
  if (!windowcheck::clickWhenSteady(hands, [&]() -> QWidget* { return row->settingButton(); }))
    return fail("the quick functions' settings tile could not be clicked");
  quickui::OvQuickFunctionListViewController* list = nullptr;
  // Two rows are waited for, the second being the function stored above; clicking {0, 1} sooner
  // could hit nothing.
  if (!waitFor([&] { return (list = shown<quickui::OvQuickFunctionListViewController>()) != nullptr && list->numberOfRows(0) == 2; }))
    return fail("the settings tile did not open the quick-function list");
  if (!windowcheck::clickRow(hands, list, {0, 1})) return fail("the quick function's row could not be clicked");
  quickui::OvQuickFunctionSettingViewController* settings = nullptr;
  if (!waitFor([&] { return (settings = shown<quickui::OvQuickFunctionSettingViewController>()) != nullptr; }))
    return fail("the row opened no settings");
  storecheck::cameToRest(settings->tableView());
  using S = quickui::OvQuickFunctionSettingViewController;
  auto* view = settings->tableView()->view();
  // The rectangle is in the viewport's coordinates. The optional path is used without a test, so
  // this may be called only for rows the screen is bound to have.
  auto rectOf = [&](int64_t settingRow) {
    return view->visualRect(settings->tableView()->model()->indexFor(*settings->indexPathFromSettingRow(settingRow)));
  };
  const QRect place = rectOf(S::SettingRowLocation);
  const QVariantMap placeCell = settings->cellMap(*settings->indexPathFromSettingRow(S::SettingRowLocation));
  const QRectF room = settingsui::SettingCellRenderer::titleRect(place, placeCell, view->font());
  // Measures the path as the cell would draw it: same font, same word wrap, and the width the
  // cell's renderer leaves for a title. The height of 100000 px is only a bound large enough not
  // to limit the text, so the result is what the whole path needs.
  const QRect needed = QFontMetrics(view->font()).boundingRect(QRect(0, 0, int(room.width()), 100000),
                                                               Qt::AlignLeft | Qt::TextWordWrap, placeCell.value("title").toString());
  std::fprintf(stderr, "%s: the place row is %d px high for %d px of text\n", kWho, place.height(), needed.height());
  // Over 71 shows that the row grew; at least the needed height shows that it grew enough. If the
  // text needs 90 px, a row of 71 or 85 fails and one of 92 passes.
  if (place.height() <= 71 || place.height() < needed.height()) return fail("the place's row does not show its path whole");
  // Name and action are held to exact heights, so a change that makes all rows grow is caught and
  // not just one that keeps the place's row small.
  if (rectOf(S::SettingRowName).height() != 71) return fail("the name's row is not 71 px high");
  if (rectOf(S::SettingRowAction).height() != 47) return fail("the action's row is not 47 px high");
  for (int s = 0; s < settings->numberOfSections(); ++s)
    for (int r = 0; r < settings->numberOfRows(s); ++r)
      if (settings->isFooter({s, r})) return fail("a section has a note under it");
  const auto description = settings->descriptionSection();
  // An empty optional is unequal to any number, so a screen without a description fails on the
  // first comparison and the second never dereferences it.
  if (description != settings->numberOfSections() - 1 || settings->numberOfRows(*description) != 0)
    return fail("the holder's description is not the last section, without rows");
  // The section has no rows to scroll to, so its header is addressed by its own index.
  const QModelIndex header = settings->tableView()->model()->headerIndex(*description);
  view->scrollTo(header);
  windowcheck::settle();
  const QRect headerRect = view->visualRect(header);
  if (headerRect.height() != 64) return fail("the description's header is not 64 px high");
  const QImage band = seen(view->viewport(), headerRect);
  // Counts the pixels dark enough to be text, each comparison adding 0 or 1. At least 30 are asked
  // for, so that a few stray dark pixels do not pass for a description.
  int dark = 0;
  for (int y = 0; y < band.height(); ++y)
    for (int x = 0; x < band.width(); ++x) dark += band.pixelColor(x, y).lightness() < 160;
  if (dark < 30) return fail("the description's header shows no text");
  // The ground is read slightly in from the corner. The lowest pixel row must equal it exactly,
  // with no tolerance, so even a very pale separator is found.
  const QColor ground = band.pixelColor(2, 2);
  for (int x = 0; x < band.width(); ++x)
    if (band.pixelColor(x, band.height() - 1) != ground) return fail("the description's header has a line under it");
  windowcheck::screenshot(out, "quick-settings-1-description");
  view->scrollToTop();
  windowcheck::screenshot(out, "quick-settings-2-place");

  // The action's choices, in the 13 px system font.
  if (!windowcheck::clickRow(hands, settings, *settings->indexPathFromSettingRow(S::SettingRowAction)))
    return fail("the action's row could not be clicked");
  quickui::OvQuickSettingItemSelectViewController* choice = nullptr;
  if (!waitFor([&] { return (choice = shown<quickui::OvQuickSettingItemSelectViewController>()) != nullptr; }))
    return fail("the action's row opened no choice");
  storecheck::cameToRest(choice->tableView());
  const QImage first = seenRow(choice, {0, 0});
  // Starts with the ends reversed, so a picture without dark pixels yields a width of zero or less
  // and fails the comparison below.
  int left = first.width(), right = -1;
  // Leaves out the lowest pixel row, where a separator would run, and the 60 px at the right end,
  // so that only the title's own pixels set the two ends.
  for (int y = 0; y < first.height() - 1; ++y)
    for (int x = 0; x < first.width() - 60; ++x)
      if (first.pixelColor(x, y).lightness() < 128) left = std::min(left, x), right = std::max(right, x);
  const QString title = choice->cellData({0, 0}).toMap().value("title").toString();
  // The bounding rectangle gives the extent of the drawn letters and not the advance to the next
  // one, which is what the dark pixels can be compared with.
  const int expected = QFontMetrics(ui::Fonts::system(13)).boundingRect(title).width();
  std::fprintf(stderr, "%s: the first choice is drawn %d px wide, %d px in the 13 px font\n", kWho, right - left + 1, expected);
  // Two pixels either way allow for smoothed edges too light to be counted: for an expected 84 px,
  // 82 to 86 pass.
  if (std::abs(right - left + 1 - expected) > 2) return fail("the choices are not in the 13 px system font");
  windowcheck::screenshot(out, "quick-settings-3-choices");
  std::fprintf(stderr, "%s: quick-settings: every step held\n", kWho);
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  const std::string flow = argc > 1 ? argv[1] : "";
  QString out;
  // Only the exact form `flow --out DIR` sets the folder; with any other arguments it stays empty
  // and the flow still runs.
  if (argc == 4 && std::string(argv[2]) == "--out") out = QString::fromLocal8Bit(argv[3]);
  // Lives in main, so the temporary home is there before a flow starts the program and remains
  // until the flow has returned and its program is gone.
  const windowcheck::FreshHome home;
  if (!home.ok()) return fail("no temporary folder");
  if (flow == "store-periods") return storePeriods(argc, argv, out);
  if (flow == "streaming-services") return streamingServices(argc, argv, out);
  if (flow == "earphone-slots") return earphoneSlots(argc, argv, out);
  if (flow == "quick-settings") return quickSettings(argc, argv, out);
  std::fprintf(stderr, "usage: %s store-periods|streaming-services|earphone-slots|quick-settings [--out DIR]\n", kWho);
  // A status of its own for wrong usage, distinct from 0 for success and 77 for a skip.
  return 2;
}
