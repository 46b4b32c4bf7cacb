// One in-process server for the fuzz targets that run protocol commands: logged-in client
// connections whose commands are dispatched as the reader dispatches them, without stepping
// the loop or the clock. One per process; a target keeps it in a function-local static.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "net/connection.h"
#include "net/dispatch.h"
#include "net/packet.h"
#include "server/server.h"
#include "support/session.h"
#include "support/test_client.h"
#include "support/test_server.h"
#include "users/local_user.h"

namespace velkor::fuzz {

class FuzzServer {
 public:
  // `config` adds to the test server's [Server] section. Searches are not limited per
  // minute (the clock never moves) and one address may log in many times.
  explicit FuzzServer(const std::string& config = {})
      : ts_("MaxSearchesPM=2000000000\nMaxClones=0\nReconnectDelay=0\n" + config) {}

  Server& server() { return ts_.server(); }

  // The logged-in connection of user `index` ("fuzzer0", "fuzzer1" ...), connected again
  // when a command ended it.
  TLocalUser& User(size_t index) {
    if (index >= users_.size()) users_.resize(index + 1);
    Slot& slot = users_[index];
    if (!slot.connection || !slot.connection->IsLoggedIn() || slot.connection->Socket < 0) {
      slot.client = std::make_unique<test::TestClient>();
      ts_.Pump();  // dropped connections go back to the pool
      slot.connection = test::ConnectAs(ts_, *slot.client, "fuzzer" + std::to_string(index));
      if (!slot.connection) std::abort();
    }
    return *slot.connection;
  }

  // Runs one command of `c` as the reader does and returns the codes of what it queued for
  // `c`, which is then thrown away (no client reads it).
  std::vector<uint32_t> Run(TLocalUser& c, uint32_t code, std::string_view payload) {
    Server& s = ts_.server();
    s.current.cmd.id = static_cast<int32_t>(code);
    s.current.cmd.cmd.assign(payload);
    ProcessCommand(s, &c, kQueryClient);
    std::vector<uint32_t> codes;
    for (const auto* q : {&c.SendQueue, &c.BulkQueue})
      for (int i = 0; i < q->Count(); ++i) {
        const std::string& p = q->At(static_cast<size_t>(i));
        if (p.size() >= kHeaderSize) codes.push_back(DecodeHeader(p, c.Has(Connection::kBigEndian)).code);
      }
    for (Slot& slot : users_) {
      if (!slot.connection) continue;
      slot.connection->SendQueue.Clear();
      slot.connection->BulkQueue.Clear();
      if (slot.client) slot.client->ReadRaw(nullptr, 0);
    }
    return codes;
  }

 private:
  struct Slot {
    std::unique_ptr<test::TestClient> client;
    TLocalUser* connection = nullptr;
  };
  test::TestServer ts_;
  std::vector<Slot> users_;
};

}  // namespace velkor::fuzz
