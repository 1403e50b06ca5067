/*
 * Keeps one replaceable overlay maker in a function-local static, built on first use, so
 * registration works during static initialisation.
 */
#include "shell/list/SearchOverlay.h"

namespace shell {

namespace {
SearchOverlayMaker& maker() {
  static SearchOverlayMaker registered;
  return registered;
}
}  // namespace

void registerSearchOverlayMaker(SearchOverlayMaker newMaker) { maker() = std::move(newMaker); }

SearchOverlay* makeSearchOverlay(QWidget* parent) { return maker() ? maker()(parent) : nullptr; }

}  // namespace shell
