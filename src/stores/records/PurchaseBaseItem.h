// What every store purchase shows on the screens, whichever store it comes from.
#pragma once

#include <string>

class PurchaseBaseItem {
 public:
  virtual ~PurchaseBaseItem() = default;
  virtual const std::string& title() const = 0;
  virtual void setTitle(std::string title) = 0;
  virtual const std::string& artistName() const = 0;
  virtual void setArtistName(std::string artistName) = 0;
  virtual const std::string& imageUrl() const = 0;
  virtual void setImageUrl(std::string imageUrl) = 0;
};
