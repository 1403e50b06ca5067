// The offscreen Qt application the screens' tests run in, with instant animations and the
// English string table.
#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

#include "platform/LocalizedString.h"
#include "ui/kit/Anim.h"

namespace {

class QtEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "orvalo_screens_tests";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
    ui::Anim::setInstant(true);
    platform::setPreferredLanguage("en");
  }
  void TearDown() override { app_.reset(); }

 private:
  std::unique_ptr<QApplication> app_;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace
