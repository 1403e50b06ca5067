#include "stores/ui/import/StoreRelays.h"

#include <map>
#include <memory>

namespace storesui {
namespace {

// One relay per client for the program's life (clients of tests come and go at addresses that
// may be reused; a relay holds nothing of its client). Never destroyed: a shared client's workers
// may still report while the program's statics go at exit.
template <class Relay, class Client>
Relay& relayOf(Client& client) {
  static auto* mutex = new std::mutex;
  static auto* relays = new std::map<const void*, std::unique_ptr<Relay>>;
  std::lock_guard lock(*mutex);
  auto& relay = (*relays)[&client];
  if (!relay) relay = std::make_unique<Relay>();
  if (client.delegate() != relay.get()) client.setDelegate(relay.get());
  return *relay;
}

}  // namespace

MoraRelay& MoraRelay::of(MoraManager& client) { return relayOf<MoraRelay>(client); }
EOrvaloRelay& EOrvaloRelay::of(EOrvaloManager& client) { return relayOf<EOrvaloRelay>(client); }
OtotoyRelay& OtotoyRelay::of(OtotoyManager& client) { return relayOf<OtotoyRelay>(client); }

}  // namespace storesui
