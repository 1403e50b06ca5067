// The mora and OTOTOY answer readers over arbitrary bytes: the first byte picks the answer kind,
// the rest is the answer's body, read as the clients read it. Whatever arrives, the readers neither
// crash nor make a track file name that leaves its folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "stores/mora/MoraManager.h"
#include "stores/net/StoreJson.h"
#include "stores/ototoy/OtotoyManager.h"

namespace {

const std::filesystem::path kFolder = "/nonexistent-store-fuzz-folder";

void checkNames(const PurchaseRecord& record) {
  for (const auto& [number, track] : record.trackDownloadProgressInfo())
    if (track && (track->fileName().find('/') != std::string::npos || track->fileName().rfind('.', 0) == 0 ||
                  track->fileName().find('\0') != std::string::npos || track->fileName().size() > 255))
      std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  // Read as the clients read their answers: nothing nested past the bound gets in.
  const nlohmann::json json = StoreJson::parse(body);
  if (json.is_discarded()) return 0;
  switch (data[0] % 4) {
    case 0: {  // mora history page, then the re-download and address answers of what it listed
      MoraManager mora;
      mora.setDownloadFolder(kFolder);
      if (json.is_object() && json.contains("kindList") && json["kindList"].is_array())
        for (const auto& kind : json["kindList"])
          if (kind.is_object() && kind.contains("list")) mora.addPurchaseList(kind["list"]);
      mora.addPurchaseList(json);
      for (const int64_t id : mora.purchaseIDList()) mora.readRedownloadAnswer(json, id);
      mora.readDownloadUrlAnswer(json);
      for (const auto& [id, record] : mora.purchasedData()) checkNames(*record);
      break;
    }
    case 1: {  // mora re-download answer for a listed purchase
      MoraManager mora;
      mora.setDownloadFolder(kFolder);
      mora.addPurchaseList(nlohmann::json::parse(R"([{"purchaseId": 1, "trackCount": 3, "mediaType": 8}])"));
      mora.readRedownloadAnswer(json, 1);
      mora.readDownloadUrlAnswer(json);
      for (const auto& [id, record] : mora.purchasedData()) checkNames(*record);
      break;
    }
    default: {  // OTOTOY artists and tracks (a year, or the last half year), then every album
      OtotoyManager ototoy;
      ototoy.setDownloadFolder(kFolder);
      ototoy.setNow([] { return std::time_t(1700000000); });
      ototoy.readArtists(body);
      ototoy.readTracks(body, data[0] % 4 == 2 ? 2023 : 0);
      for (const int64_t id : ototoy.purchaseIDList()) ototoy.ototoyShowAlbumContents(id);
      for (const auto& [id, record] : ototoy.purchasedData()) checkNames(*record);
      break;
    }
  }
  return 0;
}
