/*
 * Pairs each registered sender pointer with a widget in one static list. A query climbs the parent
 * chains of that widget and of the receiver to the nearest TopTabViewController and compares the
 * two. The climb is repeated for each query, so a widget moved to another parent is judged by its
 * present place.
 */
#include "shell/frame/FrameScope.h"

#include <QWidget>
#include <algorithm>
#include <vector>

#include "shell/frame/TopTabViewController.h"

namespace shell::framescope {
namespace {

struct Sender {
  const void* object;
  const QWidget* widget;
};

std::vector<Sender>& senders() {
  static std::vector<Sender> live;
  return live;
}

const TopTabViewController* frameOf(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget())
    if (auto* frame = qobject_cast<const TopTabViewController*>(w)) return frame;
  return nullptr;
}

}  // namespace

void addSender(const void* object, const QWidget* widget) { senders().push_back({object, widget}); }

void removeSender(const void* object) {
  // Matches by address alone, without dereferencing the object; an unknown pointer changes
  // nothing, and a sender added twice loses both entries.
  auto& live = senders();
  live.erase(std::remove_if(live.begin(), live.end(), [object](const Sender& s) { return s.object == object; }),
             live.end());
}

bool concerns(const QWidget& receiver, const void* sender) {
  const auto& live = senders();
  const auto known = std::find_if(live.begin(), live.end(), [sender](const Sender& s) { return s.object == sender; });
  // Must precede the use of `known`, which may be the end iterator here.
  if (!sender || known == live.end()) return true;
  const TopTabViewController* theirs = frameOf(known->widget);
  const TopTabViewController* ours = frameOf(&receiver);
  return !theirs || !ours || theirs == ours;
}

}  // namespace shell::framescope
