// The command table: one row per protocol code, kept beside its handler in the subsystem
// that owns the command and gathered into the server's table at start. The row carries the
// silent guards the dispatcher checks before the handler runs (who may send the command,
// whether the sender must be a logged-in user); every check that answers the sender stays
// in the handler, in its specified order. A code without a row is ignored.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace velkor {

class Server;

using Handler = void (*)(Server&);

// Sources a row accepts, one bit per kind of `query`.
enum CommandSource : uint8_t {
  kFromClient = 1 << 0,       // a local client or the console user (query 0)
  kFromService = 1 << 1,      // OperServ, NickServ or ChanServ (queries 1 to 3)
  kFromChannel = 1 << 2,      // a ">" line typed into a channel (query 4)
  kFromServer = 1 << 3,       // a linked server itself (query 5)
  kFromServerUser = 1 << 4,   // a linked server on behalf of one of its users (query 6)
  kFromAnywhere = 0x1F,
};

// The source bit of a `query` value (0 for a value outside 0..6).
uint8_t SourceOf(uint8_t query);

struct CommandRow {
  uint16_t code;
  Handler handler;
  uint8_t sources = kFromAnywhere;
  bool needs_user = false;  // dropped unless current.user is set
};

class CommandTable {
 public:
  CommandTable();

  // Adds rows; a code that has a row already keeps the first one (a programming error the
  // tests of the table catch).
  void Add(std::span<const CommandRow> rows);
  // The row of a code, or null.
  const CommandRow* Find(uint32_t code) const {
    if (code >= kCodes) return nullptr;
    uint16_t slot = (*index_)[code];
    return slot ? &rows_[slot - 1u] : nullptr;
  }
  // Every row, in the order added.
  std::span<const CommandRow> Rows() const { return rows_; }
  // Rows that were not added because their code had one already.
  size_t Duplicates() const { return duplicates_; }

 private:
  static constexpr uint32_t kCodes = 65536;
  std::unique_ptr<std::array<uint16_t, kCodes>> index_;  // code -> row number + 1
  std::vector<CommandRow> rows_;
  size_t duplicates_ = 0;
};

}  // namespace velkor
