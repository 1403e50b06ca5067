#include "app/OutputRouteSheet.h"

#include "engine/output/OvDeviceInfo.h"
#include "platform/AudioSession.h"
#include "ui/stores/Strings.h"

namespace outputroute {

ui::ActionSheet sheet(platform::AudioSession& session) {
  const std::vector<platform::AudioPort> outputs = session.availableOutputs();
  const std::vector<platform::AudioPort> route = session.currentRouteOutputs();
  const std::string current = route.empty() ? std::string() : route.front().uid;
  std::vector<ui::ActionSheet::Action> actions{{ui::Strings::ids("IDS_BTN_CANCEL"), true, false}};
  for (const platform::AudioPort& port : outputs)
    actions.push_back({QString::fromStdString(OvDeviceInfo::outputDisplayName(port)), true, port.uid == current});
  return ui::ActionSheet(QString(), std::move(actions), [&session, outputs, current](int index) {
    if (index <= kCancelIndex || size_t(index - 1) >= outputs.size()) return;
    const platform::AudioPort& chosen = outputs[size_t(index - 1)];
    if (chosen.uid != current) session.setPreferredOutput(chosen.uid);
  });
}

}  // namespace outputroute
