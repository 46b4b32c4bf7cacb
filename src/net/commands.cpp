/*
 * Translates query values into source bits and fills the command table, whose index leads from a
 * code to its row.
 */
#include "net/commands.h"

#include "net/dispatch.h"

namespace velkor {

uint8_t SourceOf(uint8_t query) {
  switch (query) {
    case kQueryClient: return kFromClient;
    case kQueryOperServ: case kQueryNickServ: case kQueryChanServ: return kFromService;
    case kQueryChannel: return kFromChannel;
    case kQueryServer: return kFromServer;
    case kQueryServerUser: return kFromServerUser;
    default: return 0;
  }
}

CommandTable::CommandTable() : index_(std::make_unique<std::array<uint16_t, kCodes>>()) { index_->fill(0); }

void CommandTable::Add(std::span<const CommandRow> rows) {
  for (const CommandRow& row : rows) {
    if ((*index_)[row.code] != 0) {
      duplicates_++;
      continue;
    }
    // The row is pushed before its size is stored, so the first row gets 1 and 0 keeps meaning "no
    // row".
    rows_.push_back(row);
    (*index_)[row.code] = static_cast<uint16_t>(rows_.size());
  }
}

}  // namespace velkor
