// The format list: the audio formats, split by the hi-res flag, each opening its albums with their
// songs; the screen itself is OvCategoryListViewController.
#pragma once

#include "screens/library/OvCategoryListViewController.h"

namespace screens {

class OvFormatListViewController final : public OvCategoryListViewController {
 public:
  explicit OvFormatListViewController(QWidget* parent = nullptr)
      : OvCategoryListViewController(CategoryKind::Format, parent) {}
};

}  // namespace screens
