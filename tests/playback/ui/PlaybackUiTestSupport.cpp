// The offscreen Qt application the playback screens' tests run in, with instant animations and
// the English string table.
#include "ui/QtTestEnvironment.h"

namespace {

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(
    new uitest::QtTestEnvironment("orvalo_playback_ui_tests", {.instantAnimations = true, .english = true}));

}  // namespace
