// The compilation list: the compilation albums, each opening the album; the screen itself is
// OvCategoryListViewController.
#pragma once

#include "screens/library/OvCategoryListViewController.h"

namespace screens {

class OvCompilationListViewController final : public OvCategoryListViewController {
 public:
  explicit OvCompilationListViewController(QWidget* parent = nullptr)
      : OvCategoryListViewController(CategoryKind::Compilation, parent) {}
};

}  // namespace screens
