// The e-orvalo SOAP answer reader over arbitrary bytes: the first byte picks the action whose
// answer is read, the rest is the body. Whatever arrives, the reader neither crashes nor keeps
// texts it was not asked for, and its lists stay in step with what it logged. The listing's
// readers of the answer's texts (order dates, file type names, extensions, record numbers) take
// whatever the answer held.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "stores/eorvalo/EOrvaloManager.h"
#include "stores/eorvalo/EOrvaloSoap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const auto action = static_cast<EOrvaloAction>(data[0] % 7);
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto answer = EOrvaloSoap::readAnswer(action, body);
  if (!answer) return 0;
  const size_t listed = answer->orderIDs.size() + answer->purchaseDates.size() + answer->goodsNos.size() +
                        answer->goodsTypes.size() + answer->itemNos.size() + answer->itemTypes.size();
  if (listed != answer->entries.size()) std::abort();
  if (!answer->hasResCode && !answer->resCode.empty()) std::abort();
  if (action != EOrvaloAction::GetItemInfo && (!answer->itemID.empty() || !answer->itemExt.empty())) std::abort();
  if (action != EOrvaloAction::RegDevice && !answer->token.empty()) std::abort();
  for (const std::string& date : answer->purchaseDates)
    (void)EOrvaloManager::parseOrderDate(EOrvaloManager::convertOrderDate(date));
  const auto [sampling, bits] = EOrvaloManager::samplingAndBitCount(answer->fileTypeName);
  (void)sampling;
  (void)bits;
  (void)EOrvaloManager::formatCodeFromExtension(answer->itemExt);
  std::vector<std::string> items = answer->itemNos, types = answer->itemTypes;
  EOrvaloManager::removeSecondary(items, types);
  if (items.size() != types.size()) std::abort();
  for (const std::string& order : answer->orderIDs)
    for (const std::string& item : answer->itemNos) (void)EOrvaloManager::joinedPurchaseID(item, order, true);
  return 0;
}
