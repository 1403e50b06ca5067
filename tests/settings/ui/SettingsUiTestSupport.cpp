// The offscreen Qt application the settings screens' tests run in, with instant animations and
// the English string table.
#include "ui/QtTestEnvironment.h"

namespace {

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(
    new uitest::QtTestEnvironment("orvalo_settings_tests", {.instantAnimations = true, .english = true}));

}  // namespace
