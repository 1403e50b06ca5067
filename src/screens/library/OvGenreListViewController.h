// The genre list: the genres, each opening the album artists of the genre; the screen itself is
// OvCategoryListViewController.
#pragma once

#include "screens/library/OvCategoryListViewController.h"

namespace screens {

class OvGenreListViewController final : public OvCategoryListViewController {
 public:
  explicit OvGenreListViewController(QWidget* parent = nullptr)
      : OvCategoryListViewController(CategoryKind::Genre, parent) {}
};

}  // namespace screens
