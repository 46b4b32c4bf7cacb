// The share step that every share command ends in, and the per-file checks of commands 100
// and 870.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "share/extensions.h"

namespace velkor {

class Server;
class TLocalUser;

// One classified file.
struct ShareFileArgs {
  std::string_view keyword_source;  // the text the keywords come from
  std::string_view directory;
  std::string_view name;
  uint64_t size = 0;
  uint16_t bitrate = 24;
  uint16_t duration = 0;
  uint16_t frequency = 16000;
  int type = kTypeOther;
};

enum class ShareAnswer {
  kDone,       // shared, or refused without a notice (or with NOSHARE_BITRATE)
  kDuplicate,  // the same directory and name is shared already (CheckDup on)
  kLimit,      // the user's 16-bit counts or directory table are full
};

// Enters the file in the connection's list and the index, counters and totals included.
ShareAnswer ShareFile(Server& s, TLocalUser& c, const ShareFileArgs& file);

// The checks of one file of 100 or 870 (`args` points at its six arguments: name, md5,
// size, bitrate, frequency, duration), then ShareFile; refusals are reported to the sender.
void ShareOne(Server& s, std::string_view prefix, const std::string_view* args);

// Command 10300: one file of a type other than MP3, classified by its content-type word.
void ShareGeneric(Server& s);

// Commands 102 (one file by path) and 110 (`all`: every file) of the current sender.
void Unshare(Server& s, bool all);

}  // namespace velkor
