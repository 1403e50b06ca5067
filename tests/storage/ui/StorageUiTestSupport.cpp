// The storage suite's screens run in one offscreen Qt application with instant animations and
// the English strings.
#include "ui/QtTestEnvironment.h"

namespace {

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(
    new uitest::QtTestEnvironment("orvalo_storage_tests", {.instantAnimations = true, .english = true}));

}  // namespace
