// What a view whose rows carry titles cut with an ellipsis when narrow tells the column it stands
// in: the width at which every title shows whole. A split of two columns reads it to give a list
// the room its titles need, or to fold to one column where both cannot have it.
#pragma once

namespace ui {

class WholeTextWidth {
 public:
  virtual ~WholeTextWidth() = default;
  // The view's own width at which none of its titles is cut; 0 when its texts never are.
  virtual int widthForWholeText() const = 0;
};

}  // namespace ui
