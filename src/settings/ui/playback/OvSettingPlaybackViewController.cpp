/*
 * Joins fixed playback rows, whose values are read from the play manager when asked for, with one
 * row per audio output taken from a snapshot of the audio session. reloadOutputs takes that
 * snapshot on construction, on a session change, on device notices and after a tap on an output.
 * It refills outputs_ and the fallback note first and rebuilds the table from them after, so an
 * output row's id always leads back to its entry in outputs_.
 */
#include "settings/ui/playback/OvSettingPlaybackViewController.h"

#include <QFontMetrics>
#include <algorithm>
#include <QPainter>

#include "engine/output/OvAlsaDeviceOutput.h"
#include "engine/output/OvAudioDeviceManager.h"
#include "engine/output/OvDeviceInfo.h"
#include "library/util/OVUtility.h"
#include "platform/LocalizedString.h"
#include "playback/control/MusicPlayManager.h"
#include "settings/ui/playback/PCMPlayBalanceDialogView.h"
#include "settings/ui/rows/SettingCells.h"
#include "shell/vocabulary/ViewType.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/kit/Appearance.h"
#include "ui/stores/Strings.h"
#include "ui/table/TableView.h"

namespace settingsui {
namespace {

// These are zero-based positions in makeTable's list: 2 is the DESCRIPTION3 section and 3 the
// rowless DESCRIPTION4. A section inserted ahead of them shifts both numbers.
constexpr int kDescriptionSectionA = 2;  // explains the integral multiple; its line shows
constexpr int kDescriptionSectionB = 3;  // explains up-sampling; no rows, no line
// The explanations run to two lines in the wide list and three at the narrowest window (about
// 120 characters each in English): at the template's 44 they would be cut off mid-sentence.
constexpr int kDescriptionHeight = 84;

// Titles as the settings lists paint them; the explanation sections as every settings
// explanation is drawn, the first with its line.
class PlaybackHeaderRenderer final : public ui::CellRenderer {
 public:
  PlaybackHeaderRenderer(QString withLine, QString withoutLine)
      : withLine_(std::move(withLine)), withoutLine_(std::move(withoutLine)) {}
  // Fits the plain titles; heightForHeaderInSection answers with kDescriptionHeight for the two
  // explanation sections.
  int height() const override { return 44; }
  // The painter receives a header's text but not its section number, so the explanations are
  // recognised by comparing text. A title with the same wording as one of them would be drawn as
  // an explanation.
  void paint(QPainter& painter, const QRect& rect, const QVariant& data, const ui::CellState& state) const override {
    const QString text = data.toString();
    if (text != withLine_ && text != withoutLine_) {
      title_.paint(painter, rect, data, state);
      return;
    }
    explanation_.paint(painter, rect, data, state);
    // QRect::bottom() is top + height - 1, so the line covers the last pixel row inside the
    // header: with top 0 and height 84 it fills from 83 to 84.
    if (text == withLine_) painter.fillRect(QRectF(rect.left(), rect.bottom(), rect.width(), 1), ui::Appearance::separator());
  }

 private:
  SettingSectionRenderer title_;
  SettingDescriptionHeaderRenderer explanation_{kDescriptionHeight};
  QString withLine_, withoutLine_;
};

MusicPlayManager& manager() { return shell::listPlayManager(); }

}  // namespace

OvSettingPlaybackViewController::OvSettingPlaybackViewController(QWidget* parent)
    : SettingsTableViewController(parent), session_(&platform::AudioSession::shared()) {
  auto& center = platform::NotificationCenter::defaultCenter();
  // The three notices share one full rebuild, since each can change the rows, the checked output
  // or the fallback note.
  for (const char* name : {OvAudioDeviceManagerDeviceChangeNotification, OvAudioDeviceManagerDeviceDisconnectNotification,
                           OvAudioDeviceManagerOutputFallbackNotification}) {
    outputObservers_.push_back(center.addObserver(name, nullptr, [this](const platform::Notification&) {
      reloadOutputs();
    }));
  }
  reloadOutputs();
  // Counted from zero, this is the integral-multiple row.
  setSelectedIndexPath(ui::IndexPath{2, 0});
}

OvSettingPlaybackViewController::~OvSettingPlaybackViewController() = default;

// Null goes back to the shared session. A session passed in is not owned and has to live as long
// as it is set here, because later reloads and taps go on using it.
void OvSettingPlaybackViewController::setAudioSession(platform::AudioSession* session) {
  session_ = session ? session : &platform::AudioSession::shared();
  reloadOutputs();
}

QString OvSettingPlaybackViewController::ratesText(const platform::AudioRateProbe& probe) {
  using Status = platform::AudioRateProbe::Status;
  if (probe.status == Status::Busy) return ui::Strings::ids("IDS_LBL_SETTING_OUTPUT_BUSY");
  // An empty list is turned away here even when the probe succeeded, so the two iterators below
  // always point at a rate.
  if (probe.status != Status::Ok || probe.rates.empty()) return ui::Strings::ids("IDS_LBL_SETTING_OUTPUT_UNAVAILABLE");
  // Finds both ends in one pass, so the probe may list its rates in any order.
  const auto [low, high] = std::minmax_element(probe.rates.begin(), probe.rates.end());
  QString lowText = QString::fromStdString(OVUtility::stringFromSamplingRate(*low));
  const QString highText = QString::fromStdString(OVUtility::stringFromSamplingRate(*high));
  // A device with a single rate shows that rate alone, not a range with equal ends.
  if (*low == *high) return lowText;
  // One unit for the range when both ends share it ("44.1–192kHz"): the device's name keeps the room.
  const QString unit = highText.right(3);
  // The chop matches the three characters taken as the unit: "44.1kHz" becomes "44.1" before
  // "192kHz" is joined on. A low end with a different ending keeps its own unit.
  if (lowText.endsWith(unit)) lowText.chop(3);
  return lowText + QChar(0x2013) + highText;
}

QString OvSettingPlaybackViewController::fallbackMessage(const platform::Error& fallback,
                                                         const std::vector<platform::AudioPort>& outputs) {
  // Either entry may be absent from the error; the name then stays empty and the device counts as
  // not busy.
  std::string pcm;
  bool busy = false;
  if (auto it = fallback.userInfo.find(OvAlsaDeviceOutput::kFallbackPcmKey); it != fallback.userInfo.end())
    pcm = it->second.toString();
  if (auto it = fallback.userInfo.find(OvAlsaDeviceOutput::kFallbackBusyKey); it != fallback.userInfo.end())
    busy = it->second.toBool();
  // Starts as the raw PCM name and is replaced below only if a listed output has that name. A
  // device that has been unplugged is usually no longer listed, so its raw name is what shows. The
  // sound server's name likewise starts from a localized default.
  QString device = QString::fromStdString(pcm);
  QString shared = QString::fromStdString(platform::localizedString("IDS_DACNAME_SOUND_SERVER", "AudioLibrary"));
  for (const auto& port : outputs) {
    if (port.pcmName == pcm) device = QString::fromStdString(OvDeviceInfo::outputDisplayName(port));
    if (port.type == platform::AudioPortType::SoundServer)
      shared = QString::fromStdString(OvDeviceInfo::outputDisplayName(port));
  }
  // The lost code is tested first and wins over the busy flag: a lost device that is also marked
  // busy still gets the LOST text. Without either, the message says unavailable.
  const char* key = fallback.code == OvAlsaDeviceOutput::kErrorDeviceLost ? "IDS_MSG_OUTPUT_FALLBACK_LOST"
                    : busy                                                ? "IDS_MSG_OUTPUT_FALLBACK_BUSY"
                                                                          : "IDS_MSG_OUTPUT_FALLBACK_UNAVAILABLE";
  return ui::Strings::formatIds(key, {device, shared});
}

// The order matters: makeTable reads outputs_ and fallbackNote_, so both have to be complete
// before the data source is set. Each output is probed again on each run, so the rates and the
// busy text are as fresh as the last reload.
void OvSettingPlaybackViewController::reloadOutputs() {
  outputs_.clear();
  // Read once before the loop, so the rows are all compared with the same route.
  const auto current = session_->currentRouteOutputs();
  for (const auto& port : session_->availableOutputs()) {
    OutputChoice choice;
    choice.port = port;
    choice.name = QString::fromStdString(OvDeviceInfo::outputDisplayName(port));
    choice.rates = ratesText(session_->probeOutputRates(port, kOvDeviceProbeRates));
    // Only the first output of the route counts, matched by uid. With an empty route no row is
    // checked.
    choice.current = !current.empty() && current.front().uid == port.uid;
    outputs_.push_back(std::move(choice));
  }
  // Cleared first, so an old note disappears once the manager no longer reports a fallback.
  fallbackNote_.clear();
  if (auto fallback = OvAudioDeviceManager::sharedManager().outputFallback())
    fallbackNote_ = fallbackMessage(*fallback, session_->availableOutputs());
  setDataSource(makeTable());
  // There may be no table view yet, as when the constructor calls this; the data source set above
  // is then enough.
  if (tableView()) reloadData();
}

// The outputs go last, so their varying number never moves the sections before them. Their footer
// shows the fallback note if there is one, else the no-output text when the list is empty, else
// nothing.
SettingsTable OvSettingPlaybackViewController::makeTable() const {
  auto row = [](const char* key, int64_t settingRow, int64_t type, double left) {
    return std::optional<SettingRowEntry>(SettingRowEntry{key, settingRow, 16, type, left, 0, ""});
  };
  SettingSection output{"IDS_LBL_SETTING_OUTPUT_HEADER", {}, {}};
  // The row id carries the index: the third output gets SettingRowOutputFirst + 2, and subtracting
  // SettingRowOutputFirst gives back 2. Fixed row ids therefore have to stay below
  // SettingRowOutputFirst. With three outputs the first two rows get a left value of 15 and the
  // last gets 0.
  for (size_t i = 0; i < outputs_.size(); ++i) {
    // The device's own name is no table key: it shows as it is.
    output.rows.push_back(SettingRowEntry{outputs_[i].name.toStdString(), SettingRowOutputFirst + int64_t(i), 16,
                                          SettingCellTypeValue, i + 1 < outputs_.size() ? 15.0 : 0.0, 0, ""});
  }
  // No output at all is said, not shown as an empty section.
  output.footerKey = !fallbackNote_.isEmpty() ? fallbackNote_.toStdString()
                     : outputs_.empty()       ? std::string("IDS_LBL_SETTING_OUTPUT_NONE")
                                              : std::string();
  return SettingsTable({
      {"IDS_LBL_SETTING_PLAYBACK_DESCRIPTION1",
       {row("IDS_LBL_SETTING_EQUALIZER_SURROUND", SettingRowEqualizerSurround, SettingCellTypeArrow, 15),
        row("IDS_LBL_SETTING_ROW_MAXOUTPUTDAC", SettingRowMaxOutputDAC, SettingCellTypeArrowValue, 0)}},
      {"IDS_LBL_SETTING_PLAYBACK_DESCRIPTION2",
       {row("IDS_LBL_SETTING_ROW_UPSAMPLING", SettingRowUpSampling, SettingCellTypeSwitch, 0)}},
      {"IDS_LBL_SETTING_PLAYBACK_DESCRIPTION3",
       {row("IDS_LBL_SETTING_ROW_INTEGRALMULTIPLE", SettingRowIntegralMultiple, SettingCellTypeSwitch, 0)}},
      {"IDS_LBL_SETTING_PLAYBACK_DESCRIPTION4", {}},
      {"IDS_LBL_SETTING_PLAYBACK_DESCRIPTION5",
       {row("IDS_LBL_SETTING_ROW_DSDOVERPCM", SettingRowDSDOverPCM, SettingCellTypeSwitch, 15),
        row("IDS_LBL_SETTING_ROW_PCMPLAYBALANCE", SettingRowPCMPlayBalance, SettingCellTypeArrowValue, 0)}},
      {"IDS_LBL_SETTING_PLAYBACK_DESCRIPTION6",
       {row("IDS_LBL_SETTING_ROW_FADEEFFECT", SettingRowFadeEffect, SettingCellTypeSwitch, 15),
        row("IDS_LBL_SETTING_ROW_RESUMEMUSIC_CALL", SettingRowResumeMusicCall, SettingCellTypeSwitch, 0)}},
      std::move(output),
  });
}

bool OvSettingPlaybackViewController::isDescriptionSection(int section) {
  return section == kDescriptionSectionA || section == kDescriptionSectionB;
}

bool OvSettingPlaybackViewController::showsDescriptionLine(int section) { return section == kDescriptionSectionA; }

QString OvSettingPlaybackViewController::playBalanceText(uint32_t mode) {
  // Mode 2 asks for IDS_LBL_PCMPLAYBALANCE_ITEM2_TITLE, so a new mode needs a string with its
  // number. The temporary UTF-8 bytes last until the full expression ends, which covers the
  // lookup.
  return ui::Strings::ids(QString::asprintf("IDS_LBL_PCMPLAYBALANCE_ITEM%u_TITLE", mode).toUtf8().constData());
}

double OvSettingPlaybackViewController::heightForHeaderInSection(int section) const {
  return isDescriptionSection(section) ? kDescriptionHeight : 44;
}

bool OvSettingPlaybackViewController::switchOnOfSettingRow(int64_t settingRow) const {
  switch (settingRow) {
    case SettingRowUpSampling: return manager().upSamplingOn();
    case SettingRowIntegralMultiple: return manager().integralMultipleOn();
    case SettingRowDSDOverPCM: return manager().DSDModeDoP();
    case SettingRowFadeEffect: return manager().fadeEffectOn();
    case SettingRowResumeMusicCall: return manager().resumeMusicCallOn();
    default: return false;
  }
}

bool OvSettingPlaybackViewController::switchEnabledOfSettingRow(int64_t settingRow) const {
  // The integral multiple only means something while up-sampling is on; it keeps its value.
  if (settingRow == SettingRowIntegralMultiple) return manager().upSamplingOn();
  return true;
}

bool OvSettingPlaybackViewController::applySwitchOfSettingRow(int64_t settingRow, bool on) {
  switch (settingRow) {
    case SettingRowUpSampling: manager().setUpSamplingOn(on); return true;
    case SettingRowIntegralMultiple: manager().setIntegralMultipleOn(on); return true;
    case SettingRowDSDOverPCM:
      // The mode is set before the message appears, and the message has an empty handler, so
      // closing it does not undo the switch. Switching off shows no message.
      manager().setDSDModeDoP(on);
      if (on)
        OKCancelDialogView::showWithTitle(ui::Strings::ids("IDS_LBL_DIALOG_SETTING_DSDOVERPCM"), QString(),
                                          ui::Strings::ids("IDS_BTN_OK"), QString(), {});
      return true;
    case SettingRowFadeEffect: manager().setFadeEffectOn(on); return true;
    case SettingRowResumeMusicCall: manager().setResumeMusicCallOn(on); return true;
    default: return false;
  }
}

void OvSettingPlaybackViewController::updateSettingCell(QVariantMap& cell, int64_t settingRow) const {
  // The lower bound is tested before the cast, so a smaller id cannot wrap to a huge index. With
  // two outputs, SettingRowOutputFirst + 2 gives index 2, which is not below the size, and the
  // cell is left as it is.
  if (settingRow >= SettingRowOutputFirst && size_t(settingRow - SettingRowOutputFirst) < outputs_.size()) {
    const OutputChoice& choice = outputs_[size_t(settingRow - SettingRowOutputFirst)];
    cell["itemTitle"] = choice.rates;
    cell["itemEnabled"] = true;
    cell["checked"] = choice.current;
  } else if (settingRow == SettingRowMaxOutputDAC) {
    cell["itemTitle"] = QString::fromStdString(OVUtility::stringFromSamplingRate(manager().maxSamplingRateOutputDAC()));
    cell["itemEnabled"] = true;
  } else if (settingRow == SettingRowPCMPlayBalance) {
    cell["itemTitle"] = playBalanceText(manager().DSDQualityMode());
    cell["itemEnabled"] = true;
  }
}

void OvSettingPlaybackViewController::didSelectSettingRow(int64_t settingRow, ui::IndexPath path) {
  if (settingRow >= SettingRowOutputFirst && size_t(settingRow - SettingRowOutputFirst) < outputs_.size()) {
    const OutputChoice& choice = outputs_[size_t(settingRow - SettingRowOutputFirst)];
    // The route changes at once; the player reopens its output on the device-change notice.
    if (!choice.current) session_->setPreferredOutput(choice.port.uid);
    // Runs for the current output too, so tapping it refreshes the list. The reload clears
    // outputs_, which leaves choice dangling: nothing may read it after this call.
    reloadOutputs();
    return;
  }
  switch (settingRow) {
    case SettingRowEqualizerSurround: openSettingScreen(ViewTypeSurroundEqualizer, path); break;
    case SettingRowMaxOutputDAC: openSettingScreen(ViewTypeMaxOutputDAC, path); break;
    case SettingRowPCMPlayBalance: {
      // The dialog can outlast this screen, hence the guarded pointer. The handler ignores the
      // chosen index and only refreshes the cells, as updateSettingCell reads the mode from the
      // manager again.
      QPointer<OvSettingPlaybackViewController> self(this);
      PCMPlayBalanceDialogView::showWithHandler([self](DialogBaseView&, int64_t) {
        if (self) self->updateVisibleCell();
      });
      break;
    }
    default: break;  // switch rows: a tap does nothing
  }
}

void OvSettingPlaybackViewController::viewDidLoad() {
  SettingsTableViewController::viewDidLoad();
  // The two titles are read once, at load, and the renderer compares against them from then on.
  // This holds across reloads because makeTable gives those sections the same keys each time.
  tableView()->registerRenderer(
      QStringLiteral("header"),
      std::make_shared<PlaybackHeaderRenderer>(headerTitle(kDescriptionSectionA), headerTitle(kDescriptionSectionB)));
}

}  // namespace settingsui
