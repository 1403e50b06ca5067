/*
 * Lists the audio outputs as rows, turns them into an action sheet and applies the chosen row. A
 * row carries the port's uid and, for a sound server output, the server's own name, which tells
 * choose() whether to switch the server, the session's port or both.
 */
#include "app/OutputRouteSheet.h"

#include "engine/output/OvDeviceInfo.h"
#include "platform/AudioSession.h"
#include "ui/stores/Strings.h"

namespace outputroute {

std::vector<Row> rows(const platform::AudioSession& session) {
  const std::vector<platform::AudioPort> route = session.currentRouteOutputs();
  const std::string current = route.empty() ? std::string() : route.front().uid;
  std::vector<Row> result;
  for (const platform::AudioPort& port : session.availableOutputs()) {
    if (port.type == platform::AudioPortType::SoundServer) {
      const auto outputs = session.soundServerOutputs();
      // A server output is current only if the server's port is the route and the output is its
      // default.
      for (const platform::SoundServerOutput& output : outputs)
        result.push_back({output.description, port.uid == current && output.isDefault, port.uid, output.name});
      // A server that lists no outputs still gets one row, for the port itself.
      if (!outputs.empty()) continue;
    }
    result.push_back({OvDeviceInfo::outputDisplayName(port), port.uid == current, port.uid, {}});
  }
  return result;
}

void choose(platform::AudioSession& session, const Row& row) {
  if (row.current) return;
  const std::vector<platform::AudioPort> route = session.currentRouteOutputs();
  const std::string current = route.empty() ? std::string() : route.front().uid;
  // The server first: the player reopens on the device-change notice and finds it there.
  if (!row.serverName.empty()) session.chooseSoundServerOutput(row.serverName);
  // Moving between two outputs of the server already in use changes only the server's choice.
  if (row.portUid != current) session.setPreferredOutput(row.portUid);
}

ui::ActionSheet sheet(platform::AudioSession& session) {
  std::vector<Row> listed = rows(session);
  std::vector<ui::ActionSheet::Action> actions{{ui::Strings::ids("IDS_BTN_CANCEL"), true, false}};
  for (const Row& row : listed) actions.push_back({QString::fromStdString(row.title), true, row.current});
  return ui::ActionSheet(QString(), std::move(actions), [&session, listed](int index) {
    // Index 0 is the cancel entry, so index 1 is listed[0]. The session is held by reference and
    // must outlive the sheet.
    if (index <= kCancelIndex || size_t(index - 1) >= listed.size()) return;
    choose(session, listed[size_t(index - 1)]);
  });
}

}  // namespace outputroute
