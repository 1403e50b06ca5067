// accessory-window: the maker's devices found as a user's desktop reports them, with no test
// variable: the program starts without ORVALO_ACCESSORIES, and a fake BlueZ on a private bus (made
// the program's system bus) offers a paired device whose serial port it hands over, joined to a
// fake device's terminal as a Bluetooth serial port carries the bytes.
//   accessory-window earphone [--out DIR]: a device named "VX-T47", as the shipped table knows it:
//     the sound server's output is the headphone route named by the model, the earphone's session
//     opens, and Settings › Connected Device lists it: its row opens the button functions and their
//     slot editor by clicks; the general settings' Earphone Test row opens the test screen.
//   accessory-window transmitter [--out DIR]: a transmitter under a name of the user's own, known
//     through accessories.json in the configuration folder: it attaches and opens; a song played
//     by clicks goes to it, and when it disconnects the music pauses. With no earphone attached,
//     the general settings' Earphone Test row still opens the test screen.
//   accessory-window damaged [--out DIR]: a damaged accessories.json is told over the window and
//     the shipped entries still find the earphone.
// Exit status 0 when every step holds, 77 without XTest, a private bus or a pseudo-terminal.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <QApplication>
#include <QPushButton>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "Hands.h"
#include "UserSteps.h"
#include "WindowCheck.h"
#include "app/MainWindow.h"
#include "app/PassingNotice.h"
#include "earphones/events/EarphoneEventManager.h"
#include "earphones/library/OvEarphoneLibrary.h"
#include "earphones/lhdc/LHDCLib.h"
#include "earphones/ui/EarphoneContentsViewControllers.h"
#include "earphones/ui/EarphoneScreens.h"
#include "earphones/ui/OvCheckTypeViewController.h"
#include "earphones/ui/OvEarphoneTestViewController.h"
#include "engine/output/OvAudioDeviceManager.h"
#include "engine/output/OvDeviceInfo.h"
#include "engine/output/OvLHDC.h"
#include "fakes/bluez/FakeBluez.h"
#include "fakes/earphone/FakeEarphoneChip.h"
#include "fakes/lhdc/FakeTransmitter.h"
#include "platform/AudioSession.h"
#include "platform/accessory/AccessoryManager.h"
#include "playback/control/MusicPlayManager.h"
#include "screens/library/OvMusicListViewController.h"
#include "settings/ui/combined/OvUIUXSettingViewController.h"
#include "settings/ui/external/OvSettingExternalDeviceViewController.h"
#include "settings/ui/general/OvSettingGeneralViewController.h"
#include "library/model/OVUtilityMediaItem.h"
#include "shell/library/MediaQuerySource.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "shell/vocabulary/ShellTypes.h"
#include "shell/vocabulary/ViewType.h"
#include "ui/kit/PresentationHost.h"
#include "ui/stores/Strings.h"

namespace {

using windowcheck::Hands;
using windowcheck::shown;
using windowcheck::waitFor;

constexpr const char* kWho = "accessory-window";
constexpr const char* kSerialPort = "00001101-0000-1000-8000-00805f9b34fb";
constexpr const char* kAudioSink = "0000110b-0000-1000-8000-00805f9b34fb";
constexpr const char* kTransmitterName = "Desk LHDC";

int fail(const std::string& what) { return windowcheck::fail(kWho, what); }

// The serial channel the fake BlueZ handed over for a device, joined to a fake device's terminal:
// what the program writes into the channel reaches the fake, and what the fake writes comes back.
// A channel handed over again (the device reconnected) is joined in its turn.
class ChannelRelay {
 public:
  ChannelRelay(fakes::FakeBluez& bluez, std::string devicePath, std::string terminal)
      : bluez_(bluez), devicePath_(std::move(devicePath)), terminal_(std::move(terminal)) {
    thread_ = std::thread([this] { run(); });
  }
  ~ChannelRelay() {
    stop_ = true;
    thread_.join();
  }
  ChannelRelay(const ChannelRelay&) = delete;
  ChannelRelay& operator=(const ChannelRelay&) = delete;

 private:
  // Into the channel with send(): the program may have closed its end, which must not end this
  // process with SIGPIPE.
  static bool pass(int from, int to, bool toSocket) {
    char buffer[4096];
    const ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n <= 0) return n < 0 && (errno == EAGAIN || errno == EINTR);
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = toSocket ? ::send(to, buffer + done, size_t(n - done), MSG_NOSIGNAL)
                                 : ::write(to, buffer + done, size_t(n - done));
      if (w > 0) {
        done += w;
      } else if (w < 0 && errno == EAGAIN) {
        pollfd p{to, POLLOUT, 0};
        ::poll(&p, 1, 100);
      } else {
        return false;
      }
    }
    return true;
  }

  void run() {
    const int device = ::open(terminal_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (device < 0) return;
    termios raw{};
    if (::tcgetattr(device, &raw) == 0) {
      ::cfmakeraw(&raw);
      ::tcsetattr(device, TCSANOW, &raw);
    }
    int channel = -1, joined = -1;
    while (!stop_) {
      const int end = bluez_.channelEnd(devicePath_);
      if (end != joined) {
        if (channel >= 0) ::close(channel);
        channel = end >= 0 ? ::fcntl(end, F_DUPFD_CLOEXEC, 0) : -1;
        if (channel >= 0) ::fcntl(channel, F_SETFL, ::fcntl(channel, F_GETFL) | O_NONBLOCK);
        joined = end;
      }
      pollfd fds[2] = {{device, POLLIN, 0}, {channel, POLLIN, 0}};
      if (::poll(fds, channel >= 0 ? 2 : 1, 20) <= 0) continue;
      if ((fds[0].revents & POLLIN) && channel >= 0 && !pass(device, channel, true)) {
        ::close(channel);
        channel = -1;
      }
      if (channel >= 0 && (fds[1].revents & POLLIN) && !pass(channel, device, false)) {
        ::close(channel);
        channel = -1;
      }
      if (fds[0].revents & (POLLHUP | POLLERR)) break;
    }
    if (channel >= 0) ::close(channel);
    ::close(device);
  }

  fakes::FakeBluez& bluez_;
  const std::string devicePath_, terminal_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The program's system bus is the private bus this check runs under, where the fake BlueZ is.
bool useThePrivateBusAsTheSystemBus() {
  const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!std::getenv("ORVALO_PRIVATE_SESSION_BUS") || !session || !*session) return false;
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", session, 1);
  return true;
}

void writeUserTable(const std::string& text) {
  const auto file = platform::AccessoryProtocolTable::userTableFile();
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::trunc) << text;
}

// From Settings, the Connected Device row clicked: the screen once it lists the earphone's row
// titled by its model.
settingsui::OvSettingExternalDeviceViewController* openConnectedDevice(Hands& hands, MainWindow& window,
                                                                        const std::string& model) {
  if (!windowcheck::openSettings(hands, window)) return nullptr;
  if (!windowcheck::clickListedSetting<settingsui::OvUIUXSettingViewController>(
          hands, settingsui::OvUIUXSettingViewController::kRowExternalDevice))
    return nullptr;
  settingsui::OvSettingExternalDeviceViewController* devices = nullptr;
  const bool listed = waitFor([&] {
    devices = shown<settingsui::OvSettingExternalDeviceViewController>();
    if (!devices) return false;
    const auto row = devices->indexPathFromSettingRow(settingsui::OvSettingExternalDeviceViewController::kRowEarphoneSettings);
    return row && devices->cellMap(*row).value("title").toString().toStdString() == model;
  });
  return listed ? devices : nullptr;
}

// The earphone named as the shipped table knows it: found, its screens reached by clicks.
int checkEarphone(int argc, char** argv, const QString& out, bool damagedTable) {
  windowcheck::FreshHome home;
  if (!home.ok()) return fail("no temporary folder");
  ::unsetenv("ORVALO_ACCESSORIES");
  if (!useThePrivateBusAsTheSystemBus()) {
    std::fprintf(stderr, "%s: SKIPPED: needs a private bus: CTest runs it under dbus-run-session\n", kWho);
    return windowcheck::kSkipped;
  }
  if (damagedTable) writeUserTable("{\"bluetooth\": [{\"name\": \"VX-T47\", \"protocols\": [\"jp.co.brevant.vxt7\"]");
  auto bluez = fakes::FakeBluez::start();
  if (!bluez) return fail("the fake BlueZ could not own org.bluez");
  FakeEarphoneChip chip;
  if (chip.path().empty()) {
    std::fprintf(stderr, "%s: SKIPPED: no pseudo-terminal for the fake earphone\n", kWho);
    return windowcheck::kSkipped;
  }
  const std::string device = bluez->addDevice({"00:1B:66:47:00:01", "VX-T47", "VX-T47", {kAudioSink, kSerialPort}, true});
  ChannelRelay relay(*bluez, device, chip.path());
  // A desktop whose sound server plays what the program plays (ALSA's "default"), the earphone
  // among its outputs.
  if (!windowcheck::pretendPulseAudio(std::filesystem::path(home.root()) / "runtime"))
    return fail("cannot make the runtime folder");
  const std::string alsaConfig = home.root() + "/asoundrc";
  std::ofstream(alsaConfig) << "pcm.default { type null }\n";
  ::setenv("ALSA_CONFIG_PATH", alsaConfig.c_str(), 1);

  windowcheck::Program program(argc, argv, windowcheck::Program::Screens::Settings);
  // As main() has them.
  earphonesui::registerEarphoneScreens();
  earphonesui::LiveEarphones earphones;
  Hands hands;
  if (!hands.ok()) return windowcheck::skipWithoutXTest(kWho);
  windowcheck::QuitAtEnd quitAtEnd(program);
  MainWindow* window = nullptr;
  if (std::string wrong = windowcheck::launchInFront(program, window); !wrong.empty()) return fail(wrong);
  auto* host = window->findChild<ui::PresentationHost*>();
  if (!host) return fail("the window presents nothing");

  if (damagedTable) {
    const QString file = QString::fromStdString(platform::AccessoryProtocolTable::userTableFile().string());
    if (!waitFor([&] {
          PassingNotice* notice = PassingNotice::shownIn(window);
          return notice && notice->isVisible() && notice->text().contains(file);
        }))
      return fail("the damaged accessory table was not told over the window");
    windowcheck::settle();
    windowcheck::screenshot(out, "0-damaged-table-notice");
  }

  // BlueZ handed the serial port over: the earphone is an accessory of the program.
  if (!bluez->waitForHandovers(1)) return fail("the program never took the earphone's serial port");
  if (!waitFor([] {
        return !platform::AccessoryManager::sharedAccessoryManager().connectedAccessoriesSupporting("jp.co.brevant.vxt7").empty();
      }))
    return fail("the earphone is not among the program's accessories");
  // The sound server plays to it: the output is the headphone route, named by the model, and the
  // earphone's button handling starts with it.
  OvAudioDeviceManager& output = OvAudioDeviceManager::sharedManager();
  if (!waitFor([&] { return output.deviceName() == "VX-T47" && output.deviceType() == OvDeviceTypeHeadphones; }))
    return fail("the headphone output is not named by the earphone's model but \"" + output.deviceName() + "\"");
  if (!waitFor([] { return EarphoneEventManager::isCreated(); })) return fail("the earphone's button handling did not start");

  auto* devices = openConnectedDevice(hands, *window, "VX-T47");
  if (!devices) return fail("Connected Device does not list the earphone by its model");
  // The button handling opened the earphone's session over the serial port.
  if (!waitFor([&] { return OvEarphoneLibrary::sharedLibrary()->isOpened(); })) return fail("the earphone's session did not open");
  windowcheck::settle();
  windowcheck::screenshot(out, "1-connected-device");

  const auto earphoneRow = devices->indexPathFromSettingRow(settingsui::OvSettingExternalDeviceViewController::kRowEarphoneSettings);
  if (!earphoneRow || !windowcheck::clickRow(hands, devices, *earphoneRow)) return fail("the earphone's row could not be clicked");
  earphonesui::OvCheckTypeViewController* functions = nullptr;
  if (!waitFor([&] { return (functions = shown<earphonesui::OvCheckTypeViewController>()) != nullptr; }))
    return fail("the earphone's row opened no button functions");
  if (functions->deviceName() != "VX-T47") return fail("the button functions are not the model's");
  windowcheck::settle();
  windowcheck::screenshot(out, "2-button-functions");

  using Kind = earphonesui::OvCheckTypeViewController;
  const auto equalizerRow = functions->indexPathFromTypeShowRow(Kind::kRowKindEqualizerGroup);
  if (!equalizerRow || !windowcheck::clickRow(hands, functions, *equalizerRow)) return fail("no equaliser row to click");
  earphonesui::OvEqualizerContentsViewController* editor = nullptr;
  if (!waitFor([&] {
        editor = host->presented().empty() ? nullptr
                                           : windowcheck::visible<earphonesui::OvEqualizerContentsViewController>(*host->presented().back());
        return editor != nullptr;
      }))
    return fail("the equaliser row opened no slot editor");
  windowcheck::settle();
  windowcheck::screenshot(out, "3-equalizer-slots");
  while (!host->presented().empty()) {
    host->dismiss(false);
    windowcheck::settle();
  }

  // The button test, from the general settings.
  if (!windowcheck::openSettings(hands, *window)) return fail("Settings did not open again");
  if (!windowcheck::clickListedSetting<settingsui::OvUIUXSettingViewController>(hands, settingsui::OvUIUXSettingViewController::kRowGeneral))
    return fail("Settings has no General row to click");
  if (!windowcheck::clickListedSetting<settingsui::OvSettingGeneralViewController>(
          hands, settingsui::OvSettingGeneralViewController::kRowEarphoneTest))
    return fail("the general settings have no Earphone Test row to click");
  if (!waitFor([] { return shown<earphonesui::OvEarphoneTestViewController>() != nullptr; }))
    return fail("the Earphone Test row opened no test screen");
  windowcheck::settle();
  windowcheck::screenshot(out, "4-earphone-test");

  // Gone from BlueZ, gone from the program.
  bluez->setConnected(device, false);
  if (!waitFor([] { return !OvEarphoneLibrary::sharedLibrary()->isConnected(); }))
    return fail("the earphone stayed connected after BlueZ lost it");
  std::fprintf(stderr, "%s: every step held\n", kWho);
  return 0;
}

// The transmitter under a name of the user's own: attached through the user's table, a song played
// by clicks goes to it, and its going pauses the music.
int checkTransmitter(int argc, char** argv, const QString& out) {
  windowcheck::FreshHome home;
  if (!home.ok()) return fail("no temporary folder");
  ::unsetenv("ORVALO_ACCESSORIES");
  if (!useThePrivateBusAsTheSystemBus()) {
    std::fprintf(stderr, "%s: SKIPPED: needs a private bus: CTest runs it under dbus-run-session\n", kWho);
    return windowcheck::kSkipped;
  }
  writeUserTable(std::string("{\"bluetooth\": [{\"name\": \"") + kTransmitterName +
                 "\", \"protocols\": [\"com.savitech-ic.bt00\"]}]}");
  const std::string title = "Evening 1";
  if (!windowcheck::writeAlbum(home.documents() / "Evening", "Evening", "Evening", 1, 44100 * 120))
    return fail("cannot write the song");
  auto bluez = fakes::FakeBluez::start();
  if (!bluez) return fail("the fake BlueZ could not own org.bluez");
  FakeTransmitter transmitter;
  if (transmitter.path().empty()) {
    std::fprintf(stderr, "%s: SKIPPED: no pseudo-terminal for the fake transmitter\n", kWho);
    return windowcheck::kSkipped;
  }
  const std::string device = bluez->addDevice({"00:1B:66:51:00:02", kTransmitterName, "", {kSerialPort}, true});
  ChannelRelay relay(*bluez, device, transmitter.path());

  windowcheck::Program program(argc, argv, windowcheck::Program::Screens::Settings);
  // As main() has them.
  earphonesui::registerEarphoneScreens();
  earphonesui::LiveEarphones earphones;
  Hands hands;
  if (!hands.ok()) return windowcheck::skipWithoutXTest(kWho);
  windowcheck::QuitAtEnd quitAtEnd(program);
  MainWindow* window = nullptr;
  if (std::string wrong = windowcheck::launchInFront(program, window); !wrong.empty()) return fail(wrong);

  if (!bluez->waitForHandovers(1)) return fail("the program never took the transmitter's serial port");
  if (!waitFor([] { return OvLHDC::sharedManager().opened(); }))
    return fail("the transmitter known by the user's table did not open");
  if (!transmitter.waitFor([](const FakeTransmitter::Counts& c) { return c.opens > 0; }))
    return fail("the transmitter was never opened");

  if (!waitFor([] { return shell::deviceTypeHasSongs(DeviceTypeDocument); })) return fail("the song was never imported");
  auto* songs = windowcheck::openCategory<screens::OvMusicListViewController>(
      hands, *window, DeviceTypeDocument, FeatureTypeMusicList,
      [&](auto* l) { return l->viewType() == ViewTypeMusicList && windowcheck::songRow(*l, title); }, kWho);
  if (!songs) return fail("the song list did not show the song");
  const auto row = windowcheck::songRow(*songs, title);
  if (!row || !windowcheck::clickRow(hands, songs, *row)) return fail("the song could not be clicked");
  MusicPlayManager& player = MusicPlayManager::sharedManager();
  if (!waitFor([&] { return player.isPlaying(); })) return fail("the clicked song does not play");
  if (!transmitter.waitFor([](const FakeTransmitter::Counts& c) { return c.streamStarts > 0 && c.audioFrames > 20; }))
    return fail("the song's audio never reached the transmitter");
  windowcheck::settle();
  windowcheck::screenshot(out, "1-playing-to-the-transmitter");

  bluez->setConnected(device, false);
  if (!waitFor([] { return !OvLHDC::sharedManager().connected(); })) return fail("the transmitter stayed connected");
  if (!waitFor([&] { return !player.isPlaying(); })) return fail("the music played on after the transmitter went");
  windowcheck::settle();
  windowcheck::screenshot(out, "2-paused-after-the-transmitter-went");

  // No earphone attached: the general settings still lead to the button test.
  if (std::string wrong = windowcheck::closeNowPlaying(hands, *window); !wrong.empty()) return fail(wrong);
  if (OvEarphoneLibrary::sharedLibrary() && OvEarphoneLibrary::sharedLibrary()->isConnected())
    return fail("an earphone is attached");
  if (!windowcheck::openSettings(hands, *window)) return fail("Settings did not open");
  if (!windowcheck::clickListedSetting<settingsui::OvUIUXSettingViewController>(hands, settingsui::OvUIUXSettingViewController::kRowGeneral))
    return fail("Settings has no General row to click");
  if (!windowcheck::clickListedSetting<settingsui::OvSettingGeneralViewController>(
          hands, settingsui::OvSettingGeneralViewController::kRowEarphoneTest))
    return fail("without an earphone the general settings have no Earphone Test row to click");
  if (!waitFor([] { return shown<earphonesui::OvEarphoneTestViewController>() != nullptr; }))
    return fail("the Earphone Test row opened no test screen");
  windowcheck::settle();
  windowcheck::screenshot(out, "3-earphone-test-without-an-earphone");
  std::fprintf(stderr, "%s: transmitter: every step held\n", kWho);
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  const std::string mode = argc > 1 ? argv[1] : "earphone";
  const QString out = argc == 4 && std::string(argv[2]) == "--out" ? QString::fromLocal8Bit(argv[3]) : QString();
  if (mode == "earphone") return checkEarphone(argc, argv, out, false);
  if (mode == "damaged") return checkEarphone(argc, argv, out, true);
  if (mode == "transmitter") return checkTransmitter(argc, argv, out);
  std::fprintf(stderr, "usage: %s earphone|damaged|transmitter [--out DIR]\n", kWho);
  return 2;
}
