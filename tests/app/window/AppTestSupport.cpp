// The offscreen Qt application of the window suite.
#include "ui/QtTestEnvironment.h"

namespace {

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(
    new uitest::QtTestEnvironment("orvalo_app_tests", {.instantAnimations = true, .english = true}));

}  // namespace
