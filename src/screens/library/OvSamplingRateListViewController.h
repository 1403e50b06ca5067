// The sampling rate list: the sampling-rate groups (with the bit depth for hi-res groups), each
// opening its albums with their songs; the screen itself is OvCategoryListViewController.
#pragma once

#include "screens/library/OvCategoryListViewController.h"

namespace screens {

class OvSamplingRateListViewController final : public OvCategoryListViewController {
 public:
  explicit OvSamplingRateListViewController(QWidget* parent = nullptr)
      : OvCategoryListViewController(CategoryKind::SamplingRate, parent) {}
};

}  // namespace screens
