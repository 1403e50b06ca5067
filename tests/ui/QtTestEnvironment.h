// The offscreen Qt application a screen test suite runs in, set up once per suite as a
// GoogleTest environment: instant animations and the English string table where the suite
// asks for them, everything queued run before the application goes.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <memory>
#include <string>

#include "platform/LocalizedString.h"
#include "ui/kit/Anim.h"
#include "ui/kit/Settle.h"

namespace uitest {

class QtTestEnvironment final : public ::testing::Environment {
 public:
  struct Options {
    bool instantAnimations = false;
    bool english = false;
  };
  QtTestEnvironment(std::string name, Options options) : name_(std::move(name)), options_(options) {}

  void SetUp() override {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    argv_[0] = name_.data();
    app_ = std::make_unique<QApplication>(argc_, argv_);
    if (options_.instantAnimations) ui::Anim::setInstant(true);
    if (options_.english) platform::setPreferredLanguage("en");
  }
  void TearDown() override {
    ui::settle({.finishAnimations = options_.instantAnimations});
    app_.reset();
  }

 private:
  std::string name_;
  Options options_;
  int argc_ = 1;
  char* argv_[2] = {nullptr, nullptr};
  std::unique_ptr<QApplication> app_;
};

}  // namespace uitest
