// A purchase of the e-orvalo store: every field and rule of a purchase record, not derived from
// PurchaseItem, plus the store's order and goods numbers and its goods type.
#pragma once

#include <memory>
#include <string>

#include "stores/records/PurchaseRecord.h"

class EOrvaloPurchaseItem : public PurchaseRecord {
 public:
  using PurchaseRecord::PurchaseRecord;

  static std::shared_ptr<EOrvaloPurchaseItem> initWithTitle(std::string title, std::string artistName,
                                                            int64_t mediaType, int64_t bitPerSample,
                                                            int64_t samplingRate, std::string imageUrl,
                                                            std::optional<platform::Url> downloadURL) {
    return std::make_shared<EOrvaloPurchaseItem>(std::move(title), std::move(artistName), mediaType, bitPerSample,
                                                 samplingRate, std::move(imageUrl), std::move(downloadURL));
  }

  const std::string& orderID() const { return orderID_; }
  void setOrderID(std::string v) { orderID_ = std::move(v); }
  const std::string& goodsNo() const { return goodsNo_; }
  void setGoodsNo(std::string v) { goodsNo_ = std::move(v); }
  // "Album" or "Track".
  const std::string& goodsTypeInfo() const { return goodsTypeInfo_; }
  void setGoodsTypeInfo(std::string v) { goodsTypeInfo_ = std::move(v); }

 private:
  std::string orderID_;
  std::string goodsNo_;
  std::string goodsTypeInfo_;
};
