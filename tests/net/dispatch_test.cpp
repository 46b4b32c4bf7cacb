// The single entry of every command: the context it sets, the command trace with the
// passwords masked, the inline answers of 621 and 10123, and the containment of handler
// failures.
#include "net/dispatch.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "core/log.h"
#include "server/server.h"
#include "net/commands.h"
#include "support/session.h"
#include "support/test_client.h"
#include "support/test_server.h"
#include "users/local_user.h"
#include "users/online_users.h"
#include "users/users.h"

namespace velkor {
namespace {

using test::TestClient;
using test::TestServer;

void Ignore(Server&) {}
// Throws an int, which no handler for std::exception would catch. The marker is changed first, so
// a report showing 77 proves that it carries the handler's own value.
void ThrowPlain(Server& s) {
  s.PositionMarker = 77;
  throw 5;
}

// The file name follows the test clock's date at the moment of the call, so a test that moves the
// clock past midnight would ask for a different file.
std::string ServerLog(TestServer& ts) {
  return ts.dir().Read("server-" + Logs::DateStamp(ts.clock().Unix()) + ".log");
}

TEST(Dispatch, MaskedPayloadHidesThePasswordArgument) {
  struct Case {
    uint32_t code;
    std::string payload, masked;
  };
  const Case cases[] = {
      {2, "nick secret 6699 \"client 1.0\" 3", "nick ***** 6699 \"client 1.0\" 3"},
      {2, "nick", "nick"},  // a single argument stays as it is
      {6, "nick secret 6699 \"c\" 3 mail", "nick ***** 6699 c 3 mail"},
      {11, "nick secret", "nick *****"},
      {753, "nick secret", "nick *****"},
      {10200, "nick secret mail User", "nick ***** mail User"},
      {701, "secret", "*****"},
      {701, "", ""},
      {205, "bob my secret", "bob my secret"},
  };
  // Masking goes by command code, not by the word: 205 keeps its "secret". The result is not a
  // byte copy of the input either, since "client 1.0" keeps its quotes for the space in it while
  // "c" comes out bare.
  for (const Case& c : cases) EXPECT_EQ(MaskedPayload(c.code, c.payload), c.masked) << c.code << " " << c.payload;
}

TEST(Dispatch, TraceGoesToTheFileOnlyWithThePasswordMasked) {
  TestServer ts("[Log]\nLogCommands=1\n");
  // With code 2 replaced by a no-op, the guest's packet is traced but logs nobody in, which is why
  // its trace line ends with the address alone.
  for (uint32_t code : {2u, 701u, 9001u}) ts.server().handler_overrides[code] = Ignore;
  TestClient guest, user;
  ASSERT_TRUE(guest.Connect(ts.port()));
  guest.Send(2, "nick secret 6699 \"client 1.0\" 3");
  guest.Send(10123, "");
  ASSERT_TRUE(guest.ReadUntil(10124, ts.pump()));
  ASSERT_TRUE(test::ConnectAs(ts, user, "alice"));
  user.Send(701, "newsecret");
  user.Send(9001, "plain words");
  user.Send(10123, "");
  ASSERT_TRUE(user.ReadUntil(10124, ts.pump()));

  std::string log = ServerLog(ts);
  // One search covers both passwords, because "newsecret" contains "secret".
  EXPECT_EQ(log.find("secret"), std::string::npos) << log;
  // Matching starts at "]: " and runs to the line end, so whatever precedes it, which varies with
  // the time, does not matter.
  EXPECT_NE(log.find("]: Received command [2] \"nick ***** 6699 \"client 1.0\" 3\" (127.0.0.1)\r\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("]: Received command [701] \"*****\" (alice, test client 1.0, 127.0.0.1)\r\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("]: Received command [9001] \"plain words\" (alice, test client 1.0, 127.0.0.1)\r\n"),
            std::string::npos)
      << log;
  for (const std::string& line : ts.frontend().log_lines) EXPECT_EQ(line.find("Received command"), std::string::npos);
}

TEST(Dispatch, NoTraceWhenLogCommandsIsOff) {
  TestServer ts;
  TestClient c;
  ASSERT_TRUE(c.Connect(ts.port()));
  c.Send(10123, "");
  ASSERT_TRUE(c.ReadUntil(10124, ts.pump()));
  EXPECT_EQ(ServerLog(ts).find("Received command"), std::string::npos);
}

TEST(Dispatch, MotdRequestIsAnsweredOnlyThirtySecondsAfterTheLogin) {
  TestServer ts;
  ts.server().users->MotdLines.Append("welcome here");
  TestClient c;
  ASSERT_TRUE(test::ConnectAs(ts, c, "alice"));
  c.Send(621, "");
  c.Send(10123, "");
  // Read takes the next packet whatever its code, so a wrong answer to 621 would show up here.
  // ReadUntil(10124) would skip over it.
  std::optional<test::Packet> p = c.Read(ts.pump());
  ASSERT_TRUE(p);
  EXPECT_EQ(p->code, 10124u);  // nothing for the early 621
  // One millisecond past the thirty seconds, so the test does not depend on how the exact limit is
  // treated.
  ts.clock().Advance(30001);
  c.Send(621, "");
  bool seen = false;
  // One request may be answered with several 621 packets, so up to five are looked at for the line
  // that was added.
  for (int i = 0; i < 5 && !seen; ++i) {
    std::optional<test::Packet> motd = c.ReadUntil(621, ts.pump());
    ASSERT_TRUE(motd);
    seen = motd->payload == "welcome here";
  }
  EXPECT_TRUE(seen);
}

TEST(Dispatch, PingOfTheServerIsAnsweredLoggedInOrNot) {
  TestServer ts;
  TestClient guest, user;
  ASSERT_TRUE(guest.Connect(ts.port()));
  ASSERT_TRUE(test::ConnectAs(ts, user, "alice"));
  for (TestClient* c : {&guest, &user}) {
    c->Send(10123, "anything");
    std::optional<test::Packet> p = c->ReadUntil(10124, ts.pump());
    ASSERT_TRUE(p);
    EXPECT_EQ(p->payload, "0 0 0 0 0");
  }
}

TEST(Dispatch, UnknownCodeGetsNoReplyAndKeepsTheConnection) {
  TestServer ts;
  TestClient c;
  ASSERT_TRUE(test::ConnectAs(ts, c, "alice"));
  c.Send(9999, "what is this");
  c.Send(10123, "");
  std::optional<test::Packet> p = c.Read(ts.pump());
  ASSERT_TRUE(p);
  EXPECT_EQ(p->code, 10124u);  // the first and only reply
  EXPECT_TRUE(c.connected());
}

TEST(Dispatch, ConnectionBeingClosedOrDroppedIsNotDispatched) {
  TestServer ts;
  Server& s = ts.server();
  TestClient c;
  ASSERT_TRUE(c.Connect(ts.port()));
  TLocalUser* conn = test::ServerSideOf(ts, c);
  ASSERT_TRUE(conn);
  // A direct call needs the command placed in s.current first. 10123 is a useful probe because it
  // normally queues a reply: empty queues then show that it was not dispatched.
  s.current.cmd.id = 10123;
  s.current.cmd.cmd = "";
  conn->Set(TLocalUser::kCloseAfterSend);
  // The return value tells the caller whether to go on: false for a connection that is closing or
  // dropped, true when there is simply nothing to do, as with the null connection below.
  EXPECT_FALSE(ProcessCommand(s, conn, kQueryClient));
  EXPECT_EQ(conn->SendQueue.Count() + conn->BulkQueue.Count(), 0);
  conn->Clear(TLocalUser::kCloseAfterSend);
  uint32_t tick = conn->ConnectTick;
  // A zero ConnectTick has the same effect as the close flag. The flag is cleared beforehand, so
  // this refusal can only come from the tick.
  conn->ConnectTick = 0;
  EXPECT_FALSE(ProcessCommand(s, conn, kQueryClient));
  EXPECT_EQ(conn->SendQueue.Count() + conn->BulkQueue.Count(), 0);
  conn->ConnectTick = tick;
  EXPECT_TRUE(ProcessCommand(s, nullptr, kQueryClient));  // no connection: nothing, go on
}

TEST(Dispatch, NothingRunsWhileTheServerIsStopped) {
  TestServer ts;
  Server& s = ts.server();
  int calls = 0;
  s.handler_overrides[9004] = [&calls](Server&) { ++calls; };
  s.ServerRunning.store(false);
  s.current.cmd.id = 9004;
  EXPECT_TRUE(ProcessCommand(s, s.users->ConsoleUser, kQueryClient));
  EXPECT_EQ(calls, 0);
  // No handler ran, yet the marker holds 1, the same value an exception report shows as pos=1 when
  // the handler has not moved it.
  EXPECT_EQ(s.PositionMarker, 1);
  s.ServerRunning.store(true);
  // The same command runs once the flag is back, so the zero count above was caused by the flag
  // and not by a missing handler.
  EXPECT_TRUE(ProcessCommand(s, s.users->ConsoleUser, kQueryClient));
  EXPECT_EQ(calls, 1);
}

TEST(Dispatch, EveryCodeHasOneRow) {
  TestServer ts;
  const CommandTable& table = ts.server().commands;
  EXPECT_EQ(table.Duplicates(), 0u);
  for (const CommandRow& row : table.Rows()) {
    // Comparing addresses, not just codes, means that of two rows with the same code at least one
    // would fail here.
    EXPECT_EQ(table.Find(row.code), &row) << row.code;
    EXPECT_NE(row.handler, nullptr) << row.code;
  }
  EXPECT_EQ(table.Find(9999), nullptr);
  // 70000 does not fit in 16 bits. A lookup that cut it down would search for 4464 instead of
  // finding nothing.
  EXPECT_EQ(table.Find(70000), nullptr);
}

TEST(Dispatch, RowGuardsDropCommandsSilently) {
  TestServer ts;
  Server& s = ts.server();
  static int calls = 0;  // a row's handler is a plain function
  auto count = [](Server&) { ++calls; };
  const CommandRow rows[] = {
      {9100, count, kFromClient | kFromServerUser, true},
      {9101, count, kFromService, false},
  };
  s.commands.Add(rows);
  struct Case {
    uint16_t code;
    uint8_t query;
    bool with_user;  // only query 6 can come without one: the others take the console's
    bool runs;
  };
  const Case cases[] = {
      {9100, kQueryClient, true, true},    {9100, kQueryServerUser, true, true},
      {9100, kQueryServerUser, false, false}, {9100, kQueryChannel, true, false},
      {9100, kQueryOperServ, true, false}, {9101, kQueryNickServ, true, true},
      {9101, kQueryServerUser, false, false}, {9101, kQueryClient, true, false},
      {9101, kQueryServer, true, false},
  };
  // The second and third cases differ only in the user, so the third is dropped for the missing
  // user and not for its source.
  for (const Case& c : cases) {
    // The counter is static and outlives each case, so it has to start from zero every time.
    calls = 0;
    s.current.cmd.id = c.code;
    s.current.cmd.cmd.clear();
    if (c.query == kQueryServerUser) {
      // For this source the user comes from s.current and no connection is passed. Both fields are
      // set each time so that nothing carries over from an earlier case.
      s.current.connection = nullptr;
      s.current.user = c.with_user ? s.users->ConsoleUser->OnlineUser : nullptr;
      // A command dropped by a guard still returns true: the drop is silent and does not end the
      // connection.
      EXPECT_TRUE(ProcessCommand(s, nullptr, c.query));
    } else {
      EXPECT_TRUE(ProcessCommand(s, s.users->ConsoleUser, c.query));
    }
    EXPECT_EQ(calls, c.runs ? 1 : 0) << c.code << " " << int(c.query) << " " << c.with_user;
  }
}

TEST(Dispatch, AnyThrownValueIsLoggedWithTheHandlersMarkerAndTheServerGoesOn) {
  TestServer ts;
  ts.server().handler_overrides[11] = ThrowPlain;
  TestClient c;
  ASSERT_TRUE(c.Connect(ts.port()));
  c.Send(11, "nick secret");
  c.Send(10123, "");
  ASSERT_TRUE(c.ReadUntil(10124, ts.pump()));
  std::string debug = ts.dir().Read("debug.log");
  // The text after the colon is left unchecked, since a thrown int carries no message.
  EXPECT_NE(debug.find("Exception in ProcessCommand (id=11,cmd=\"nick *****\",query=0,pos=77) : "), std::string::npos)
      << debug;
  EXPECT_EQ(debug.find("secret"), std::string::npos);
  EXPECT_TRUE(ts.server().Running());
}

}  // namespace
}  // namespace velkor
