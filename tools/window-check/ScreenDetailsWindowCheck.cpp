// screen-details-window: details of the screens as a user sees them in the program's real window,
// with real pointer events (XTest), one flow per mode; the language is the environment's (ctest
// runs each mode in English and in Japanese). Each step's screen is saved with --out.
//   bar-buttons  the tab bar's image buttons, home's settings, the settings list's close, and the library's reload and sort:
//                images of their sizes in the bar, each naming itself in a tooltip under the
//                pointer and to assistive tools, and each clicked: settings open and close, the
//                rescan asks, sorting starts and ends.
//   paging       the saved songs of the fake streaming service (signed in through the browser
//                stand-in): while a page is held on its way, a spinning row 44 px high under the
//                last song, scrolled with the wheel; it goes when the answer is in.
//   seek         a song played and the seek bar clicked along: the played part is one flat
//                RGB (0, 131, 255) on screen, in the docked panel and in now playing.
//   store-guides the e-orvalo and OTOTOY sign-in forms opened from Settings, Library: their guides
//                in the headline style (the title size, bold), mora's form without one.
//   screen-details-window MODE [--out DIR]   (ctest runs it with xvfb-run at 1600 x 1000)
// Exit status 0 when every step holds, 77 without XTest (paging also without curl).
#include <QAccessible>
#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QToolButton>
#include <QToolTip>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "UserSteps.h"
#include "WindowCheck.h"
#include "app/MainWindow.h"
#include "fakes/stores/FakeEOrvaloStore.h"
#include "fakes/stores/FakeMoraStore.h"
#include "fakes/stores/FakeOtotoyStore.h"
#include "fakes/streaming/FakeSpotify.h"
#include "library/model/OVUtilityMediaItem.h"
#include "library/model/SpotifySongListModel.h"
#include "platform/LocalizedString.h"
#include "playback/control/MusicPlayManager.h"
#include "screens/home/HomeCards.h"
#include "screens/library/OvLibraryViewController.h"
#include "screens/library/OvMusicListViewController.h"
#include "screens/nowplaying/MusicPlaySeekView.h"
#include "screens/nowplaying/MusicPlaySlider.h"
#include "screens/nowplaying/MusicViewController.h"
#include "screens/nowplaying/PlayerPanelView.h"
#include "settings/ui/combined/OvUIUXSettingViewController.h"
#include "settings/ui/library/OvSettingLibraryViewController.h"
#include "shell/frame/TopTabViewController.h"
#include "shell/library/MediaQuerySource.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "shell/vocabulary/ShellTypes.h"
#include "stores/ui/StoreScreens.h"
#include "stores/ui/import/StoreSignInViewController.h"
#include "streaming/services/OvSpotifyRemoteManager.h"
#include "streaming/ui/LogOutDialogView.h"
#include "streaming/ui/OvStreamingDetailViewController.h"
#include "streaming/ui/StreamingScreens.h"
#include "ui/controls/BusyIndicator.h"
#include "ui/dialogs/DialogBaseView.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/PresentationHost.h"
#include "ui/stores/ImageStore.h"
#include "ui/stores/Strings.h"
#include "ui/table/TableModel.h"
#include "ui/table/TableView.h"

namespace {

using windowcheck::Hands;
using windowcheck::shown;
using windowcheck::waitFor;

// Prefix of the lines this program prints and the name handed to the shared helpers. Each mode's
// function returns an empty string when its steps hold, or else the words for the step that did
// not.
constexpr const char* kWho = "screen-details-window";
constexpr int kSkip = 77;
// One rate for the song file, the capture device and the list player, so that a second of sound
// takes a second of the device's time.
constexpr uint32_t kRateHz = 44100;

int fail(const std::string& what) { return windowcheck::fail(kWho, what); }

// The language goes into the picture's name so that an English and a Japanese run can save to one
// folder without overwriting each other: "seek-1-panel" becomes "seek-1-panel-ja" when the
// preferred language is ja.
std::string tag(const char* step) { return std::string(step) + "-" + platform::preferredLanguage(); }

// What the X screen shows where `widget` is.
QImage seen(QWidget* widget) {
  windowcheck::settle();
  // The grab is of the screen and not of the widget, so whatever lies over the widget is in the
  // picture too. Global coordinates are used as screen coordinates, which agree when the screen's
  // origin is 0, 0.
  const QPoint at = widget->mapToGlobal(QPoint(0, 0));
  QScreen* screen = widget->screen();
  // RGB32 makes each pixel opaque, so its rgb() can be compared for equality with that of an
  // opaque pixel from an image or a colour.
  return screen->grabWindow(0, at.x(), at.y(), widget->width(), widget->height()).toImage().convertToFormat(QImage::Format_RGB32);
}

// The shown bar button whose action is named `name`.
QToolButton* barButton(const char* name) {
  // A disabled button counts as not there, so a caller that polls this also waits for the button
  // to be enabled. The default action is tested first because a tool button may have none.
  return shown<QToolButton>([&](QToolButton* b) {
    return b->defaultAction() && b->defaultAction()->objectName() == QLatin1String(name) && b->isEnabled();
  });
}

// The pointer away from the bar, so that the next move onto a button is an arrival.
void pointerAway(Hands& hands, MainWindow& window) {
  hands.moveTo(window.mapToGlobal(QPoint(window.width() / 2, window.height() - 60)));
  // An older tooltip has to go first, or a later wait could take it for the one its own move
  // raised. The result is not used: a tooltip that outlasts the ten seconds is not reported from
  // here.
  waitFor([] { return !QToolTip::isVisible(); }, std::chrono::seconds(10));
  windowcheck::settle();
}

// Whether the screen shows `image` over the whole button: every solid pixel of the image, where
// the button is. "" when it does, else what it shows.
std::string showsImage(QToolButton* button, const char* image) {
  // The image is drawn at the button's own size, so pixel x, y of the image and of the screen
  // picture are the same spot. imageButton checks that size before it calls this.
  const QImage want = ui::ImageStore::named(QString::fromLatin1(image), button->size()).toImage();
  // Each look overwrites this, so after the wait it holds the verdict of the last one: empty if
  // the image was found, else the reason. That is why the result of waitFor itself is not needed.
  std::string wrong;
  waitFor(
      [&] {
        const QImage shows = seen(button);
        int solid = 0, off = 0;
        for (int y = 0; y < want.height(); ++y)
          for (int x = 0; x < want.width(); ++x) {
            // Pixels that are partly transparent, such as smoothed edges, are mixed with the bar
            // behind them, so their colour on screen cannot be told from the image alone.
            if (want.pixelColor(x, y).alpha() < 255) continue;
            ++solid;
            // Adds one for a pixel of another colour. A single one is enough to refuse the look: 1
            // of 400 keeps the wait going and ends as the message if nothing changes.
            off += shows.pixelColor(x, y).rgb() != want.pixelColor(x, y).rgb();
          }
        // Without the test for no solid pixel, an empty image would pass with nothing compared.
        wrong = solid == 0 ? std::string("the image ") + image + " has no solid pixel"
                : off ? std::to_string(off) + " of the " + std::to_string(solid) + " pixels of " + image + " are not shown"
                      : "";
        return wrong.empty();
      },
      std::chrono::seconds(10));
  return wrong;
}

// A bar button as an image: `side` px square, the image `image` on screen, then `lit` under the
// pointer with its words as the tooltip; its words also its accessible name and never on the bar.
std::string imageButton(Hands& hands, MainWindow& window, const char* name, int side, const char* image,
                        const char* lit, const char* wordsKey, const QString& out, const char* shot) {
  QToolButton* button = nullptr;
  if (!waitFor([&] { return (button = barButton(name)) != nullptr; })) return std::string("no ") + name + " in the bar";
  // The resting image is compared first, so the pointer must not already be on the button from an
  // earlier step, which could show the lit image instead.
  pointerAway(hands, window);
  // The waits below let the bar be laid out again, which may delete the button. The guard turns
  // null then, where the plain pointer would dangle.
  QPointer<QToolButton> guard(button);
  const QString words = ui::Strings::ids(wordsKey);
  if (button->size() != QSize(side, side))
    return std::string(name) + " is " + std::to_string(button->width()) + " x " + std::to_string(button->height()) +
           ", not " + std::to_string(side) + " square";
  // Both tests are needed: Qt draws the text of an icon-only tool button when its icon is null, so
  // the style alone does not prove that an image is shown.
  if (button->toolButtonStyle() != Qt::ToolButtonIconOnly || button->icon().isNull())
    return std::string(name) + " shows words, not its image";
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
  if (!accessible || accessible->text(QAccessible::Name) != words)
    return std::string(name) + " is not named \"" + words.toStdString() + "\" to assistive tools";
  if (std::string wrong = showsImage(button, image); !wrong.empty()) return std::string(name) + ": " + wrong;
  // The pointer rests on the button; on a busy machine the bar may be laid out again under it,
  // so it moves by a pixel now and then until the tooltip shows.
  bool tipped = false;
  // Ten turns of at most four seconds each. The offset goes 0, 1, 0, 1 px, so each move differs
  // from the one before and reaches the program as motion. The loop also ends when the button is
  // deleted.
  for (int turn = 0; turn < 10 && !tipped && guard; ++turn) {
    hands.moveTo(guard->mapToGlobal(guard->rect().center() + QPoint(turn % 2, 0)));
    tipped = waitFor([&] { return QToolTip::isVisible() && QToolTip::text() == words; }, std::chrono::seconds(4));
  }
  if (!tipped) return std::string(name) + " shows no tooltip \"" + words.toStdString() + "\" under the pointer";
  // The tooltip may have shown just before the bar dropped the button, so this stands before the
  // next use of the plain pointer.
  if (!guard) return std::string(name) + " went under the pointer";
  // Buttons with one image for both states are passed the same name twice; for them this shows
  // that the pointer leaves the image as it was.
  if (std::string wrong = showsImage(button, lit); !wrong.empty()) return std::string(name) + " under the pointer: " + wrong;
  windowcheck::screenshot(out, tag(shot).c_str());
  std::printf("%s: %s is a %d px image named \"%s\"\n", kWho, name, side, words.toUtf8().constData());
  return "";
}

// The pointer on the button, then a click.
bool clickBar(Hands& hands, const char* name) {
  // The button is looked up anew by name because the bar may have been rebuilt since it was last
  // examined. True means only that a click was sent; callers wait for its effect themselves.
  QToolButton* button = nullptr;
  if (!waitFor([&] { return (button = barButton(name)) != nullptr; })) return false;
  windowcheck::settle();
  hands.click(button);
  return true;
}

// ---- bar-buttons --------------------------------------------------------------------------------

// Whether the screen shows `image` centred in `button` (give or take the style's rounding): "" when
// nine in ten of its solid pixels are there, else what it shows.
std::string showsCentredImage(QWidget* button, const QString& image, QSize side) {
  // Unlike in showsImage, the picture is smaller than the button or equal to it, so its place has
  // to be worked out and the comparison allows some play.
  const QImage want = ui::ImageStore::named(image, side).toImage().convertToFormat(QImage::Format_ARGB32);
  std::string wrong;
  waitFor(
      [&] {
        const QImage shows = seen(button);
        // Whole-number halves can miss the true place by a pixel. In a button 48 px wide the
        // centre is 23, so a 24 px image is expected at 23 - 12 = 11, while exact centring gives
        // 12.
        const QPoint centred = button->rect().center() - QPoint(side.width() / 2, side.height() / 2);
        int solid = 0, best = 0;
        // Tries 25 places, up to 2 px off each way, and keeps the one where the largest number of
        // pixels agree.
        for (int dy = -2; dy <= 2; ++dy)
          for (int dx = -2; dx <= 2; ++dx) {
            int count = 0, same = 0;
            for (int y = 0; y < want.height(); ++y)
              for (int x = 0; x < want.width(); ++x) {
                // Almost opaque pixels count as solid here, since the colour tolerance below
                // absorbs the little background that shows through them.
                if (want.pixelColor(x, y).alpha() < 250) continue;
                ++count;
                const QPoint at = centred + QPoint(x + dx, y + dy);
                // A pixel that would fall outside the button has been counted as solid but not as
                // matching, so an image cut off at the edge scores lower.
                if (!shows.rect().contains(at)) continue;
                const QColor a = shows.pixelColor(at), b = want.pixelColor(x, y);
                // The differences of the three channels are added up: 10 + 15 + 14 = 39 still
                // matches, 20 + 20 + 0 = 40 does not.
                same += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 40;
              }
            // The count depends on the image alone, so it is the same for each of the places
            // tried.
            solid = count;
            best = std::max(best, same);
          }
        // Nine tenths in whole numbers. Of 200 solid pixels 180 are enough, as 1800 is not below
        // 1800, while 179 give 1790 and are refused.
        wrong = solid == 0 ? "the image " + image.toStdString() + " has no solid pixel"
                : best * 10 < solid * 9 ? std::to_string(solid - best) + " of the " + std::to_string(solid) + " pixels of " +
                                              image.toStdString() + " are not shown"
                                        : "";
        return wrong.empty();
      },
      std::chrono::seconds(10));
  return wrong;
}

// The tab bar: each tab button is its image, "on" for the tab shown and "off" for the others, named
// by the tab's title under the pointer and to assistive tools; each click shows its tab.
std::string tabButtons(Hands& hands, MainWindow& window, const QString& out) {
  struct Tab {
    int64_t type;
    const char* on;
    const char* off;
  };
  const Tab kTabs[] = {{TabTypeHome, "btn_home_on", "btn_home_off"},
                       {TabTypeLibrary, "btn_library_on", "btn_library_off"},
                       {TabTypeExternalStorage, "btn_externalstorage_on", "btn_externalstorage_off"}};
  // Home comes last, so the loop leaves the home tab shown, and each click after the first goes to
  // a tab other than the one selected.
  for (const Tab& chosen : {kTabs[1], kTabs[2], kTabs[0]}) {
    const std::string who = "tab " + std::to_string(chosen.type);
    // The button is asked for inside the lambda, so a tab bar rebuilt meanwhile yields its current
    // button. The click counts only once the window reports the tab as selected.
    if (!windowcheck::clickWhenSteady(hands, [&]() -> QWidget* { return window.tabs()->itemButton(chosen.type); }, true) ||
        !waitFor([&] { return window.tabs()->selectedTabType() == chosen.type; }))
      return who + " could not be clicked";
    // Takes the pointer off the tab just clicked, so that the images are compared without a button
    // under it.
    pointerAway(hands, window);
    // All three buttons are examined after each click, which also catches a tab that keeps its
    // "on" image once another is chosen.
    for (const Tab& tab : kTabs) {
      QPushButton* button = window.tabs()->itemButton(tab.type);
      const QString title = QString::fromStdString(ListViewDefine::titleOfTabType(tab.type).value_or(""));
      if (!button->text().isEmpty()) return "the tab bar shows the words \"" + button->text().toStdString() + "\"";
      QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
      if (!accessible || accessible->text(QAccessible::Name) != title)
        return "tab " + std::to_string(tab.type) + " is not named \"" + title.toStdString() + "\" to assistive tools";
      // The expected image follows from the tab clicked: after a click on the library,
      // btn_library_on with btn_home_off and btn_externalstorage_off.
      const char* image = tab.type == chosen.type ? tab.on : tab.off;
      if (std::string wrong = showsCentredImage(button, QString::fromLatin1(image), button->iconSize()); !wrong.empty())
        return who + " shown: " + wrong;
    }
    QPointer<QPushButton> guard(window.tabs()->itemButton(chosen.type));
    const QString title = QString::fromStdString(ListViewDefine::titleOfTabType(chosen.type).value_or(""));
    bool tipped = false;
    // The same nudging by a pixel as in imageButton, with the tab's title as the tooltip to wait
    // for.
    for (int turn = 0; turn < 10 && !tipped && guard; ++turn) {
      hands.moveTo(guard->mapToGlobal(guard->rect().center() + QPoint(turn % 2, 0)));
      tipped = waitFor([&] { return QToolTip::isVisible() && QToolTip::text() == title; }, std::chrono::seconds(4));
    }
    if (!tipped) return who + " shows no tooltip \"" + title.toStdString() + "\" under the pointer";
    windowcheck::screenshot(out, tag(("bar-0-tab-" + std::to_string(chosen.type)).c_str()).c_str());
    std::printf("%s: %s is its image, named \"%s\"\n", kWho, who.c_str(), title.toUtf8().constData());
  }
  return "";
}

// The steps build on one another: the settings are opened from home and closed before the library
// is opened, and the rescan question is cancelled before sorting is tried. A step moved elsewhere
// may find another screen's buttons in the bar.
std::string barButtons(Hands& hands, MainWindow& window, const QString& out) {
  if (!windowcheck::resizeWindow(window, 1280)) return "the window did not take 1280 px";
  if (std::string wrong = tabButtons(hands, window, out); !wrong.empty()) return wrong;
  if (!windowcheck::clickWhenSteady(hands, [&]() -> QWidget* { return window.tabs()->itemButton(TabTypeHome); }, true))
    return "the home tab could not be clicked";
  if (std::string wrong = imageButton(hands, window, "btn_h_setting", 36, "btn_h_setting_off", "btn_h_setting_on",
                                      "IDS_LBL_SETTING_TITLE", out, "bar-1-home-settings");
      !wrong.empty())
    return wrong;
  if (!clickBar(hands, "btn_h_setting") ||
      !waitFor([] { return shown<settingsui::OvUIUXSettingViewController>() != nullptr; }))
    return "clicking settings did not open the settings";
  if (std::string wrong = imageButton(hands, window, "btn_close_portrait", 32, "btn_close_portrait", "btn_close_portrait",
                                      "IDS_LBL_CLOSE", out, "bar-2-settings-close");
      !wrong.empty())
    return wrong;
  // Closed means that no settings list is shown any more, so the library steps do not start behind
  // it.
  if (!clickBar(hands, "btn_close_portrait") ||
      !waitFor([] { return shown<settingsui::OvUIUXSettingViewController>() == nullptr; }))
    return "clicking close did not close the settings";

  // Indexing the song takes its own time after the start, so the library is opened only once the
  // song is known to be there.
  if (!waitFor([] { return shell::deviceTypeHasSongs(DeviceTypeDocument); })) return "the song was never imported";
  auto* categories = windowcheck::openLibrary(hands, window, DeviceTypeDocument, kWho);
  if (!categories) return "the library did not open";
  if (std::string wrong = imageButton(hands, window, "btn_reload", 29, "btn_reload", "btn_reload", "IDS_BTN_UPDATE", out,
                                      "bar-3-library-reload");
      !wrong.empty())
    return wrong;
  if (!clickBar(hands, "btn_reload")) return "the reload button could not be clicked";
  const QString question = ui::Strings::ids("IDS_LBL_DIALOG_UPDATEHDLIBRARY_TITLE");
  if (!waitFor([&] {
        // A dialog already dismissed may still be on screen for a moment, so it is passed over.
        // The title tells the rescan question from other dialogs of the same class.
        return shown<OKCancelDialogView>([&](OKCancelDialogView* d) {
                 return !d->isDisimised() && d->oTitleLbl()->text() == question;
               }) != nullptr;
      }))
    return "clicking reload did not ask to rescan";
  // Answered with Cancel, so the question is out of the way before the sort button is examined.
  if (!windowcheck::clickDialogButton<OKCancelDialogView>(hands, "oCancelBtn")) return "the rescan question could not be cancelled";
  if (std::string wrong = imageButton(hands, window, "btn_listsorting", 32, "btn_listsorting", "btn_listsorting",
                                      "IDS_BTN_SORT", out, "bar-4-library-sort");
      !wrong.empty())
    return wrong;
  // One button both starts and ends sorting, so the list's own state is read after each click,
  // first for on and then for off.
  if (!clickBar(hands, "btn_listsorting") || !waitFor([&] { return categories->isSortingEnable(); }))
    return "clicking sort did not start sorting";
  windowcheck::screenshot(out, tag("bar-5-sorting").c_str());
  if (!clickBar(hands, "btn_listsorting") || !waitFor([&] { return !categories->isSortingEnable(); }))
    return "clicking sort again did not end sorting";
  return "";
}

// ---- paging -------------------------------------------------------------------------------------

QWidget* spotifyButton(MainWindow& window) { return windowcheck::homeServiceButton(window, 5); }

// The wheel over the list, a notch down at a time, until `done`.
bool wheelUntil(Hands& hands, QWidget* viewport, const std::function<bool()>& done) {
  // The condition is tested before each notch, so nothing is scrolled if it already holds. After a
  // minute without it the answer is false, which keeps a list that never gets there from holding
  // up the run.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // The wheel acts on what lies under the pointer, so the pointer is put back on the list before
    // each notch.
    hands.moveTo(viewport->mapToGlobal(viewport->rect().center()));
    // In X a wheel notch is a press and release of a button, and number 5 is the one for scrolling
    // down.
    hands.button(true, 5);
    hands.button(false, 5);
    windowcheck::settle();
  }
  return true;
}

std::string paging(Hands& hands, MainWindow& window, FakeSpotify& spotify, const QString& out) {
  if (!windowcheck::resizeWindow(window, 1280)) return "the window did not take 1280 px";
  if (!waitFor([&] { return spotifyButton(window) != nullptr; })) return "the home screen shows no streaming card";
  // Pressed while signed out, the service button leads to the sign-in. The same button is clicked
  // again further down, when signed in, and opens the categories.
  if (!windowcheck::clickWhenSteady(hands, [&] { return spotifyButton(window); })) return "the service button could not be clicked";
  if (!waitFor([] { return OvSpotifyRemoteManager::sharedManager()->isLoggedIn(); }))
    return "the sign-in through the browser did not sign in";
  const QString complete = ui::Strings::ids("IDS_LOGIN_COMPLETE");
  const auto doneDialog = [&]() -> OKCancelDialogView* {
    return shown<OKCancelDialogView>([&](OKCancelDialogView* d) {
      // The log-out dialog can be found as an OKCancelDialogView as well, so it is ruled out by
      // its own type, and the title then picks the dialog that reports the sign-in.
      return !d->isDisimised() && !qobject_cast<LogOutDialogView*>(d) && d->oTitleLbl()->text() == complete;
    });
  };
  if (!waitFor([&] { return doneDialog() != nullptr; })) return "no dialog said the sign-in was done";
  // Closing may delete the dialog or only hide it. With the guarded pointer both count as closed,
  // and neither leaves a dangling pointer to test.
  QPointer<OKCancelDialogView> dialog(doneDialog());
  if (!windowcheck::clickWhenSteady(hands, [&]() -> QWidget* { return dialog ? dialog->oOnlyBtn() : nullptr; }) ||
      !waitFor([&] { return !dialog || !dialog->isVisible(); }))
    return "the sign-in's completion dialog could not be closed";

  if (!windowcheck::clickWhenSteady(hands, [&] { return spotifyButton(window); }))
    return "the service button could not be clicked again";
  streamingui::OvStreamingDetailViewController* categories = nullptr;
  if (!waitFor([&] {
        categories = windowcheck::visible<streamingui::OvStreamingDetailViewController>(window);
        // Waits for rows and not just for the screen, because the row to click is worked out from
        // the list's contents.
        return categories && categories->deviceType() == 5 && categories->numberOfRows(0) >= 2;
      }))
    return "the service button did not open its categories";
  const auto& rows = categories->oSelectedServiceArray();
  // A category's place in this array is its row in section 0, so a songs category found third is
  // clicked at row 2. Its place is looked up and not assumed.
  const auto at = std::find(rows.begin(), rows.end(), FeatureTypeMusicList);
  if (at == rows.end() || !windowcheck::clickRow(hands, categories, {0, int(at - rows.begin())}))
    return "the songs category could not be clicked";
  screens::OvMusicListViewController* songs = nullptr;
  if (!waitFor([&] {
        songs = windowcheck::visible<screens::OvMusicListViewController>(window);
        // The first page must have arrived before an answer is held back below; otherwise the held
        // answer could go to that first request and the list would stay empty.
        return songs && songs->deviceType() == 5 && !songs->streamingSongs().empty();
      }))
    return "the saved songs did not show";

  // The next page's answer held back while the wheel goes down to the last song.
  fakehttp::Response held = fakehttp::Response::json("{}");
  // Holds the answer before any of it is sent. Its body is an empty object without songs, so the
  // number of songs can grow only through a later answer.
  held.stallAt = 0;
  spotify.scriptNext(held);
  QAbstractItemView* view = songs->tableView()->view();
  QWidget* viewport = view->viewport();
  auto* footer = songs->findChild<QWidget*>(QStringLiteral("footerSpinner"));
  if (!footer) return "the list has no footer";
  // Taken while the page is held, this number gives the last song's row for the geometry below
  // and, after the release, the mark that the next page has to pass.
  const int count = int(songs->streamingSongs().size());
  if (!wheelUntil(hands, viewport, [&] {
        // Both are needed: a page may be requested before the wheel reaches the end, and the end
        // may be reached before the request is at the server. The zero wait only asks, so the
        // program's events are not held up.
        return spotify.server().waitForStalls(1, std::chrono::milliseconds(0)) &&
               view->verticalScrollBar()->value() == view->verticalScrollBar()->maximum();
      }))
    return "the wheel did not reach the end of the songs with a page on its way";
  windowcheck::settle();
  if (!footer->isVisible()) return "no footer spins while the page is on its way";
  const QRect last = view->visualRect(songs->tableView()->model()->indexFor({0, count - 1}));
  // The footer's place is converted to the viewport's coordinates, the ones visualRect uses, so
  // the two rectangles can be compared directly.
  const QRect shownAt(viewport->mapFromGlobal(footer->mapToGlobal(QPoint(0, 0))), footer->size());
  if (shownAt.height() != 44 || shownAt.width() != viewport->width())
    return "the footer is " + std::to_string(shownAt.width()) + " x " + std::to_string(shownAt.height()) +
           ", not the list's width x 44";
  // QRect's bottom is the last row of pixels inside it. A song at 300 that is 56 px high has its
  // bottom at 355, so the footer has to start at 356.
  if (shownAt.top() != last.bottom() + 1) return "the footer is not right under the last song";
  // With those numbers, a footer 44 px high covers 356 to 399 and exactly fills a viewport 400 px
  // high.
  if (shownAt.bottom() != viewport->height() - 1) return "the list does not end with the footer";
  auto* spinner = footer->findChild<ui::BusyIndicator*>();
  if (!spinner || !spinner->isVisible() || !spinner->isSpinning()) return "nothing spins in the footer";
  // Turning on screen: two looks a tick apart differ.
  const QImage first = seen(spinner);
  // A spinner may report that it spins while its picture stands still, so the screen itself has to
  // change.
  if (!waitFor([&] { return seen(spinner) != first; }, std::chrono::seconds(10))) return "the spinner does not turn";
  windowcheck::screenshot(out, tag("paging-1-spinner").c_str());

  // Lets the held answer go out, which ends the request. The footer has to go even though that
  // answer brought no songs.
  spotify.server().releaseStalls();
  if (!waitFor([&] { return !footer->isVisible(); })) return "the footer stayed after the answer came";
  // The held answer added nothing, so the wheel has to make the list ask again, and only more
  // songs than before count as the next page.
  if (!wheelUntil(hands, viewport, [&] { return int(songs->streamingSongs().size()) > count; }))
    return "the next page did not come after the held one";
  windowcheck::settle();
  windowcheck::screenshot(out, tag("paging-2-next-page").c_str());
  return "";
}

// ---- seek ---------------------------------------------------------------------------------------

// The played part of `seek`'s track on screen: every pixel of its middle line from the track's
// start to a little before the thumb must be the blue. "" when it is.
std::string playedPartSeen(MusicPlaySeekView* seek, const char* where) {
  MusicPlaySlider* slider = seek->slider();
  const QColor blue(0, 131, 255);
  std::string wrong;
  waitFor(
      [&] {
        const QImage shows = seen(slider);
        // At least 1 as the divisor, so a slider that has no length yet gives 0 and not a division
        // by zero.
        const double fraction = double(slider->value()) / std::max(1, slider->maximum());
        // The thumb's left edge travels the slider's width less the thumb's own. On a slider 420
        // px wide with a thumb of 20, a song at three fifths puts it at 0.6 * 400 = 240.
        const int thumbLeft = int(fraction * (slider->width() - MusicPlaySlider::kThumbSide));
        const int y = shows.height() / 2;
        // With almost nothing played the loop below would compare few pixels or none and pass. The
        // look is refused instead and repeated while the song plays on.
        if (thumbLeft < 40) {
          wrong = "too little of the song is played to see";
          return false;
        }
        // Leaves out the first pixel and the last ones before the thumb, where edges may be
        // smoothed. With the thumb at 240, x runs from 1 to 237.
        for (int x = 1; x < thumbLeft - 2; ++x)
          if (shows.pixelColor(x, y).rgb() != blue.rgb()) {
            wrong = std::string(where) + ": the played part shows " + shows.pixelColor(x, y).name().toStdString() +
                    " at x " + std::to_string(x);
            return false;
          }
        wrong.clear();
        return true;
      },
      std::chrono::seconds(20));
  return wrong;
}

std::string seekColours(Hands& hands, MainWindow& window, MusicPlayManager& player, const QString& out) {
  if (!waitFor([] { return shell::deviceTypeHasSongs(DeviceTypeDocument); })) return "the song was never indexed";
  if (!windowcheck::resizeWindow(window, 1280)) return "the window did not take 1280 px";
  if (std::string wrong = windowcheck::clickFirstImportedSong(hands, window, "the song", kWho); !wrong.empty()) return wrong;
  if (!waitFor([&] { return player.isPlaying(); })) return "the song did not play";
  // The played list opened now playing over it: closed, the panel docks beside the list.
  if (std::string wrong = windowcheck::closeNowPlaying(hands, window); !wrong.empty()) return wrong;
  // The docked panel's bar clicked at three fifths: the song goes there.
  PlayerPanelView* panel = nullptr;
  if (!waitFor([&] { return (panel = windowcheck::dockedPlayerPanel(window)) != nullptr && panel->seekView()->isVisible(); }))
    return "the docked panel shows no seek bar";
  MusicPlaySlider* slider = panel->seekView()->slider();
  // A click is turned into a place in the song, so the bar must have a length and be enabled
  // first.
  if (!waitFor([&] { return slider->maximum() > 0 && slider->isEnabled(); })) return "the panel's seek bar has no length";
  hands.click(slider, QPoint(slider->width() * 3 / 5, slider->height() / 2));
  // Three fifths of the ten-minute song is 360 s and the mark is 300 s, which leaves room for an
  // inexact click, while a song just started is far below it.
  if (!waitFor([&] { return player.selectedMediaItemCurrentPosition() > player.selectedMediaItemDuration() / 2; }))
    return "clicking the panel's seek bar did not move the song";
  // Moves the pointer off the bar, so that the colour is judged without any effect of the pointer
  // resting there.
  hands.moveTo(window.mapToGlobal(QPoint(window.width() / 2, 20)));
  if (std::string wrong = playedPartSeen(panel->seekView(), "the docked panel"); !wrong.empty()) return wrong;
  windowcheck::screenshot(out, tag("seek-1-panel").c_str());

  if (std::string wrong = windowcheck::openNowPlayingByArtwork(hands, window); !wrong.empty()) return wrong;
  auto* music = windowcheck::visible<MusicViewController>(window);
  if (!music) return "now playing is not shown";
  MusicPlaySlider* big = music->seekView()->slider();
  if (!waitFor([&] { return big->isVisible() && big->maximum() > 0; })) return "now playing's seek bar has no length";
  // The click point is worked out from the bar's size, so the screen that has just opened must
  // have its final layout.
  windowcheck::settle();
  hands.click(big, QPoint(big->width() * 4 / 5, big->height() / 2));
  // Four fifths is 480 s and the mark is 420 s. The mark lies above the 360 s of the panel's
  // click, so that earlier jump does not pass for this one.
  if (!waitFor([&] { return player.selectedMediaItemCurrentPosition() > player.selectedMediaItemDuration() * 0.7; }))
    return "clicking now playing's seek bar did not move the song";
  hands.moveTo(window.mapToGlobal(QPoint(window.width() / 2, 20)));
  if (std::string wrong = playedPartSeen(music->seekView(), "now playing"); !wrong.empty()) return wrong;
  windowcheck::screenshot(out, tag("seek-2-now-playing").c_str());
  player.stop();
  return "";
}

// ---- store-guides -------------------------------------------------------------------------------

template <typename List>
List* clickSettingRow(Hands& hands, int64_t settingRow) {
  // Null means that the list was not shown, that it has no such row or that the click failed.
  // Otherwise the list returned is the one clicked, not the screen the click opens.
  List* list = nullptr;
  if (!waitFor([&] { return (list = shown<List>()) != nullptr; })) return nullptr;
  windowcheck::settle();
  const auto row = list->indexPathFromSettingRow(settingRow);
  // The row is looked up by its setting and not by its position, and it may be absent, so it is
  // tested before it is dereferenced.
  return row && windowcheck::clickRow(hands, list, *row) ? list : nullptr;
}

void closePresented(MainWindow& window) {
  // Without a host there is nothing to close. The loop ends only when no screen is left, so it
  // relies on each dismiss taking one off the presented screens.
  auto* host = window.findChild<ui::PresentationHost*>();
  while (host && !host->presented().empty()) host->dismiss(false);
  windowcheck::settle();
}

std::string storeGuides(Hands& hands, MainWindow& window, const QString& out) {
  using Library = settingsui::OvSettingLibraryViewController;
  const struct {
    const char* name;
    int64_t row;
    bool guide;
  } stores[] = {{"eorvalo", Library::SettingRowEOrvalo, true},
                {"ototoy", Library::SettingRowOtotoy, true},
                {"mora", Library::SettingRowMora, false}};
  // The expected fonts come from the program's own text styles, so a changed title size moves the
  // expectation along with the forms.
  const QFont headline = ui::Appearance::font(ui::Appearance::TextStyle::Title, true);
  const QFont body = ui::Appearance::font(ui::Appearance::TextStyle::Body);
  // Two widths and three stores make six sign-in forms, each reached from the home tab anew.
  for (const int width : {1280, 440}) {
    if (!windowcheck::resizeWindow(window, width)) return "the window did not take " + std::to_string(width) + " px";
    for (const auto& store : stores) {
      const std::string where = std::string(store.name) + " at " + std::to_string(width) + " px: ";
      // Whatever the previous round left open is closed first, so that the form found below is the
      // one this round opened.
      closePresented(window);
      if (!windowcheck::openSettings(hands, window)) return where + "Settings did not open from the home tab";
      if (!clickSettingRow<settingsui::OvUIUXSettingViewController>(hands, settingsui::OvUIUXSettingViewController::kRowLibrary))
        return where + "the Library row could not be clicked";
      if (!clickSettingRow<Library>(hands, store.row)) return where + "the store's row could not be clicked";
      storesui::StoreSignInViewController* form = nullptr;
      if (!waitFor([&] { return (form = shown<storesui::StoreSignInViewController>()) != nullptr; }))
        return where + "the row did not open the sign-in";
      windowcheck::settle();
      QLabel* guide = form->guideTextView();
      // One comparison covers both directions: a guide missing where it is expected and a guide
      // present where there should be none.
      if (guide->isVisible() != store.guide)
        return where + (store.guide ? "the form shows no guide" : "the form shows a guide");
      if (store.guide) {
        // QFontInfo tells which font is really used, not which was asked for. Both sides go
        // through it, so a substituted font or rounded size affects them alike.
        const QFontInfo shows(guide->font());
        if (shows.pixelSize() != QFontInfo(headline).pixelSize() || !shows.bold())
          return where + "the guide is in " + std::to_string(shows.pixelSize()) + " px" + (shows.bold() ? " bold" : "") +
                 ", not the headline's " + std::to_string(QFontInfo(headline).pixelSize()) + " px bold";
        // Keeps the comparison with the headline meaningful: if title and body text had the same
        // size, the check above would pass for plain large-enough text in bold.
        if (shows.pixelSize() <= QFontInfo(body).pixelSize()) return where + "the guide is no larger than body text";
        if (guide->text().isEmpty()) return where + "the guide is empty";
        // Its lines within the form: nothing cut at the sides.
        if (guide->width() > form->width()) return where + "the guide runs out of the form";
      }
      windowcheck::screenshot(out, tag((std::string("guide-") + store.name + "-" + std::to_string(width)).c_str()).c_str());
      std::printf("%s: %s%s\n", kWho, where.c_str(), store.guide ? "the guide is a headline" : "no guide");
    }
  }
  closePresented(window);
  return "";
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s bar-buttons|paging|seek|store-guides [--out DIR]\n", kWho);
    return 2;
  }
  const std::string mode = argv[1];
  QString out;
  // Starts after the mode and stops one short of the end, so an --out without a folder behind it
  // is ignored. If it is given twice, the last one counts.
  for (int i = 2; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--out") out = QString::fromLocal8Bit(argv[i + 1]);
  // Declared before the device and the program that use its folder, so it is destroyed after them.
  const windowcheck::FreshHome home;
  if (!home.ok()) return fail("no temporary folder");
  std::filesystem::create_directories(home.documents());

  // Only these two modes play or list a file. The paging mode prepares its browser instead,
  // store-guides needs neither, and an unknown mode ends here before any service is started.
  if (mode == "bar-buttons" || mode == "seek") {
    // Ten minutes at the device's pace: it plays on through every step.
    if (!windowcheck::writeFlac(home.documents() / "Harbour Bell.flac",
                                {{"TITLE", "Harbour Bell"}, {"ALBUM", "Lighthouse Songs"}, {"ARTIST", "Mara Quill"}},
                                kRateHz, 16, uint64_t(kRateHz) * 600, windowcheck::quietSample))
      return fail("cannot write the song");
  } else if (mode == "paging") {
    if (!windowcheck::onPath("curl")) {
      std::fprintf(stderr, "%s: SKIPPED: no curl to stand in for the browser of the sign-in\n", kWho);
      return kSkip;
    }
    if (!windowcheck::installSignInBrowser(std::filesystem::path(home.root()) / "bin"))
      return fail("cannot install the browser stand-in");
  } else if (mode != "store-guides") {
    return fail("no mode " + mode);
  }

  // The services the modes use, on loopback.
  FakeSpotify::Options options;
  // Far more songs than one page holds, so that there is a next page to hold back and another
  // after it.
  options.libraryTotal = 400;
  // All the services run in each mode, whichever the mode uses. They are declared before the
  // program, so they outlive it, and their addresses are in the environment before it is built.
  FakeSpotify spotify(options);
  ::setenv("ORVALO_SPOTIFY_ACCOUNTS_BASE_URL", spotify.accountsBase().c_str(), 1);
  ::setenv("ORVALO_SPOTIFY_CLIENT_ID", spotify.clientId().c_str(), 1);
  ::setenv("ORVALO_SPOTIFY_API_BASE_URL", spotify.baseUrl().c_str(), 1);
  // The fake store and the program's environment get the same token, since the two sides have to
  // agree on it.
  const char* token = "6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b";
  FakeMoraStore mora(token, "listener", "rightone");
  FakeOtotoyStore ototoy("listener", "rightone");
  FakeEOrvaloStore eorvalo("http://dl.store.example/dlws/4.0/", "devicekey");
  ::setenv("ORVALO_MORA_BASE_URL", mora.baseUrl().c_str(), 1);
  ::setenv("ORVALO_MORA_CLIENT_TOKEN", token, 1);
  ::setenv("ORVALO_OTOTOY_BASE_URL", ototoy.apiBase().c_str(), 1);
  ::setenv("ORVALO_EORVALO_BASE_URL", eorvalo.baseUrl().c_str(), 1);
  ::setenv("ORVALO_EORVALO_NAMESPACE", "http://dl.store.example/dlws/4.0/", 1);
  ::setenv("ORVALO_NET_INTERFACE", "lo", 1);

  // The device name given here is repeated for the list player below; the two must stay the same
  // for the sound to reach this device.
  windowcheck::CaptureDevice device(home.root(), "orvalo_details_check", 8, kRateHz);
  if (!device.ok()) return fail("cannot open the capture pipe");
  device.setOpen(true);
  windowcheck::Program program(argc, argv, windowcheck::Program::Screens::Settings);
  // The store and streaming screens have to be known before the window runs, as the modes open
  // them from the settings and from home.
  storesui::registerStoreScreens();
  streamingui::registerStreamingScreens();
  Hands hands;
  if (!hands.ok()) return windowcheck::skipWithoutXTest(kWho);
  windowcheck::ListPlayer lists(program, "orvalo_details_check", kRateHz);
  return windowcheck::runOnWindow(program, kWho, [&](MainWindow& window) -> std::string {
    std::string wrong;
    // The mode was checked above, so the last branch can only be store-guides.
    if (mode == "bar-buttons") wrong = barButtons(hands, window, out);
    else if (mode == "paging") wrong = paging(hands, window, spotify, out);
    else if (mode == "seek") wrong = seekColours(hands, window, lists.player(), out);
    else wrong = storeGuides(hands, window, out);
    // The picture is taken while the window still stands, so it shows the screen at the step that
    // did not hold.
    if (!wrong.empty()) windowcheck::screenshot(out, tag("x-failed").c_str());
    else std::printf("%s %s: every step held\n", kWho, mode.c_str());
    // An empty string tells runOnWindow that the steps held. Otherwise the mode is put in front,
    // as in "seek: the song did not play".
    return wrong.empty() ? "" : mode + ": " + wrong;
  });
}
