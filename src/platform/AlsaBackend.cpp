/*
 * Two paths meet here: calls that read ALSA and sysfs afresh, and a background thread that tells
 * when such a read is worth repeating. outputPorts() gathers facts per card and PCM device, lets
 * classify() judge them and puts the shared "default" port first. Rate probing opens the port, or
 * borrows the handle this process already has. watch() starts the thread, which waits on a stop
 * descriptor, udev, the sound server and the card controls, lets bursts settle, stores the
 * server's state for outputPorts() and then calls back.
 */
#include "platform/AlsaBackend.h"

#include <alsa/asoundlib.h>
#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cctype>
#include <chrono>
#include <cerrno>
#include <fstream>
#include <memory>

#include "platform/AlsaParams.h"
#include "platform/AudioDevice.h"
#include "platform/SoundServerWatch.h"
#include "platform/Thread.h"

namespace platform {
namespace {

// A card's arrival comes as several udev events, and its PCM devices appear after its control
// device; outputs are read again once events have been quiet this long.
constexpr auto kSettleTime = std::chrono::milliseconds(250);

// Events after udev processed them (device nodes ready) when udev runs; else the kernel's own,
// as in containers and minimal systems without a udev daemon.
const char* eventSource() {
  std::error_code ec;
  return std::filesystem::exists("/run/udev/control", ec) ? "udev" : "kernel";
}

// A rate counts as accepted when one of these formats takes it; probeHandle() tries them in this
// order and stops at the first that does.
constexpr snd_pcm_format_t kProbeFormats[] = {SND_PCM_FORMAT_S32_LE, SND_PCM_FORMAT_S24_3LE,
                                              SND_PCM_FORMAT_S16_LE};

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Only the haystack is lowered, so the needle must already be in lower case or it will not match.
bool contains(const std::string& haystack, const char* needle) {
  return lower(haystack).find(needle) != std::string::npos;
}

std::string readFirstLine(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  if (!in || !std::getline(in, line)) return {};
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
  return line;
}

// 0 stands for failure as well as for a real zero. "1a2b" gives 0x1A2B; "12g4" gives 0 because
// parsing stops after two characters, "12345" because it exceeds 16 bits, and empty text because
// stoul throws.
uint16_t parseHex16(const std::string& text) {
  try {
    size_t used = 0;
    unsigned long v = std::stoul(text, &used, 16);
    return used == text.size() && v <= 0xFFFF ? static_cast<uint16_t>(v) : 0;
  } catch (...) {
    return 0;
  }
}

struct CtlClose {
  void operator()(snd_ctl_t* c) const noexcept { snd_ctl_close(c); }
};
using CtlPtr = std::unique_ptr<snd_ctl_t, CtlClose>;

// With mode 0 reads on the handle may block; the watcher passes SND_CTL_NONBLOCK so that its loop
// can drain events and return to poll. Null when the card cannot be opened.
CtlPtr openCtl(int card, int mode) {
  snd_ctl_t* ctl = nullptr;
  const std::string name = "hw:" + std::to_string(card);
  if (snd_ctl_open(&ctl, name.c_str(), mode) < 0) return nullptr;
  return CtlPtr(ctl);
}

// Jack and speaker facts of a card, from its control element names and jack values.
struct CardJacks {
  // Three states: no value when no headphone jack control could be read, otherwise whether at
  // least one such jack is plugged.
  std::optional<bool> headphonePlugged;
  bool hasSpeaker = false;
  bool hasAnalogJack = false;
};

// Lists the elements in two passes: the first call, with no space allocated, only learns the
// count, and the second fills in the identifiers. A failure on the way returns the facts found so
// far, which classify() reads as "no jack, no speaker".
CardJacks readCardJacks(snd_ctl_t* ctl) {
  CardJacks jacks;
  snd_ctl_elem_list_t* list = nullptr;
  if (snd_ctl_elem_list_malloc(&list) < 0) return jacks;
  std::unique_ptr<snd_ctl_elem_list_t, void (*)(snd_ctl_elem_list_t*)> listOwner(
      list, snd_ctl_elem_list_free);
  if (snd_ctl_elem_list(ctl, list) < 0) return jacks;
  const unsigned count = snd_ctl_elem_list_get_count(list);
  if (snd_ctl_elem_list_alloc_space(list, count) < 0) return jacks;
  // Declared after listOwner and so destroyed before it: the identifier space has to be freed
  // while the list container still exists.
  std::unique_ptr<snd_ctl_elem_list_t, void (*)(snd_ctl_elem_list_t*)> spaceOwner(
      list, snd_ctl_elem_list_free_space);
  if (snd_ctl_elem_list(ctl, list) < 0) return jacks;
  for (unsigned i = 0; i < snd_ctl_elem_list_get_used(list); ++i) {
    const std::string name = snd_ctl_elem_list_get_name(list, i);
    // Matches at the start only: "Speaker Playback Switch" counts, "Bass Speaker Playback Switch"
    // does not.
    if (name.rfind("Speaker", 0) == 0) jacks.hasSpeaker = true;
    const bool headphone = name.find("Headphone") != std::string::npos;
    if (headphone || name.find("Line Out") != std::string::npos) jacks.hasAnalogJack = true;
    // Only a card-interface control ending in " Jack" reports plugging. "Headphone Playback
    // Switch" therefore marks an analog jack above but says nothing about whether something is
    // plugged in.
    if (headphone && name.size() > 5 && name.compare(name.size() - 5, 5, " Jack") == 0 &&
        snd_ctl_elem_list_get_interface(list, i) == SND_CTL_ELEM_IFACE_CARD) {
      snd_ctl_elem_value_t* value = nullptr;
      if (snd_ctl_elem_value_malloc(&value) < 0) continue;
      snd_ctl_elem_id_t* id = nullptr;
      if (snd_ctl_elem_id_malloc(&id) == 0) {
        snd_ctl_elem_list_get_id(list, i, id);
        snd_ctl_elem_value_set_id(value, id);
        // Values are combined with "or", so with "Headphone Jack" off and "Front Headphone Jack"
        // on the card counts as plugged, in whichever order they are listed. A failed read leaves
        // the earlier answer alone.
        if (snd_ctl_elem_read(ctl, value) == 0)
          jacks.headphonePlugged =
              jacks.headphonePlugged.value_or(false) || snd_ctl_elem_value_get_boolean(value, 0);
        snd_ctl_elem_id_free(id);
      }
      snd_ctl_elem_value_free(value);
    }
  }
  return jacks;
}

using alsa::HwParamsFree;

// Works only on parameter containers and never applies them to the PCM, which is why it can also
// question a handle that is in use. `any` holds the restrictions common to all trials, `trial` one
// format at a time. Returning before the status is set reports Unavailable.
AudioRateProbe probeHandle(snd_pcm_t* pcm, std::span<const uint32_t> rates) {
  AudioRateProbe result;
  snd_pcm_hw_params_t* raw = nullptr;
  snd_pcm_hw_params_t* trialRaw = nullptr;
  if (snd_pcm_hw_params_malloc(&raw) < 0) return result;
  std::unique_ptr<snd_pcm_hw_params_t, HwParamsFree> any(raw);
  if (snd_pcm_hw_params_malloc(&trialRaw) < 0) return result;
  std::unique_ptr<snd_pcm_hw_params_t, HwParamsFree> trial(trialRaw);
  if (snd_pcm_hw_params_any(pcm, any.get()) < 0) return result;
  // Turns off ALSA's rate conversion, so that a plugin does not make a rate look accepted merely
  // because it can resample it.
  snd_pcm_hw_params_set_rate_resample(pcm, any.get(), 0);
  if (snd_pcm_hw_params_set_access(pcm, any.get(), SND_PCM_ACCESS_RW_INTERLEAVED) < 0)
    return result;
  // Stereo is required only where the device offers it; otherwise the channel count stays open and
  // the rates are still tested.
  if (snd_pcm_hw_params_test_channels(pcm, any.get(), 2) == 0)
    snd_pcm_hw_params_set_channels(pcm, any.get(), 2);
  // From here an empty list is a valid answer: the device was queried and takes none of the rates.
  result.status = AudioRateProbe::Status::Ok;
  for (uint32_t rate : rates) {
    for (snd_pcm_format_t format : kProbeFormats) {
      // Setting a format narrows the container, so each trial starts from a fresh copy; otherwise
      // the formats after the first would be tested against a space already fixed to another one.
      snd_pcm_hw_params_copy(trial.get(), any.get());
      // Direction 0 asks for exactly this rate, not a near one. For a device that takes 48000 in
      // 16 bits only, 48000 is added on the third format, and the break keeps a rate from being
      // listed twice.
      if (snd_pcm_hw_params_set_format(pcm, trial.get(), format) == 0 &&
          snd_pcm_hw_params_test_rate(pcm, trial.get(), rate, 0) == 0) {
        result.rates.push_back(rate);
        break;
      }
    }
  }
  return result;
}

}  // namespace

const char* audioPortTypeName(AudioPortType type) {
  switch (type) {
    case AudioPortType::Headphones: return "headphones";
    case AudioPortType::BuiltInSpeaker: return "built-in speaker";
    case AudioPortType::UsbAudio: return "USB audio";
    case AudioPortType::Bluetooth: return "Bluetooth";
    case AudioPortType::Hdmi: return "HDMI";
    case AudioPortType::Other: return "other";
    case AudioPortType::SoundServer: return "sound server";
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer.
  return "other";
}

AlsaBackend::AlsaBackend(std::filesystem::path sysfsRoot) : sysfsRoot_(std::move(sysfsRoot)) {}

AlsaBackend::~AlsaBackend() { stopWatching(); }

// The order of the tests decides, since several can hold for one device. The bus comes first, so a
// USB adapter whose PCM is called "Digital" is still UsbAudio.
AudioPortType AlsaBackend::classify(const PortFacts& f) {
  if (f.onUsbBus || f.driver == "USB-Audio") return AudioPortType::UsbAudio;
  for (const std::string* text : {&f.driver, &f.cardId, &f.cardName, &f.pcmId, &f.pcmName}) {
    if (contains(*text, "bluetooth") || contains(*text, "bluealsa")) return AudioPortType::Bluetooth;
  }
  // The card's name and id are not consulted here, because one card can carry both analog and HDMI
  // devices.
  for (const std::string* text : {&f.pcmId, &f.pcmName, &f.driver}) {
    if (contains(*text, "hdmi") || contains(*text, "displayport")) return AudioPortType::Hdmi;
  }
  // Must precede the analog test: the jack and speaker facts belong to the whole card, so without
  // this "ALC892 Digital" would be taken for headphones or a speaker on a card that has those
  // controls.
  if (contains(f.pcmName, "digital") || contains(f.pcmName, "iec958") ||
      contains(f.pcmName, "s/pdif") || contains(f.pcmName, "spdif"))
    return AudioPortType::Other;
  const bool analog = contains(f.pcmName, "analog") || f.hasAnalogJack || f.hasSpeaker;
  if (!analog) return AudioPortType::Other;
  // With a speaker present the jack state chooses: "ALC892 Analog" is Headphones while plugged and
  // BuiltInSpeaker when unplugged or when no jack could be read.
  if (f.headphonePlugged.value_or(false)) return AudioPortType::Headphones;
  if (f.hasSpeaker) return AudioPortType::BuiltInSpeaker;
  return AudioPortType::Headphones;  // a line out or a jack without detection
}

std::string AlsaBackend::revisionFromBcd(const std::string& bcd) {
  if (bcd.size() != 4 || !std::all_of(bcd.begin(), bcd.end(), [](unsigned char c) {
        return std::isxdigit(c) != 0;
      }))
    return {};
  std::string major = bcd.substr(0, 2);
  // Drops at most one zero, so a major part always remains: "0009" becomes "0.09" and "1234"
  // becomes "12.34".
  if (major[0] == '0') major.erase(0, 1);
  return major + "." + bcd.substr(2, 2);
}

std::optional<AlsaBackend::UsbStrings> AlsaBackend::readUsbStrings(
    const std::filesystem::path& sysfsRoot, int card) {
  std::error_code ec;
  const auto link = sysfsRoot / "class" / "sound" / ("card" + std::to_string(card)) / "device";
  // Resolves the symbolic link first, so that parent_path() below climbs the real device tree
  // instead of the "class/sound" folders. A card without a device link ends here.
  auto dir = std::filesystem::canonical(link, ec);
  if (ec) return std::nullopt;
  // The sound card hangs off a USB interface; the descriptor strings sit on its device.
  for (int up = 0; up < 4 && !dir.empty(); ++up, dir = dir.parent_path()) {
    // "idVendor" marks the USB device's own folder. The starting folder and three parents are
    // tried, which bounds the climb for cards on other buses. Descriptor files that are absent
    // become empty strings or 0.
    if (!std::filesystem::exists(dir / "idVendor", ec)) continue;
    UsbStrings usb;
    usb.manufacturer = readFirstLine(dir / "manufacturer");
    usb.product = readFirstLine(dir / "product");
    usb.serial = readFirstLine(dir / "serial");
    usb.revision = revisionFromBcd(readFirstLine(dir / "bcdDevice"));
    usb.vendorId = parseHex16(readFirstLine(dir / "idVendor"));
    usb.productId = parseHex16(readFirstLine(dir / "idProduct"));
    return usb;
  }
  return std::nullopt;
}

// Opens the card controls anew on each call, so the list reflects the moment of the call; only the
// sound server's details come from what the watcher last stored. A card or device that fails a
// query is left out and the rest are still listed.
std::vector<AudioPort> AlsaBackend::outputPorts() {
  std::vector<AudioPort> ports;
  // The sound server's device first: it is where desktop programs play, and it plays while a
  // card is held by the server or by anything else.
  if (auto shared = sharedDefaultPort()) {
    shared->networkSink = networkDefault_.load();
    // Count and name are copied under one lock so that they belong to the same reading. Until the
    // watcher has stored one they are 0 and empty.
    std::lock_guard lock(serverMutex_);
    shared->serverOutputCount = serverOutputCount_;
    shared->serverOutputName = serverOutputName_;
    ports.push_back(std::move(*shared));
  }
  int card = -1;
  // Starting from -1 yields the first card, and ALSA sets the number back to -1 after the last
  // one.
  while (snd_card_next(&card) == 0 && card >= 0) {
    CtlPtr ctl = openCtl(card, 0);
    if (!ctl) continue;
    snd_ctl_card_info_t* cardInfo = nullptr;
    if (snd_ctl_card_info_malloc(&cardInfo) < 0) continue;
    std::unique_ptr<snd_ctl_card_info_t, void (*)(snd_ctl_card_info_t*)> cardInfoOwner(
        cardInfo, snd_ctl_card_info_free);
    if (snd_ctl_card_info(ctl.get(), cardInfo) < 0) continue;
    const std::string cardId = snd_ctl_card_info_get_id(cardInfo);
    const std::string cardName = snd_ctl_card_info_get_name(cardInfo);
    const std::string driver = snd_ctl_card_info_get_driver(cardInfo);
    const CardJacks jacks = readCardJacks(ctl.get());
    const auto usb = readUsbStrings(sysfsRoot_, card);

    snd_pcm_info_t* pcmInfo = nullptr;
    if (snd_pcm_info_malloc(&pcmInfo) < 0) continue;
    std::unique_ptr<snd_pcm_info_t, void (*)(snd_pcm_info_t*)> pcmInfoOwner(pcmInfo,
                                                                           snd_pcm_info_free);
    int device = -1;
    // Counts playback devices only, so a capture-only device listed first does not cost the first
    // output its plain name.
    int playbackIndex = 0;
    while (snd_ctl_pcm_next_device(ctl.get(), &device) == 0 && device >= 0) {
      snd_pcm_info_set_device(pcmInfo, static_cast<unsigned>(device));
      snd_pcm_info_set_subdevice(pcmInfo, 0);
      snd_pcm_info_set_stream(pcmInfo, SND_PCM_STREAM_PLAYBACK);
      if (snd_ctl_pcm_info(ctl.get(), pcmInfo) < 0) continue;  // capture only

      PortFacts facts;
      facts.driver = driver;
      facts.cardId = cardId;
      facts.cardName = cardName;
      facts.pcmId = snd_pcm_info_get_id(pcmInfo);
      facts.pcmName = snd_pcm_info_get_name(pcmInfo);
      // Finding USB descriptors in sysfs is enough, whatever the driver calls itself.
      facts.onUsbBus = usb.has_value();
      facts.headphonePlugged = jacks.headphonePlugged;
      facts.hasSpeaker = jacks.hasSpeaker;
      facts.hasAnalogJack = jacks.hasAnalogJack;

      AudioPort port;
      port.type = classify(facts);
      port.card = card;
      port.device = device;
      port.cardId = cardId;
      port.cardName = cardName;
      port.driver = driver;
      // Uses the card's id, not its number, because numbers depend on the order in which cards
      // were found.
      port.pcmName = "hw:CARD=" + cardId + ",DEV=" + std::to_string(device);
      if (usb) {
        port.manufacturer = usb->manufacturer;
        port.product = usb->product;
        port.serial = usb->serial;
        port.revision = usb->revision;
        port.vendorId = usb->vendorId;
        port.productId = usb->productId;
        const std::string base = usb->product.empty() ? cardName : usb->product;
        // A first output of product "DAC" is named "DAC"; a second one with PCM name "USB Audio
        // #1" becomes "DAC (USB Audio #1)".
        port.name = playbackIndex == 0 ? base : base + " (" + facts.pcmName + ")";
        char ids[16];
        // Four hex digits, a colon, four hex digits and the terminator take 10 of the 16 bytes.
        std::snprintf(ids, sizeof ids, "%04x:%04x", usb->vendorId, usb->productId);
        // The manufacturer is part of the identifier, as a phone's USB port identifiers carry it.
        port.uid = "usb:" + std::string(ids) + ":" + usb->manufacturer + ":" + usb->product + ":" +
                   usb->serial + ":" + std::to_string(device);
      } else {
        port.name = cardName + ": " + facts.pcmName;
        // Without descriptors the card id and device number are the identity, for example
        // "alsa:PCH:0".
        port.uid = "alsa:" + cardId + ":" + std::to_string(device);
      }
      ports.push_back(std::move(port));
      ++playbackIndex;
    }
  }
  return ports;
}

namespace {
void quietAlsaError(const char*, int, const char*, int, const char*, ...) {}
}  // namespace

std::optional<AudioPort> AlsaBackend::sharedDefaultPort() {
  snd_pcm_t* pcm = nullptr;
  // Where "default" leads to no device, ALSA's own messages about the missing card say nothing
  // the user needs: the answer is simply no output.
  snd_lib_error_set_handler(&quietAlsaError);
  // Opened without blocking, so a device in use answers -EBUSY at once instead of making the
  // caller wait for it.
  const int err = snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
  // The handler is not tied to this one open; null brings back ALSA's default, and doing it before
  // the returns below keeps later errors visible.
  snd_lib_error_set_handler(nullptr);
  // Held by another program is still there to play to once it lets go.
  if (err < 0 && err != -EBUSY) return std::nullopt;
  if (err == 0) snd_pcm_close(pcm);
  // Card and device stay -1, which tells probeRates() and isHeldByAnotherProgram() that there is
  // no card handle of ours to look for.
  AudioPort port;
  port.uid = kSharedPortUid;
  port.product = soundServerName();
  port.name = port.product.empty() ? "default" : port.product;
  port.type = AudioPortType::SoundServer;
  port.pcmName = "default";
  return port;
}

// Looks only for the socket files and does not connect, so the answer names the server that
// appears to be set up.
std::string AlsaBackend::soundServerName() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return {};
  std::error_code ec;
  const std::filesystem::path dir(runtime);
  // PipeWire's own socket first: its PulseAudio service also answers on pulse/native.
  if (std::filesystem::exists(dir / "pipewire-0", ec)) return "PipeWire";
  if (std::filesystem::exists(dir / "pulse" / "native", ec)) return "PulseAudio";
  return {};
}

// Keeps "in use" apart from "cannot be opened": the first is Busy, while other failures return the
// default Unavailable with no rates.
AudioRateProbe AlsaBackend::probePcm(const std::string& pcmName, std::span<const uint32_t> rates) {
  snd_pcm_t* pcm = nullptr;
  const int err = snd_pcm_open(&pcm, pcmName.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
  if (err == -EBUSY) return {AudioRateProbe::Status::Busy, {}};
  if (err < 0) return {};
  AudioRateProbe result = probeHandle(pcm, rates);
  snd_pcm_close(pcm);
  return result;
}

AudioRateProbe AlsaBackend::probeRates(const AudioPort& port, std::span<const uint32_t> rates) {
  // Our own output holds the device: ask its handle, which describes the same hardware.
  AudioRateProbe own;
  // The shared port has card -1 and goes straight to opening by name. For a hardware port a second
  // open could fail as busy because of our own stream and be mistaken for another program's.
  if (port.card >= 0 &&
      AudioDevice::withOwnHandle(port.card, port.device,
                                 [&](snd_pcm_t* pcm) { own = probeHandle(pcm, rates); }))
    return own;
  return probePcm(port.pcmName, rates);
}

bool AlsaBackend::isHeldByAnotherProgram(const AudioPort& port) {
  // The empty callback is enough, as only the result matters: whether this process has the device
  // open itself.
  if (port.card >= 0 && AudioDevice::withOwnHandle(port.card, port.device, [](snd_pcm_t*) {}))
    return false;
  snd_pcm_t* pcm = nullptr;
  const int err =
      snd_pcm_open(&pcm, port.pcmName.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
  if (err == 0) snd_pcm_close(pcm);
  // Only -EBUSY means held; an output that has vanished or fails in another way is reported as not
  // held.
  return err == -EBUSY;
}

bool AlsaBackend::watch(std::function<void()> changed) {
  // Comes before the lock because stopWatching() takes the same non-recursive mutex. A new
  // callback thus replaces the old watcher completely, and an empty one just stops it.
  stopWatching();
  if (!changed) return true;
  std::lock_guard lock(watchMutex_);
  stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stopFd_ < 0) return false;
  // The callback, and the server watch below, must be in place before the thread starts, since
  // watchLoop() reads both without taking watchMutex_.
  changed_ = std::move(changed);
  // udev is checked here so the caller learns whether hot-plug can be seen at all.
  udev* probe = udev_new();
  udev_monitor* monitor = probe ? udev_monitor_new_from_netlink(probe, eventSource()) : nullptr;
  const bool udevOk = monitor != nullptr;
  if (monitor) udev_monitor_unref(monitor);
  if (probe) udev_unref(probe);
  // The sound server's default output is followed only where a server runs.
  if (!soundServerName().empty()) soundServer_ = SoundServerWatch::start();
  watcher_ = std::thread([this, fd = stopFd_] { watchLoop(fd); });
  // The thread runs even when this is false, so jacks and the sound server are still followed
  // where udev gives no monitor.
  return udevOk;
}

std::vector<SoundServerOutput> AlsaBackend::soundServerOutputs() {
  // stopWatching() resets soundServer_ under this mutex, so holding it keeps the object alive for
  // the whole query.
  std::lock_guard lock(watchMutex_);
  if (!soundServer_) return {};
  const std::string current = soundServer_->defaultOutput();
  std::vector<SoundServerOutput> result;
  for (const auto& output : soundServer_->outputs())
    result.push_back({output.name, output.description, output.network, output.name == current});
  return result;
}

bool AlsaBackend::chooseSoundServerOutput(const std::string& name) {
  std::lock_guard lock(watchMutex_);
  // False also when nothing is being watched, because the connection to the server exists only
  // alongside the watcher.
  return soundServer_ && soundServer_->setDefaultOutput(name);
}

// May be called repeatedly: with no thread and no descriptor it only clears fields again. Both the
// destructor and watch() rely on that.
void AlsaBackend::stopWatching() {
  std::lock_guard lock(watchMutex_);
  if (watcher_.joinable()) {
    const uint64_t one = 1;
    // A nonzero count makes the eventfd readable, which wakes poll() even when it waits without a
    // timeout.
    [[maybe_unused]] ssize_t n = ::write(stopFd_, &one, sizeof one);
    watcher_.join();
  }
  // The loop uses the server watch, the descriptor and the callback, so they are released only
  // after the join.
  soundServer_.reset();
  if (stopFd_ >= 0) ::close(stopFd_);
  stopFd_ = -1;
  changed_ = nullptr;
}

// Gathers changes from all sources into one settle deadline and calls back once per quiet period.
// The thread's only ways out are the stop descriptor and a poll() error other than an
// interruption.
void AlsaBackend::watchLoop(int stopFd) {
  setCurrentThreadName("audio hotplug");
  std::unique_ptr<udev, udev* (*)(udev*)> context(udev_new(), udev_unref);
  std::unique_ptr<udev_monitor, udev_monitor* (*)(udev_monitor*)> monitor(
      context ? udev_monitor_new_from_netlink(context.get(), eventSource()) : nullptr,
      udev_monitor_unref);
  if (monitor) {
    // The filter is installed before receiving starts, so events of other subsystems do not wake
    // the loop.
    udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), "sound", nullptr);
    // Without a monitor the loop carries on with the remaining sources.
    if (udev_monitor_enable_receiving(monitor.get()) < 0) monitor.reset();
  }

  // One subscribed control handle per card, for jack changes.
  std::vector<CtlPtr> controls;
  // Rebuilds the whole set, closing the old handles first, so vanished cards drop out and new ones
  // join. A card that cannot be opened or subscribed is skipped until the next rebuild.
  auto subscribeControls = [&] {
    controls.clear();
    int card = -1;
    while (snd_card_next(&card) == 0 && card >= 0) {
      CtlPtr ctl = openCtl(card, SND_CTL_NONBLOCK);
      if (ctl && snd_ctl_subscribe_events(ctl.get(), 1) == 0) controls.push_back(std::move(ctl));
    }
  };
  subscribeControls();

  using Clock = std::chrono::steady_clock;
  // A time point with its own flag: GCC's Release build took an optional one for uninitialised.
  bool settling = false;
  Clock::time_point settleAt{};
  snd_ctl_event_t* event = nullptr;
  snd_ctl_event_malloc(&event);
  std::unique_ptr<snd_ctl_event_t, void (*)(snd_ctl_event_t*)> eventOwner(event,
                                                                          snd_ctl_event_free);
  for (;;) {
    // Rebuilt on each turn because the controls change. The stop descriptor is always at 0 and
    // udev, when present, at 1; the server and the controls follow at the positions recorded
    // below.
    std::vector<pollfd> fds;
    fds.push_back({stopFd, POLLIN, 0});
    if (monitor) fds.push_back({udev_monitor_get_fd(monitor.get()), POLLIN, 0});
    const size_t serverIndex = fds.size();
    if (soundServer_) fds.push_back({soundServer_->changeFd(), POLLIN, 0});
    const size_t firstControl = fds.size();
    // With stop, udev and server first, firstControl is 3. If two cards have one descriptor each,
    // controlOf is {0, 1} and fds[4] leads to controlOf[1], the second control. The table is
    // needed because a control may have several descriptors or none.
    std::vector<size_t> controlOf;  // fds index → controls index
    for (size_t i = 0; i < controls.size(); ++i) {
      const int count = snd_ctl_poll_descriptors_count(controls[i].get());
      if (count <= 0) continue;
      std::vector<pollfd> own(static_cast<size_t>(count));
      snd_ctl_poll_descriptors(controls[i].get(), own.data(), static_cast<unsigned>(count));
      for (const auto& p : own) {
        fds.push_back(p);
        controlOf.push_back(i);
      }
    }
    // Waits without limit unless a change is settling.
    int timeoutMs = -1;
    if (settling) {
      // Read only once set; GCC 12 cannot follow the optional's flag here (a false positive).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(settleAt - Clock::now());
#pragma GCC diagnostic pop
      // The time left was rounded up, so 0.4 ms becomes 1 and not 0, which would make poll()
      // return at once over and over. A deadline already past gives 0.
      timeoutMs = static_cast<int>(std::max<long long>(0, left.count()));
    }
    const int ready = ::poll(fds.data(), fds.size(), timeoutMs);
    // An interrupting signal does not end the watch; the deadline check below still runs.
    if (ready < 0 && errno != EINTR) break;
    // Tested before the other sources, so a stop request drops a change still settling instead of
    // calling back during shutdown.
    if (fds[0].revents & POLLIN) break;
    bool changedNow = false;
    if (monitor && (fds[1].revents & POLLIN)) {
      // Takes every queued event, so that one burst does not wake the loop once per event. What
      // the event says is not needed, as the outputs are read again anyway.
      while (udev_device* dev = udev_monitor_receive_device(monitor.get())) {
        udev_device_unref(dev);
        changedNow = true;
      }
    }
    if (soundServer_ && (fds[serverIndex].revents & POLLIN)) {
      soundServer_->drainChanges();
      changedNow = true;
    }
    bool cardGone = false;
    for (size_t k = firstControl; k < fds.size(); ++k) {
      if (!fds[k].revents) continue;
      snd_ctl_t* ctl = controls[controlOf[k - firstControl]].get();
      // A handle in error is not read; it is only noted, and the set is rebuilt further down.
      if (fds[k].revents & (POLLERR | POLLHUP | POLLNVAL)) {
        cardGone = true;
        continue;
      }
      int n;
      // Drains the queue until nothing is left, which a non-blocking handle reports as -EAGAIN;
      // other negative results count as a lost card.
      while ((n = snd_ctl_read(ctl, event)) > 0) {
        if (snd_ctl_event_get_type(event) != SND_CTL_EVENT_ELEM) continue;
        const std::string name = snd_ctl_event_elem_get_name(event);
        // Volume and switch changes arrive on the same subscription and must not set off a new
        // reading of the outputs.
        if (name.find("Jack") != std::string::npos) changedNow = true;
      }
      if (n < 0 && n != -EAGAIN) cardGone = true;
    }
    // A lost card is itself a change, so its removal is noticed even without udev.
    if (cardGone) changedNow = true;
    if (changedNow) {
      settling = true;
      // Each change moves the deadline: events at 0, 100 and 200 ms lead to one callback at about
      // 450 ms, not at 250.
      settleAt = Clock::now() + kSettleTime;
    }
    if (settling && Clock::now() >= settleAt) {
      settling = false;
      // New cards are subscribed before the callback, so a jack change that happens while it runs
      // is queued for the next turn.
      subscribeControls();
      if (soundServer_) {
        networkDefault_.store(soundServer_->defaultOutputIsNetwork());
        const auto outputs = soundServer_->outputs();
        const std::string current = soundServer_->defaultOutput();
        // Taken after the server has been asked, so outputPorts() waits only for the copying and
        // not for the queries.
        std::lock_guard lock(serverMutex_);
        serverOutputCount_ = int(outputs.size());
        // Cleared first, so the name stays empty when no output matches the default.
        serverOutputName_.clear();
        for (const auto& output : outputs)
          if (output.name == current) serverOutputName_ = output.description;
      }
      // Called once the new values are stored and serverMutex_ is released, so the callback can
      // call outputPorts(), which locks that mutex, and see the fresh state.
      if (changed_) changed_();
    } else if (cardGone) {
      // Drop the dead handle now so that poll does not report it again and again.
      subscribeControls();
    }
  }
}

}  // namespace platform
