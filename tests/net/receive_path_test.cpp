// The connection reader and writer on one end of a socket pair, called directly as a pass
// calls them: packets cut at every byte position, per-pass budgets, full buffers, a
// connection dropped by its own command, partial writes and the order of the queues.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include "config/message_ids.h"
#include "server/server.h"
#include "net/connections.h"
#include "net/packet.h"
#include "support/session.h"
#include "support/test_server.h"
#include "users/local_user.h"
#include "users/sessions.h"
#include "users/users.h"

namespace velkor {
namespace {

using test::TestServer;

// One dispatched packet as a handler saw it. The defaulted comparison lets a test compare a whole
// sequence at once, which checks content, count and order together.
struct Cut {
  int32_t code;
  std::string payload;
  bool operator==(const Cut&) const = default;
};

// Codes whose handlers are replaced by a plain recorder, so that dispatching them has no effect
// beyond a new entry in `cuts`.
constexpr int32_t kCodes[] = {2, 200, 870, 9000, 9001, 9002, 9003};

// Drives one connection by hand: Open makes it, Write plays the peer, ReceiveData or Passes lets
// the server read, and `cuts` or Drain shows the outcome. Everything runs on one thread, so
// nothing happens between these calls.
class ReceivePath : public ::testing::Test {
 protected:
  // `s` refers into `ts`, so `ts` must stay declared before it: members are built in declaration
  // order, whatever this list says.
  ReceivePath() : s(ts.server()) {
    auto record = [this](Server& srv) { cuts.push_back({srv.current.cmd.id, srv.current.cmd.cmd}); };
    for (int32_t code : kCodes) s.handler_overrides[static_cast<uint32_t>(code)] = record;
    // `record` is captured by value because the handler outlives this constructor. The packet is
    // recorded before the drop, so a test sees the command that ended its own connection.
    s.handler_overrides[9005] = [this, record](Server& srv) {
      record(srv);
      DisconnectUser(srv, *srv.current.connection, "", "", "test", drop_immediately);
    };
  }
  // Closes the test's ends only; the other end of each pair was handed to its connection.
  ~ReceivePath() override {
    for (int fd : peers_) ::close(fd);
  }

  // A connection whose socket is one end of a pair; the test holds the other end.
  TLocalUser& Open(int sendBuffer = 0) {
    // Both ends are non-blocking. With a single thread, a blocking read or write would wait for a
    // partner that can never run.
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
    // A small kernel buffer makes the server's writes come up short, which the partial write tests
    // depend on.
    if (sendBuffer) ::setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    TLocalUser& c = TakeConnection(s);
    c.Socket = fds[0];
    c.ConnectTick = s.NowTick;
    // The connection is listed and counted by hand, since no listener accepted it. CheckTimeouts
    // is later expected to take dropped connections off this list.
    s.users->LocalUsers.push_back(&c);
    s.net.open_sockets++;
    // `peer` is the newest connection's other end, so Write and Drain act on the last one opened.
    // Earlier ends stay in `peers_` until the fixture is destroyed.
    peer = fds[1];
    peers_.push_back(peer);
    return c;
  }

  // A full buffer is a test failure, because nobody reads while this loop runs. Other errors end
  // it quietly: the server may already have closed its end, and MSG_NOSIGNAL keeps that from
  // raising SIGPIPE.
  void Write(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::send(peer, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EAGAIN) {
        ADD_FAILURE() << "peer buffer full";
        return;
      }
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
  }

  // What the server wrote so far; `closed` tells whether it also closed its end.
  std::string Drain(bool* closed = nullptr) {
    std::string out;
    char buf[65536];
    for (;;) {
      ssize_t n = ::recv(peer, buf, sizeof buf, 0);
      if (n > 0) {
        out.append(buf, static_cast<size_t>(n));
        continue;
      }
      // recv gives 0 once the other end has closed and -1 when there is merely nothing to read, so
      // only 0 counts as closed.
      if (closed) *closed = (n == 0);
      return out;
    }
  }

  // Passes over the connection until nothing more is dispatched.
  void Passes(TLocalUser& c, int most = 20) {
    // A pass that dispatches nothing ends the loop even if it read part of a packet, so write the
    // rest before calling this. The limit stops a reader that never settles.
    for (int i = 0; i < most && c.Socket >= 0; ++i) {
      size_t before = cuts.size();
      ReceiveData(s, c);
      if (cuts.size() == before) break;
    }
  }

  TestServer ts;
  // What the handlers saw, and whether 9005 drops its connection at once.
  std::vector<Cut> cuts;
  bool drop_immediately = false;
  Server& s;
  int peer = -1;

 private:
  std::vector<int> peers_;
};

std::string Frame(const std::vector<Cut>& packets, bool big) {
  std::string out;
  for (const Cut& p : packets) out += FramePacket(static_cast<uint32_t>(p.code), p.payload, big);
  return out;
}

// The four little-endian packets take 7 + 4 + 1004 + 5 = 1020 bytes, giving 1019 split points that
// fall inside headers, inside payloads and between packets.
TEST_F(ReceivePath, PacketsSplitAtEveryBytePositionAreDispatchedOnceInOrder) {
  for (bool big : {false, true}) {
    std::vector<Cut> sent = {{9000, "abc"}, {9001, ""}, {9002, std::string(1000, 'p')}, {9003, "z"}};
    // The login packet goes first because its code is what reveals the byte order; 9000 is not a
    // login code.
    if (big) sent.insert(sent.begin(), Cut{2, "nick pass 6699"});
    std::string stream = Frame(sent, big);
    for (size_t at = 1; at < stream.size(); ++at) {
      cuts.clear();
      TLocalUser& c = Open();
      Write(std::string_view(stream).substr(0, at));
      // This read must come between the two writes, or both parts would arrive together and the
      // split would test nothing.
      ReceiveData(s, c);
      Write(std::string_view(stream).substr(at));
      Passes(c);
      ASSERT_EQ(cuts, sent) << "split at " << at << (big ? " (big-endian)" : "");
      EXPECT_EQ(c.RecvLength, 0);
      EXPECT_GE(c.Socket, 0);
      ReleaseConnection(s, c);
    }
  }
}

TEST_F(ReceivePath, LargestPacketArrivingInPiecesGrowsTheBufferWithoutLosingBytes) {
  // With its four-byte header this payload makes a packet of 8192 bytes, the largest the reader
  // accepts.
  std::string payload(8188, '\0');
  // Multiplying by 7 runs through 256 different byte values before repeating, so a lost, doubled
  // or shifted byte changes the comparison.
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7);
  std::string stream = FramePacket(9000, payload, false) + FramePacket(9001, "after", false);
  // The sizes run from single bytes to 8192, which delivers the first packet whole.
  for (size_t piece : {1u, 100u, 127u, 128u, 129u, 3000u, 8192u}) {
    cuts.clear();
    TLocalUser& c = Open();
    for (size_t at = 0; at < stream.size(); at += piece) {
      Write(std::string_view(stream).substr(at, piece));
      ReceiveData(s, c);
    }
    Passes(c);
    ASSERT_EQ(cuts, (std::vector<Cut>{{9000, payload}, {9001, "after"}})) << "pieces of " << piece;
    EXPECT_LE(c.RecvBuffer.size(), 8192u + 128u);
    ReleaseConnection(s, c);
  }
}

TEST_F(ReceivePath, BufferGrownByABigPacketIsGivenBackOnceDrained) {
  TLocalUser& c = Open();
  const std::string big(8000, 'b');
  Write(FramePacket(9000, big, false));
  Passes(c);
  ASSERT_EQ(cuts, (std::vector<Cut>{{9000, big}}));
  // Given back, or back at the first size when a later read found nothing.
  EXPECT_LE(c.RecvBuffer.size(), 256u);
  // Part of a packet held: the buffer stays with the bytes, and goes once they are used.
  const std::string stream = FramePacket(9001, big, false);
  // The packet is 8004 bytes, so 3004 are still to come and nothing can be dispatched yet.
  Write(std::string_view(stream).substr(0, 5000));
  ReceiveData(s, c);
  EXPECT_EQ(c.RecvLength, 5000);
  EXPECT_GE(c.RecvBuffer.size(), 5000u);
  Write(std::string_view(stream).substr(5000));
  Passes(c);
  ASSERT_EQ(cuts, (std::vector<Cut>{{9000, big}, {9001, big}}));
  EXPECT_LE(c.RecvBuffer.size(), 256u);
  // Small packets keep the first buffer.
  Write(FramePacket(9002, "small", false));
  Passes(c);
  EXPECT_EQ(cuts.back(), (Cut{9002, "small"}));
  EXPECT_EQ(c.RecvBuffer.size(), 256u);
  ReleaseConnection(s, c);
}

// Each row lists how many packets successive passes dispatch. The first three fit a budget of ten
// that is checked before each packet: at a weight of four, two packets spend 8, a third is still
// let in and brings it to 12, and the remaining two wait for the next pass.
TEST_F(ReceivePath, BudgetPerPass) {
  struct Case {
    const char* what;
    int32_t code;
    int packets;
    bool linkSetup;
    std::vector<size_t> perPass;
  } cases[] = {
      {"plain commands", 9000, 12, false, {10, 2}},
      {"870 weighs four", 870, 5, false, {3, 2}},
      {"searches weigh two without links", 200, 6, false, {5, 1}},
      {"link set-up", 9000, 3, true, {2, 1}},
      {"870 during link set-up", 870, 3, true, {1, 1, 1}},
  };
  for (const Case& k : cases) {
    cuts.clear();
    s.net.LinkSetupActive = k.linkSetup;
    TLocalUser& c = Open();
    std::string burst;
    for (int i = 0; i < k.packets; ++i) burst += FramePacket(static_cast<uint32_t>(k.code), std::to_string(i), false);
    Write(burst);
    std::vector<size_t> perPass;
    // The cap of ten passes ends the loop if the reader stops dispatching; `perPass` then fails to
    // match.
    for (int pass = 0; pass < 10 && cuts.size() < static_cast<size_t>(k.packets); ++pass) {
      size_t before = cuts.size();
      ReceiveData(s, c);
      perPass.push_back(cuts.size() - before);
    }
    EXPECT_EQ(perPass, k.perPass) << k.what;
    // The payloads are numbered, so this shows that packets left over by one pass keep their order
    // in the next.
    for (size_t i = 0; i < cuts.size(); ++i) EXPECT_EQ(cuts[i].payload, std::to_string(i)) << k.what;
    ReleaseConnection(s, c);
  }
  s.net.LinkSetupActive = false;
}

TEST_F(ReceivePath, EmptyPayloadAndExactLimitAreAcceptedOneMoreDropsTheConnection) {
  TLocalUser& c = Open();
  // The login gives the connection the nick that the log line is searched for below.
  test::ForceLogin(ts, c, "edge");
  Write(FramePacket(9000, "", false) + FramePacket(9001, std::string(8188, 'm'), false));
  Passes(c);
  ASSERT_EQ(cuts, (std::vector<Cut>{{9000, ""}, {9001, std::string(8188, 'm')}}));
  std::string header = FramePacket(9002, "", false);
  // The length field is overwritten with 8189, or 0x1FFD, as FD 1F in little-endian order. Only
  // 100 payload bytes follow, so the refusal has to come from the announced length and not from
  // waiting for the rest.
  header[0] = static_cast<char>(8189 & 0xFF);
  header[1] = static_cast<char>(8189 >> 8);
  Write(header + std::string(100, 'n'));
  ReceiveData(s, c);
  EXPECT_EQ(cuts.size(), 2u);
  EXPECT_EQ(c.Socket, -1);
  EXPECT_EQ(c.ConnectTick, 0u);
  bool closed = false;
  Drain(&closed);
  EXPECT_TRUE(closed) << "a protocol error closes at once";
  ts.Pump();  // the window shows the log
  bool logged = false;
  for (const std::string& line : ts.frontend().log_lines)
    logged |= line.find("User edge (test client 1.0") != std::string::npos &&
              line.find("disconnected: invalid command") != std::string::npos;
  EXPECT_TRUE(logged);
}

// The held packets fill the buffer exactly: 252 + 4 = 256, and 4004 + 4188 = 8192. A reader with
// no room left must dispatch what it holds first, not take the full buffer for an oversized
// packet.
TEST_F(ReceivePath, FullBufferHoldingCompletePacketsIsServedNotDropped) {
  struct Case {
    size_t capacity;
    std::vector<Cut> held;
  } cases[] = {
      {256, {{9000, std::string(252, 'a')}}},
      {8192, {{9000, std::string(4000, 'b')}, {9001, std::string(4184, 'c')}}},
  };
  for (const Case& k : cases) {
    cuts.clear();
    TLocalUser& c = Open();
    std::string held = Frame(k.held, false);
    ASSERT_EQ(held.size(), k.capacity);
    // Setting the buffer directly leaves no free byte, a state that would be hard to reach
    // reliably through the socket.
    c.RecvBuffer = held;
    c.RecvLength = static_cast<int32_t>(held.size());
    Write(FramePacket(9003, "waiting", false));
    Passes(c);
    std::vector<Cut> expected = k.held;
    expected.push_back({9003, "waiting"});
    EXPECT_EQ(cuts, expected) << k.capacity;
    EXPECT_GE(c.Socket, 0) << k.capacity;
    ReleaseConnection(s, c);
  }
}

// The three packets arrive in one write, so the third may already be in the buffer when 9005 drops
// the connection. It must not be dispatched, whether the drop is immediate or delayed.
TEST_F(ReceivePath, ConnectionDroppedByItsOwnCommandIsNotReadFurther) {
  for (bool immediate : {true, false}) {
    cuts.clear();
    drop_immediately = immediate;
    TLocalUser& c = Open();
    Write(FramePacket(9000, "1", false) + FramePacket(9005, "drop", false) + FramePacket(9000, "3", false));
    ReceiveData(s, c);
    AfterVisit(s, c);
    EXPECT_EQ(cuts, (std::vector<Cut>{{9000, "1"}, {9005, "drop"}})) << immediate;
    EXPECT_EQ(c.Socket, -1);
    EXPECT_EQ(c.ConnectTick, 0u);
    ReceiveData(s, c);  // a later visit finds nothing to do
    EXPECT_EQ(cuts.size(), 2u);
    // This is what moves the dropped connection from the active list to the pool, so there is no
    // ReleaseConnection here.
    CheckTimeouts(s);
    EXPECT_EQ(std::find(s.users->LocalUsers.begin(), s.users->LocalUsers.end(), &c), s.users->LocalUsers.end());
    EXPECT_NE(std::find(s.users->ConnectionPool.begin(), s.users->ConnectionPool.end(), &c), s.users->ConnectionPool.end());
  }
}

TEST_F(ReceivePath, WebRequestIsAnsweredOnlyBeforeLogin) {
  TLocalUser& guest = Open();
  // The request follows an ordinary packet, so it must be recognised at a packet boundary and not
  // just at the start of the stream.
  Write(FramePacket(9000, "a", false) + "GET / HTTP/1.0\r\n\r\n");
  ReceiveData(s, guest);
  EXPECT_EQ(cuts, (std::vector<Cut>{{9000, "a"}}));
  EXPECT_TRUE(guest.Has(TLocalUser::kCloseAfterSend));
  // The first visit queued the answer and marked the connection to close; this one lets it go out.
  ReceiveData(s, guest);
  EXPECT_EQ(Drain().rfind("HTTP/1.0 200 OK\r\n", 0), 0u);

  cuts.clear();
  TLocalUser& user = Open();
  test::ForceLogin(ts, user, "browser");
  // Read as a little-endian header, "GE" is the length 0x4547, or 17735, which is over the limit
  // of 8188.
  Write("GET / HTTP/1.0\r\n\r\n");
  ReceiveData(s, user);
  EXPECT_TRUE(cuts.empty());
  EXPECT_EQ(user.Socket, -1) << "after login these bytes are a header announcing too much";
  EXPECT_EQ(Drain().find("HTTP"), std::string::npos);
}

TEST_F(ReceivePath, RandomBytesNeverHangOrOverflowTheReader) {
  // The fixed seed repeats the same bytes and cuts on each run, so a failing round can be
  // reproduced.
  std::mt19937 rng(2024);
  for (int round = 0; round < 300; ++round) {
    TLocalUser& c = Open();
    std::string junk(rng() % 4000, '\0');
    for (char& ch : junk) ch = static_cast<char>(rng());
    if (round % 4 == 0) junk = FramePacket(2, "nick", true) + junk;  // big-endian from here on
    // With the high byte zero, a little-endian length is at most 255. The reader then takes the
    // junk as packets instead of dropping the connection at the first header.
    if (round % 4 == 1 && junk.size() > 2) junk[1] = 0;               // a plausible first length
    for (size_t at = 0; at < junk.size() && c.Socket >= 0;) {
      size_t n = 1 + rng() % 700;
      Write(std::string_view(junk).substr(at, n));
      at += n;
      ReceiveData(s, c);
      ASSERT_LE(c.RecvBuffer.size(), 8192u + 128u);
      ASSERT_LE(static_cast<size_t>(c.RecvLength), c.RecvBuffer.size());
    }
    if (round % 3 == 0) ::shutdown(peer, SHUT_WR);  // the peer goes away mid-stream
    Passes(c);
    // A connection still open is released by hand; one the reader dropped is left for
    // CheckTimeouts, so the rounds do not pile up connections.
    if (c.Socket >= 0) ReleaseConnection(s, c);
    CheckTimeouts(s);
  }
  // The server still serves a well-behaved connection.
  TLocalUser& good = Open();
  Write(FramePacket(10123, "", false));
  ReceiveData(s, good);
  EXPECT_EQ(Drain(), FramePacket(10124, "0 0 0 0 0", false));
}

// ---------------------------------------------------------------- writing

TEST_F(ReceivePath, PartialWritesKeepTheUnsentTailAtTheHead) {
  TLocalUser& c = Open(4096);
  std::mt19937 rng(5);
  std::string expected;
  for (int i = 0; i < 200; ++i) {
    std::string text(1 + rng() % 5000, static_cast<char>('a' + i % 26));
    // Code 201 is a result code and goes to a queue of its own, while 404 takes the ordinary one.
    uint32_t code = i % 7 == 0 ? 201 : 404;
    c.SendCmd(code, text);
  }
  // What goes out: the ordinary queue first, then the results.
  std::mt19937 replay(5);
  // A second generator with the same seed yields the same lengths, so the expected bytes are
  // rebuilt without keeping the packets.
  std::string ordinary, results;
  for (int i = 0; i < 200; ++i) {
    std::string text(1 + replay() % 5000, static_cast<char>('a' + i % 26));
    (i % 7 == 0 ? results : ordinary) += FramePacket(i % 7 == 0 ? 201 : 404, text, false);
  }
  // This order holds because the test queues the 200 packets before its first Flush.
  expected = ordinary + results;
  std::string got;
  for (int i = 0; i < 100000 && (c.QueuedBytes() > 0 || got.size() < expected.size()); ++i) {
    // Each Flush writes what the small socket buffer takes, and Drain then makes room for the
    // next. A tail that was not kept at the head of its queue would show up as missing or
    // misplaced bytes.
    Flush(s, c, true);
    got += Drain();
  }
  EXPECT_EQ(got.size(), expected.size());
  // Comparing inside EXPECT_TRUE keeps hundreds of kilobytes out of the failure message.
  EXPECT_TRUE(got == expected) << "bytes lost, repeated or reordered";
  EXPECT_GE(c.Socket, 0);
}

TEST_F(ReceivePath, DropWithOutputOverTheLimitIsOneDelayedClose) {
  s.settings.max_send_queue = 20000;
  TLocalUser& c = Open(4096);
  test::ForceLogin(ts, c, "hoarder");
  // Forty packets of 1004 bytes make 40160, twice the limit set above. They go straight into the
  // queue, so SendCmd plays no part in the outcome.
  for (int i = 0; i < 40; ++i) c.SendQueue.Append(FramePacket(404, std::string(1000, 'h'), false));
  int fd = c.Socket;
  DisconnectUser(s, c, "", "", "test", false);
  EXPECT_EQ(c.Socket, -1);
  ASSERT_EQ(s.net.PendingCloses.size(), 1u) << "the delayed close, not a second drop that closes at once";
  // The descriptor has moved from the connection to the pending close, which is why the
  // connection's own Socket is already -1.
  EXPECT_EQ(s.net.PendingCloses[0].socket, fd);
  ts.Pump();
  for (const std::string& line : ts.frontend().log_lines)
    EXPECT_EQ(line.find("send time-out"), std::string::npos) << line;
}

// The length field has 16 bits. A length of 65536 would be framed as 0, and the peer would read
// the payload as further headers, so the packet is left out whole and the one after it still goes
// out intact.
TEST_F(ReceivePath, PayloadTooLargeForTheLengthFieldIsNotSent) {
  TLocalUser& c = Open();
  c.SendCmd(404, std::string(65535, 'k'));  // the largest that fits
  c.SendCmd(404, std::string(65536, 'k'));
  c.SendCmd(404, "after");
  ASSERT_EQ(c.SendQueue.Count(), 2);
  EXPECT_EQ(c.SendQueue.At(0).size(), 4u + 65535u);
  EXPECT_EQ(c.SendQueue.At(1), FramePacket(404, "after", false));
  EXPECT_NE(ts.dir().Read("debug.log").find("SendCmd: 65536 bytes for code 404"), std::string::npos);
}

TEST_F(ReceivePath, RepliesOnABigEndianConnectionAreFramedBigEndian) {
  TLocalUser& c = Open();
  // Code 2 is handled by the recorder here, so no real login takes place; the byte order is picked
  // up from the header alone. 10123 keeps its real handler and produces the reply.
  Write(FramePacket(2, "nick pass 6699", true) + FramePacket(10123, "", true));
  Passes(c);
  EXPECT_TRUE(c.Has(TLocalUser::kBigEndian));
  Flush(s, c, true);
  EXPECT_EQ(Drain(), FramePacket(10124, "0 0 0 0 0", true));
}

TEST_F(ReceivePath, AnsweredReplyOnlyConnectionClosesTwoSecondsLater) {
  TLocalUser& c = Open();
  c.Set(TLocalUser::kCloseAfterSend);
  c.SendQueue.Append("report line");
  Flush(s, c, true);
  EXPECT_EQ(Drain(), "report line");
  // The close time is set by the flush that empties the queue; the checks below compare against
  // this value.
  uint32_t due = c.ConnectTick;
  // Later flushes (the socket reporting again) do not put the close off.
  ts.clock().Advance(1500);
  s.RefreshTime();
  Flush(s, c, true);
  EXPECT_EQ(c.ConnectTick, due);
  CheckTimeouts(s);
  EXPECT_GE(c.Socket, 0);
  // 1500 + 600 = 2100 ms puts the clock just past the two seconds. RefreshTime has to follow each
  // Advance, so that the server's own time catches up before CheckTimeouts runs.
  ts.clock().Advance(600);
  s.RefreshTime();
  CheckTimeouts(s);
  EXPECT_EQ(std::find(s.users->LocalUsers.begin(), s.users->LocalUsers.end(), &c), s.users->LocalUsers.end());
  bool closed = false;
  Drain(&closed);
  EXPECT_TRUE(closed);
}

}  // namespace
}  // namespace velkor
