// The composer list: the composers with their album and song counts, each opening their albums with
// their songs; the screen itself is OvCategoryListViewController.
#pragma once

#include "screens/library/OvCategoryListViewController.h"

namespace screens {

class OvComposerListController final : public OvCategoryListViewController {
 public:
  explicit OvComposerListController(QWidget* parent = nullptr)
      : OvCategoryListViewController(CategoryKind::Composer, parent) {}
};

}  // namespace screens
