// The link transport: link frames (big-endian), the queue of commands not yet packed, the
// compressed blocks, and the writer and reader of a direct link's socket.
#include <zlib.h>

#include <cstring>

#include "config/message_ids.h"
#include "core/text.h"
#include "links/links.h"
#include "links/protocol.h"
#include "net/connections.h"
#include "net/dispatch.h"
#include "net/packet.h"
#include "server/server.h"

namespace velkor {

namespace {

// More frames than this in a pass wait for the next one; the frames of a compressed block
// count one by one, the block itself not.
constexpr int kCommandsPerPass = 32;
// Further reads in one pass while a frame is still incomplete.
constexpr int kMostExtraReads = 9;
// A queue holding this many bytes of commands is packed before it takes more.
constexpr size_t kPackAbove = 4092;

// High byte first: 0x1F 0x50 reads as 8016. The unsigned casts keep bytes from 0x80 up from being
// sign-extended into the result.
uint32_t Read16(const char* p) {
  return (static_cast<uint32_t>(static_cast<unsigned char>(p[0])) << 8) | static_cast<unsigned char>(p[1]);
}

// The link is down when this returns, so callers must not go on using their `link` pointer.
void SocketFailure(Server& s, TServer& server, int error, const char* operation) {
  LinkNotice(s, s.messages.Msg5(msg::DELINK2, server.Host, static_cast<int64_t>(error), sock::ErrorText(error),
                                operation));
  DisconnectServer(s, server, operation, false);
}

// An empty part adds no blank, so a relayed command without payload ends right after its code.
void AppendPart(std::string& out, const std::string& part) {
  if (part.empty()) return;
  if (!out.empty()) out += ' ';
  out += part;
}

// The password argument of a client command carrying one (as the command trace masks it),
// counted from 0 within the client's own payload; -1 for other codes.
int ClientPasswordIndex(uint32_t code) {
  switch (code) {
    case 2: case 6: case 11: case 753: case 10200: return 1;
    case 701: return 0;
    default: return -1;
  }
}

// An index past the last argument leaves the payload as it was. The result is put together again
// from the split arguments, so its spacing may differ from the original: it is text for the log,
// not for sending.
std::string MaskArgument(std::string_view payload, size_t index) {
  std::vector<std::string> args = SplitArgs(payload);
  if (index >= args.size()) return std::string(payload);
  args[index] = "*****";
  return JoinArgs(args);
}

// The rest after `n` arguments, masked as its own code requires.
std::string MaskInner(std::string_view payload, size_t n, uint32_t innerCode) {
  std::vector<std::string> args = SplitArgs(payload);
  if (args.size() < n) return std::string(payload);
  std::string head;
  for (size_t i = 0; i < n; ++i) AppendPart(head, QuoteArg(args[i]));
  std::string rest = SkipArgs(payload, static_cast<int>(n));
  std::string masked = MaskLinkPayload(innerCode, rest);
  return masked.empty() ? head : head + " " + masked;
}

}  // namespace

// Wrapped commands are unwrapped by recursion: MaskInner strips the leading arguments and calls
// back with the inner code, so a broadcast inside a relay is masked too. Each level shortens the
// payload, which ends the recursion. A new command that carries a password has to be added here,
// or the log will show it.
std::string MaskLinkPayload(uint32_t code, std::string_view payload) {
  switch (code) {
    case 8012: case 8013: case 8020: case 8026:
      return MaskArgument(payload, 1);
    case 8003: {  // code, origin handle, the inner payload
      std::optional<int64_t> inner = ParseInt(FirstArg(payload));
      return inner ? MaskInner(payload, 2, static_cast<uint32_t>(*inner)) : std::string(payload);
    }
    case 8007: {  // target, source, code, the inner payload
      std::vector<std::string> args = SplitArgs(payload);
      std::optional<int64_t> inner = args.size() > 2 ? ParseInt(args[2]) : std::nullopt;
      return inner ? MaskInner(payload, 3, static_cast<uint32_t>(*inner)) : std::string(payload);
    }
    default: {
      // A remote user's client command: the nickname, then the client's payload.
      int index = ClientPasswordIndex(code);
      if (index < 0) return std::string(payload);
      // One more because of the nickname in front. For code 2 with "nick1 nick1 word" the index is
      // 1 within the client's payload, so argument 2, "word", is replaced.
      return MaskArgument(payload, static_cast<size_t>(index) + 1);
    }
  }
}

// The most bytes of commands one block may take so that even data zlib cannot shrink still fits a
// frame with its header. It counts down from the full payload size and is worked out once. With a
// larger value an 8016 frame could exceed kMaxLinkFrame, and a receiver running this code drops
// the link for that.
size_t MaxBlockInput() {
  static const size_t most = [] {
    size_t n = kMaxLinkFrame - kHeaderSize;
    while (n > 0 && compressBound(static_cast<uLong>(n)) > kMaxLinkFrame - kHeaderSize) --n;
    return n;
  }();
  return most;
}

std::string FrameLinkCommand(uint32_t code, std::string_view payload) { return FramePacket(code, payload, true); }

// Anything but 1 and 2 gives the strongest level, including the default setting 3. Setting 0 does
// not get this far, since PackServerQueue then sends plain frames.
int ZlibLevel(uint8_t compression) {
  switch (compression) {
    case 1: return 1;
    case 2: return Z_DEFAULT_COMPRESSION;
    default: return 9;
  }
}

// The buffer starts at zlib's worst case, so compress2 cannot run out of room, and is cut to the
// real size afterwards. On failure `out` holds no usable data.
bool CompressBlock(std::string_view data, int level, std::string& out) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  out.resize(size);
  int rc = compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                     static_cast<uLong>(data.size()), level);
  if (rc != Z_OK) return false;
  out.resize(size);
  return true;
}

// Succeeds only when the zlib stream reaches its end. Empty or cut-off input stops with a buffer
// error and returns false, possibly with part of the data already in `out`.
bool InflateBlock(std::string_view data, size_t limit, std::string& out, std::string& error) {
  out.clear();
  z_stream z{};
  if (inflateInit(&z) != Z_OK) {
    error = "inflateInit failed";
    return false;
  }
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  char chunk[4096];
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(chunk);
    z.avail_out = sizeof chunk;
    rc = inflate(&z, Z_NO_FLUSH);
    size_t got = sizeof chunk - z.avail_out;
    // Tested before each chunk is appended, so a small block that inflates enormously costs at
    // most one 4096-byte chunk beyond the limit.
    if (out.size() + got > limit) {
      inflateEnd(&z);
      error = "the block inflates to more than " + std::to_string(limit) + " bytes";
      return false;
    }
    out.append(chunk, got);
  }
  inflateEnd(&z);
  if (rc != Z_STREAM_END) {
    // Reading z.msg after inflateEnd works because zlib's messages are constant strings.
    error = z.msg ? z.msg : "damaged data (" + std::to_string(rc) + ")";
    return false;
  }
  return true;
}

// Queues a command and does not write to the socket: the frame waits in OutQueue until
// PackServerQueue turns it into a block and SendServerData writes that. For a disconnected server
// the command is dropped without a word.
void SendToServer(Server& s, TServer& server, int code, const std::string& payload, bool log) {
  if (server.State == LinkState::kDisconnected) return;
  if (server.Parent) {
    RelayToServer(s, *server.Parent, code, payload, s.settings.server_handle, server.Handle);
    return;
  }
  if (log && s.settings.log.server_commands) {
    std::string line = code == 8016 ? "Sending compressed server data (" + server.Host + ")"
                                    : "Sending server command [" + std::to_string(code) + "] \"" +
                                          MaskLinkPayload(static_cast<uint32_t>(code), payload) + "\" (" + server.Host +
                                          ")";
    s.logs.LogLine(static_cast<uint32_t>(s.settings.colors.clText), line, true);
  }
  std::string frame = FrameLinkCommand(static_cast<uint32_t>(code), payload);
  // A frame the receiver cannot hold, or one that cannot go into a compressed block, would
  // never leave the queue: it is refused here.
  const bool packed = server.LoggedIn && server.Compression != 0;
  if (frame.size() > kMaxLinkFrame || (packed && frame.size() > MaxBlockInput())) {
    s.logs.LogError("SendToServer: link command [" + std::to_string(code) + "] of " + std::to_string(payload.size()) +
                    " bytes does not fit a link frame; not sent (" + server.Host + ")");
    return;
  }
  // Older frames are packed before the new one joins, which keeps the order. With 4000 bytes
  // queued, a frame of 200 would make 4200, so the 4000 are packed first and the queue then holds
  // just the 200.
  if (server.OutQueueBytes + frame.size() > kPackAbove) PackServerQueue(s, server);
  server.OutQueueBytes += frame.size();
  server.OutQueue.push_back({static_cast<int32_t>(s.NowTick), std::move(frame)});
}

// Wraps a command as 8007 with target, source and code in front: 10120 from handle 10 to handle 30
// becomes "30 10 10120 ...". The call climbs the parents until it reaches the direct link. A
// command that is already 8007 passes unchanged, so several hops still wrap it once, and `source`
// and `target` are then not used.
void RelayToServer(Server& s, TServer& server, int code, const std::string& payload, int32_t source,
                   int32_t target) {
  if (server.State == LinkState::kDisconnected) return;
  std::string relayed = payload;
  if (code != 8007) {
    relayed = std::to_string(target) + " " + std::to_string(source) + " " + std::to_string(code);
    AppendPart(relayed, payload);
  }
  if (server.Parent) {
    RelayToServer(s, *server.Parent, 8007, relayed, source, target);
  } else {
    SendToServer(s, server, 8007, relayed, false);
  }
}

// Moves the whole queue into the link's blocks, in order. Before login, or with compression off,
// each frame becomes a block of its own; otherwise as many frames as fit are compressed together
// into one 8016 frame. Without a socket side the queue is left as it is.
void PackServerQueue(Server& s, TServer& server) {
  TLinkConnection* link = server.Link;
  if (!link || server.OutQueue.empty()) return;
  // Frames have to leave the queue through here, so that OutQueueBytes stays equal to what the
  // queue holds; SendToServer relies on it.
  auto takeFront = [&server] {
    TNapCmd frame = std::move(server.OutQueue.front());
    server.OutQueue.pop_front();
    server.OutQueueBytes -= frame.cmd.size();
    return frame;
  };
  if (!server.LoggedIn || server.Compression == 0) {
    while (!server.OutQueue.empty()) link->QueueBlock(s, takeFront().cmd);
    return;
  }
  const size_t most = MaxBlockInput();
  while (!server.OutQueue.empty()) {
    std::string commands;
    while (!server.OutQueue.empty() && commands.size() + server.OutQueue.front().cmd.size() <= most)
      commands += takeFront().cmd;
    if (commands.empty()) {
      // Queued before compression applied and too long for a block: it can never be
      // packed, and keeping it would hold up everything behind it.
      TNapCmd frame = takeFront();
      s.logs.LogError("PackServerQueue: a link frame of " + std::to_string(frame.cmd.size()) +
                      " bytes does not fit a compressed block; dropped (" + server.Host + ")");
      continue;
    }
    s.Yield();
    std::string compressed;
    bool ok = CompressBlock(commands, ZlibLevel(server.Compression), compressed);
    s.Yield();
    if (!ok) {
      // The peer reads plain frames as well: they go as they are.
      s.logs.LogError("PackServerQueue: compression failed; the commands go uncompressed (" + server.Host + ")");
      // Finds the frame borders again in the joined text. The length field does not count the
      // header, so a frame with length 10 takes kHeaderSize + 10 bytes.
      size_t at = 0;
      while (at + kHeaderSize <= commands.size()) {
        size_t len = kHeaderSize + Read16(commands.data() + at);
        link->QueueBlock(s, commands.substr(at, len));
        at += len;
      }
      continue;
    }
    link->QueueBlock(s, FrameLinkCommand(8016, compressed));
  }
}

// Writes what the socket takes now. May disconnect the server on a socket error, so callers have
// to check its state again before they go on.
void SendServerData(Server& s, TServer& server) {
  TLinkConnection* link = server.Link;
  if (server.State != LinkState::kConnected || !server.Direct() || !link) return;
  if (link->SendQueue.Empty()) PackServerQueue(s, server);
  // Cleared before the write and set again only when that write blocks. A flag set earlier is
  // therefore lost in this call, which is why SendServerState has to set it once more at its end.
  server.Congested = false;
  if (link->SendQueue.Empty() || link->Socket < 0 || !MayWrite(s, true)) return;
  s.Yield();
  int error = 0;
  WriteResult r = WriteQueue(s, *link, link->SendQueue, error);
  // Has to follow the write, because QueueLag takes the front of BlockTicks for the oldest block
  // still waiting.
  link->TrimBlockTicks();
  if (r == WriteResult::kBlocked) server.Congested = true;
  if (r == WriteResult::kError) SocketFailure(s, server, error, "Flush");
}

// Reads into the buffer, then cuts off and dispatches each complete frame; a partial one stays at
// the front for the next read. It reads again only while a frame is incomplete and the last read
// brought data, ten reads at most.
void ReceiveServerData(Server& s, TServer& server) {
  TLinkConnection* link = server.Link;
  if (!s.Running() || server.State != LinkState::kConnected || !server.Direct() || !link || link->Socket < 0) return;
  if (!MayRead(s, true)) return;
  if (link->RecvBuffer.size() < TLinkConnection::kBufferSize) link->RecvBuffer.resize(TLinkConnection::kBufferSize);
  for (int reads = 0;; ++reads) {
    bool received = false;
    // With a full buffer the read is skipped and the frames already there are handled, which makes
    // room.
    if (static_cast<size_t>(link->RecvLength) < link->RecvBuffer.size()) {
      int error = 0;
      size_t count = 0;
      sock::IoStatus st = ReceiveIntoBuffer(s, *link, count, error);
      if (st == sock::IoStatus::kError) {
        SocketFailure(s, server, error, "Receive");
        return;
      }
      if (st == sock::IoStatus::kOk) {
        received = true;
        s.Yield();
      }
    }
    bool incomplete = false;
    // Length and code take four bytes; with fewer there is nothing to decode yet.
    while (link->RecvLength > 3) {
      uint32_t length = Read16(link->RecvBuffer.data());
      // Such a frame could never become complete in the buffer, and waiting for the rest would
      // stall the link for good.
      if (length + kHeaderSize > kMaxLinkFrame) {
        s.logs.LogError("ReceiveServerData: a link frame of " + std::to_string(length) +
                        " bytes exceeds the receive buffer; link dropped (" + server.Host + ")");
        DisconnectServer(s, server, "ReceiveServerData", false);
        return;
      }
      if (length + kHeaderSize > static_cast<uint32_t>(link->RecvLength)) {
        incomplete = true;
        break;
      }
      // The command is copied out and its frame removed before Dispatch, so the returns after it
      // leave the buffer beginning with the next frame.
      s.current.cmd.id = static_cast<int32_t>(Read16(link->RecvBuffer.data() + 2));
      s.current.cmd.cmd.assign(link->RecvBuffer.data() + kHeaderSize, length);
      size_t used = kHeaderSize + length;
      size_t rest = static_cast<size_t>(link->RecvLength) - used;
      if (rest) std::memmove(link->RecvBuffer.data(), link->RecvBuffer.data() + used, rest);
      link->RecvLength = static_cast<int32_t>(rest);
      link->Dispatch(s);
      // The command may have ended the link or replaced it. The server record is asked, because
      // `link` itself may no longer be valid.
      if (server.State != LinkState::kConnected || server.Link != link) return;
      if (link->CommandsThisPass > kCommandsPerPass) return;
    }
    if (!incomplete || !received || reads >= kMostExtraReads || link->Socket < 0) return;
  }
}

// One pass over a direct link. The second pack and send carry the answers to the commands just
// received, which would otherwise wait for the next pass. The command count starts again at 0
// here; without that a link past its limit would handle just one frame per pass.
void ServiceLink(Server& s, TServer& server) {
  if (server.State != LinkState::kConnected || !server.Direct() || !server.Link) return;
  server.Link->CommandsThisPass = 0;
  PackServerQueue(s, server);
  SendServerData(s, server);
  ReceiveServerData(s, server);
  PackServerQueue(s, server);
  SendServerData(s, server);
  // Blocks left over: the poller wakes the loop when the socket takes more.
  if (server.Link) AfterVisit(s, *server.Link);
}

// Reports of the connect threads are handled before the links are visited. The loop goes by index
// because a dispatched command may append to ServerList (Handler_ServerJoined does), which would
// invalidate an iterator; the records stay where they are.
void CheckServers(Server& s) {
  LinksState& links = *s.links;
  LinkJobReport report;
  while (links.reports->Take(report)) HandleJobReport(s, report);
  for (size_t i = 0; i < links.ServerList.size(); ++i) {
    TServer& server = *links.ServerList[i];
    if (server.State != LinkState::kConnected) continue;
    s.Yield();
    ServiceLink(s, server);
    // A peer has a minute from Mark to log in. The state is tested again because ServiceLink may
    // have disconnected the server already.
    if (server.State == LinkState::kConnected && !server.LoggedIn && TickDiff(s.NowTick, server.Mark) > 60000) {
      DisconnectServer(s, server, "CheckServers", false);
      LinkNotice(s, s.messages.Msg1(msg::LINKERRLOGIN, server.Host));
    }
  }
}

}  // namespace velkor
