// The ALSA backend's pure parts (classification, USB strings from sysfs) and its rate probe
// against ALSA plugins defined by the test.
#include "platform/AlsaBackend.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace {

using platform::AlsaBackend;
using platform::AudioPortType;

// Parent folders come first because an ofstream does not create them and its failed open would go
// unnoticed here. The newline added to the text mirrors how sysfs attributes read, so the string
// checks also prove that the reader strips it.
void writeFile(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << text << "\n";
}

}  // namespace

TEST(AudioDeviceBackend, ClassifiesOutputsFromDriverNamesAndControls) {
  struct Case {
    const char* what;
    AlsaBackend::PortFacts facts;
    AudioPortType expected;
  };
  // The PCM id repeats the PCM name and both card fields hold a neutral word, so a row gets its
  // type from what it sets on purpose. Facts that are not touched here keep the defaults of
  // PortFacts.
  auto facts = [](std::string driver, std::string pcmName) {
    AlsaBackend::PortFacts f;
    f.driver = std::move(driver);
    f.pcmName = std::move(pcmName);
    f.pcmId = f.pcmName;
    f.cardId = "Card";
    f.cardName = "Card";
    return f;
  };
  // The facts come in by value, so a row can alter its own copy and still be built in a single
  // expression inside the table.
  auto with = [](AlsaBackend::PortFacts f, auto change) {
    change(f);
    return f;
  };
  const Case cases[] = {
      {"USB DAC by driver", facts("USB-Audio", "USB Audio"), AudioPortType::UsbAudio},
      {"USB bus even with an analog name",
       with(facts("snd-foo", "Analog"), [](auto& f) { f.onUsbBus = true; }),
       AudioPortType::UsbAudio},
      {"HDMI on an HDA card", facts("HDA-Intel", "HDMI 0"), AudioPortType::Hdmi},
      {"HDMI driver", facts("vc4-hdmi", "MAI PCM i2s-hifi-0"), AudioPortType::Hdmi},
      {"Bluetooth by card name",
       with(facts("snd-bt", "PCM"), [](auto& f) { f.cardName = "Bluetooth Audio"; }),
       AudioPortType::Bluetooth},
      {"S/PDIF", facts("HDA-Intel", "ALC1220 Digital"), AudioPortType::Other},
      {"laptop analog, jack empty, with a speaker",
       with(facts("HDA-Intel", "ALC257 Analog"),
            [](auto& f) {
              // These three facts together make the analog output a speaker. The desktop row
              // further down has the same driver and an analog name too but sets none of them, and
              // it expects headphones.
              f.headphonePlugged = false;
              f.hasSpeaker = true;
              f.hasAnalogJack = true;
            }),
       AudioPortType::BuiltInSpeaker},
      {"laptop analog, headphones plugged",
       with(facts("HDA-Intel", "ALC257 Analog"),
            [](auto& f) {
              // Only the plugged state differs from the row before, so this flag alone moves the
              // result from speaker to headphones.
              f.headphonePlugged = true;
              f.hasSpeaker = true;
              f.hasAnalogJack = true;
            }),
       AudioPortType::Headphones},
      {"desktop line out without jack detection", facts("HDA-Intel", "ALC892 Analog"),
       AudioPortType::Headphones},
      {"virtual card", facts("Dummy", "Dummy PCM"), AudioPortType::Other},
      {"loopback", facts("Loopback", "Loopback PCM"), AudioPortType::Other},
  };
  // Rows are independent: a mismatch prints its description and the remaining rows still run.
  for (const auto& c : cases)
    EXPECT_EQ(AlsaBackend::classify(c.facts), c.expected) << c.what;
}

TEST(AudioDeviceBackend, ReadsUsbDescriptorStringsAboveTheSoundInterface) {
  // The reader takes the sysfs root as a parameter, which lets a small tree in a temporary folder
  // take the place of /sys.
  const auto sys = testsupport::makeTempDir("sys");
  // card1: a USB DAC, its sound device being interface 1-2:1.0 of USB device 1-2.
  const auto usbDevice = sys / "devices" / "pci0000:00" / "usb1" / "1-2";
  // The interface folder stays empty on purpose. The descriptor strings belong to the USB device
  // one level up, so a reader that looks only where the card points finds nothing.
  const auto usbInterface = usbDevice / "1-2:1.0";
  std::filesystem::create_directories(usbInterface);
  writeFile(usbDevice / "idVendor", "20b1");
  writeFile(usbDevice / "idProduct", "3008");
  writeFile(usbDevice / "manufacturer", "brevant Audio");
  writeFile(usbDevice / "product", "VX-P57");
  writeFile(usbDevice / "serial", "A1B2");
  writeFile(usbDevice / "bcdDevice", "0213");
  std::filesystem::create_directories(sys / "class" / "sound" / "card1");
  // The link has to be resolved before climbing to the parent. Taken as text, the parent of
  // "device" is class/sound/card1, which holds no strings.
  std::filesystem::create_symlink(usbInterface, sys / "class" / "sound" / "card1" / "device");
  // card0: an HDA controller on PCI.
  const auto pci = sys / "devices" / "pci0000:00" / "0000:00:1f.3";
  std::filesystem::create_directories(pci);
  // A PCI device has a "vendor" file but no "idVendor", so climbing from card 0 must end without a
  // result rather than with a partly filled one.
  writeFile(pci / "vendor", "0x8086");
  std::filesystem::create_directories(sys / "class" / "sound" / "card0");
  std::filesystem::create_symlink(pci, sys / "class" / "sound" / "card0" / "device");

  const auto usb = AlsaBackend::readUsbStrings(sys, 1);
  // An assertion rather than an expectation, since the lines below dereference the optional.
  ASSERT_TRUE(usb.has_value());
  EXPECT_EQ(usb->manufacturer, "brevant Audio");
  EXPECT_EQ(usb->product, "VX-P57");
  EXPECT_EQ(usb->serial, "A1B2");
  EXPECT_EQ(usb->revision, "2.13");
  // The id files hold hexadecimal digits without a prefix. Read as decimal, "3008" would give 3008
  // instead of 0x3008, which is 12296.
  EXPECT_EQ(usb->vendorId, 0x20b1);
  EXPECT_EQ(usb->productId, 0x3008);

  EXPECT_FALSE(AlsaBackend::readUsbStrings(sys, 0).has_value());
  // Card 7 has no entry in the tree at all. That gives the same empty result as a card that is not
  // on USB, not an exception.
  EXPECT_FALSE(AlsaBackend::readUsbStrings(sys, 7).has_value());
}

TEST(AudioDeviceBackend, RevisionComesFromTheBcdDeviceNumber) {
  // The first two digits are the major number without its leading zero, and the last two are kept
  // as they stand: "0213" gives "2.13" and "1001" gives "10.01". Text that is empty, too short or
  // holds a character that is no digit gives an empty revision, not a partial one.
  const std::pair<const char*, const char*> cases[] = {
      {"0100", "1.00"}, {"0213", "2.13"}, {"1001", "10.01"}, {"", ""}, {"12", ""}, {"01g0", ""},
  };
  for (const auto& [bcd, revision] : cases)
    EXPECT_EQ(AlsaBackend::revisionFromBcd(bcd), revision) << bcd;
}

TEST(AudioDeviceBackend, ProbeListsOnlyRatesTheDeviceAcceptsExactlyInProbeOrder) {
  const auto config = testsupport::testHome() / "asoundrc";
  // "any" takes every rate; "fixed" runs at 48 kHz only (its slave is fixed and the probe
  // forbids resampling); "missing" does not exist.
  std::ofstream(config) << "pcm.any { type null }\n"
                           "pcm.fixed { type plug slave { pcm { type null } rate 48000 } }\n";
  ::setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
  // Highest rate first. The results are compared as ordered vectors, so a probe that sorted its
  // answer would fail even with the right set of rates.
  const uint32_t rates[] = {768000, 705600, 384000, 352800, 192000,
                            176400, 96000,  88200,  48000,  44100};

  const auto any = AlsaBackend::probePcm("any", rates);
  EXPECT_EQ(any.status, platform::AudioRateProbe::Status::Ok);
  EXPECT_EQ(any.rates, std::vector<uint32_t>(std::begin(rates), std::end(rates)));

  // 44100 would be accepted by resampling, but is not what the device runs at.
  const auto fixed = AlsaBackend::probePcm("fixed", rates);
  // Nine of the ten rates are refused here and the status is still Ok: a refused rate is an
  // answer, not a failed probe.
  EXPECT_EQ(fixed.status, platform::AudioRateProbe::Status::Ok);
  // The braces make a list with the single element 48000; parentheses would make 48000 zeros.
  EXPECT_EQ(fixed.rates, std::vector<uint32_t>{48000});

  // A device that cannot be opened has its own status, so callers can tell it from one that opened
  // and refused every rate.
  const auto missing = AlsaBackend::probePcm("missing", rates);
  EXPECT_EQ(missing.status, platform::AudioRateProbe::Status::Unavailable);
  EXPECT_TRUE(missing.rates.empty());
  ::unsetenv("ALSA_CONFIG_PATH");
}

TEST(AudioDeviceBackend, TheSharedDefaultIsAnOutputOnlyWhereItOpens) {
  struct Case {
    const char* name;
    const char* config;
    bool listed;
  };
  // A configuration of its own replaces ALSA's: without a "default" there is none to open.
  const Case cases[] = {
      {"a configured device", "pcm.!default { type null }\n", true},
      {"a device behind a plugin", "pcm.!default { type plug slave.pcm { type null } }\n", true},
      {"no default at all", "pcm.other { type null }\n", false},
      {"a default leading to a missing card", "pcm.!default { type hw card 7 }\n", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A file of its own each time: ALSA reads a configuration again only when its file changed.
    const auto config = testsupport::testHome() / ("asoundrc-" + std::to_string(++n));
    // The temporary stream is closed at the end of this statement, so the whole configuration is
    // on disk before ALSA is pointed at it.
    std::ofstream(config) << c.config;
    ::setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
    const auto port = AlsaBackend::sharedDefaultPort();
    // This must stop the test on a mismatch: the row's remaining checks read the port.
    ASSERT_EQ(port.has_value(), c.listed) << c.name;
    // Rows that expect no port end here, after the check above has confirmed that there is none.
    if (!port) continue;
    EXPECT_EQ(port->pcmName, "default") << c.name;
    EXPECT_EQ(port->type, platform::AudioPortType::SoundServer) << c.name;
    EXPECT_EQ(port->uid, AlsaBackend::kSharedPortUid) << c.name;
    // The comparison with the constant would also hold if both were empty, and an empty uid could
    // not be told from "no choice stored".
    EXPECT_FALSE(port->uid.empty()) << c.name;
    // A negative card number marks a port that belongs to no ALSA card.
    EXPECT_LT(port->card, 0) << c.name << ": no card of ours to share a handle with";
    // What the session probes it with works on it.
    const uint32_t rates[] = {48000, 44100};
    // The probe gets the name the port itself reports, so this also proves that the name can be
    // opened under the same configuration.
    EXPECT_EQ(AlsaBackend::probePcm(port->pcmName, rates).status, platform::AudioRateProbe::Status::Ok) << c.name;
  }
  ::unsetenv("ALSA_CONFIG_PATH");
}

// The shared device is named after the server whose socket the user's runtime folder holds.
TEST(AudioDeviceBackend, TheSoundServerIsNamedFromItsSocket) {
  const auto runtime = testsupport::makeTempDir("runtime");
  struct Case {
    const char* what;
    std::vector<std::string> sockets;
    const char* expected;
  };
  const Case cases[] = {
      {"no server", {}, ""},
      {"PulseAudio", {"pulse/native"}, "PulseAudio"},
      {"PipeWire with its PulseAudio service", {"pulse/native", "pipewire-0"}, "PipeWire"},
  };
  const char* previous = std::getenv("XDG_RUNTIME_DIR");
  // The value is copied because the pointer from getenv may no longer be valid after setenv. The
  // optional keeps "not set" apart from "set to an empty string", so the end of the test can
  // restore either.
  const std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;
  int n = 0;
  for (const Case& c : cases) {
    // A folder for each row, so that a socket made for one row cannot name the server in the next.
    const auto dir = runtime / std::to_string(++n);
    std::filesystem::create_directories(dir);
    for (const auto& socket : c.sockets) {
      std::filesystem::create_directories((dir / socket).parent_path());
      // Empty ordinary files are enough: the name must follow from which paths exist, without a
      // server that answers.
      std::ofstream(dir / socket) << "";
    }
    ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    // With both sockets present PipeWire must win, since it offers the PulseAudio socket as well
    // and that socket alone does not tell the two apart.
    EXPECT_EQ(AlsaBackend::soundServerName(), c.expected) << c.what;
  }
  if (saved)
    ::setenv("XDG_RUNTIME_DIR", saved->c_str(), 1);
  else
    ::unsetenv("XDG_RUNTIME_DIR");
}

TEST(AudioDeviceBackend, WatchingStopsPromptlyAndCanRestart) {
  // Whether udev events can be received depends on the machine; starting, restarting and
  // stopping the watcher must work either way, and no change is reported without an event.
  AlsaBackend backend(testsupport::makeTempDir("sys"));
  // Atomic, so that a callback from another thread can count into it while the test reads it.
  std::atomic<int> changes{0};
  backend.watch([&] { ++changes; });
  // A second watch without a stop in between has to replace the first. The result is not checked,
  // because it may depend on whether the machine offers udev events.
  backend.watch([&] { ++changes; });
  // An empty callback means "stop watching", and that must succeed whether or not a watcher could
  // be started.
  EXPECT_TRUE(backend.watch({}));
  EXPECT_EQ(changes.load(), 0);
  backend.watch([&] { ++changes; });
  // The destructor stops the running watcher.
}
