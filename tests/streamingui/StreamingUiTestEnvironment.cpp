/*
 * Registers the suite's Qt environment during static initialisation, before gtest runs.
 */
#include "ui/QtTestEnvironment.h"

namespace {

const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(
    new uitest::QtTestEnvironment("orvalo_streaming_ui_tests", {.instantAnimations = true, .english = true}));

}  // namespace
