// A purchase of the mora and OTOTOY stores (an album or a single track) with its tracks;
// OtotoyPurchaseItem adds the store's album code.
#pragma once

#include <memory>

#include "stores/records/PurchaseRecord.h"

// Adds no state or rules to PurchaseRecord. It is a type of its own so that mora and OTOTOY
// purchases are told apart from the e-orvalo record, which derives from PurchaseRecord directly.
class PurchaseItem : public PurchaseRecord {
 public:
  using PurchaseRecord::PurchaseRecord;

  // Strings and URL are taken by value and moved on. The new record still has purchase ID 0 and an
  // empty track table, which the caller fills in.
  static std::shared_ptr<PurchaseItem> initWithTitle(std::string title, std::string artistName, int64_t mediaType,
                                                     int64_t bitPerSample, int64_t samplingRate, std::string imageUrl,
                                                     std::optional<platform::Url> downloadURL) {
    return std::make_shared<PurchaseItem>(std::move(title), std::move(artistName), mediaType, bitPerSample,
                                          samplingRate, std::move(imageUrl), std::move(downloadURL));
  }
};

class OtotoyPurchaseItem : public PurchaseItem {
 public:
  using PurchaseItem::PurchaseItem;

  // Hides the function of the same name in PurchaseItem, so that OtotoyPurchaseItem::initWithTitle
  // returns a record that has setAlbumCode.
  static std::shared_ptr<OtotoyPurchaseItem> initWithTitle(std::string title, std::string artistName,
                                                           int64_t mediaType, int64_t bitPerSample,
                                                           int64_t samplingRate, std::string imageUrl,
                                                           std::optional<platform::Url> downloadURL) {
    return std::make_shared<OtotoyPurchaseItem>(std::move(title), std::move(artistName), mediaType, bitPerSample,
                                                samplingRate, std::move(imageUrl), std::move(downloadURL));
  }

  int64_t albumCode() const { return albumCode_; }
  void setAlbumCode(int64_t v) { albumCode_ = v; }

 private:
  // The inherited constructors take no album code, so it stays 0 until setAlbumCode is called.
  int64_t albumCode_ = 0;
};
