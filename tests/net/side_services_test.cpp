// The answers of the side services: the meta-server's choice and fallbacks, the new
// report's lines and order, the old report's text and the web page's port.
#include <gtest/gtest.h>

#include "server/server.h"
#include "net/link_port.h"
#include "net/connections.h"
#include "net/side_services.h"
#include "support/test_server.h"
#include "users/local_user.h"
#include "users/sessions.h"

namespace velkor {
namespace {

using test::TestServer;

LinkedServerReport Linked(std::string name, uint32_t users, uint32_t maxUsers, std::string host = "10.0.0.9",
                          uint16_t port = 7777) {
  LinkedServerReport r;
  r.name = std::move(name);
  r.host = std::move(host);
  r.port = port;
  r.users = users;
  r.max_users = maxUsers;
  return r;
}

TEST(SideServices, MetaServerChoosesTheServerWithTheMostFreeRoom) {
  struct Case {
    const char* what;
    int64_t localRoom;
    std::vector<LinkedServerReport> servers;
    const char* chosen;  // null: this server
  } cases[] = {
      {"alone", 10, {}, nullptr},
      {"less room elsewhere", 10, {Linked("a", 5, 10)}, nullptr},
      {"as much room is not more", 10, {Linked("a", 0, 10)}, nullptr},
      {"more room elsewhere", 10, {Linked("a", 0, 20), Linked("b", 0, 30), Linked("c", 5, 30)}, "b"},
      {"first of a tie", 0, {Linked("a", 10, 40), Linked("b", 20, 50)}, "a"},
      {"full servers never", 0, {Linked("a", 12, 10), Linked("b", 3, 3)}, nullptr},
      {"overfull here counts as none", -5, {Linked("a", 9, 10)}, "a"},
  };
  for (const Case& k : cases) {
    const LinkedServerReport* r = ChooseMetaServer(k.localRoom, k.servers);
    if (!k.chosen) {
      EXPECT_EQ(r, nullptr) << k.what;
    } else {
      ASSERT_NE(r, nullptr) << k.what;
      EXPECT_EQ(r->name, k.chosen) << k.what;
    }
  }
}

TEST(SideServices, MetaAnswerNamesTheChosenServerOrThisOne) {
  TestServer ts("MaxUsers=100\n");
  Server& s = ts.server();
  // Names here must resolve without a hosts file or a name server: the report host is
  // given as an address instead of the test server's "localhost".
  s.net.report_host_resolver.Start("127.0.0.1");
  for (int i = 0; i < 200 && s.net.report_host_resolver.FirstAddress().empty(); ++i) ts.Pump();
  s.settings.ports = {0, 4567};
  EXPECT_EQ(MetaAnswer(s, {}), "127.0.0.1:4567");
  EXPECT_EQ(MetaAnswer(s, {Linked("roomy", 0, 5000, "10.1.2.3", 9999)}), "10.1.2.3:9999");
  // A name is answered as it stands until its address is known, then by the address.
  // "127.1" is not a dotted quad, so it goes to the resolver like any name, and the C
  // library's resolver turns it into 127.0.0.1 by itself.
  std::vector<LinkedServerReport> named = {Linked("named", 0, 5000, "127.1", 9998)};
  std::string first = MetaAnswer(s, named);
  EXPECT_TRUE(first == "127.1:9998" || first == "127.0.0.1:9998") << first;
  std::string later = first;
  for (int i = 0; i < 200 && later != "127.0.0.1:9998"; ++i) {
    ts.Pump();
    later = MetaAnswer(s, named);
  }
  EXPECT_EQ(later, "127.0.0.1:9998");
}

TEST(SideServices, MetaAnswerFallsBackWhenTheReportHostDoesNotResolve) {
  TestServer ts;
  ts.server().net.report_host_resolver.Start("");  // a name that never resolves
  ts.Pump(3);
  EXPECT_EQ(MetaAnswer(ts.server(), {}), "127.0.0.1:8888");
}

TEST(SideServices, NewReportListsSortedLinesUnderATotalsLine) {
  TestServer ts("Alias=mid\n[NewReport]\nEnabled=0\nHideHub=1\n");
  Server& s = ts.server();
  s.settings.max_users = 100;
  s.settings.napigator.report_port = 8888;
  s.totals.users.local_users = 3;
  s.totals.users.total_users = 10;
  s.totals.shares.LocalFiles = 7;
  s.totals.shares.LocalBytes = (3ull << 30) + 12345;
  s.totals.shares.NetworkFiles = 50;
  s.totals.shares.NetworkBytes = (10ull << 30) + 5;
  LinkedServerReport zeta = Linked("zeta", 4, 50);
  zeta.port = 7000;
  zeta.files = 20;
  zeta.bytes = 2ull << 30;
  zeta.operator_nick = "opz";
  LinkedServerReport alpha = Linked("alpha", 1, 100);
  alpha.port = 7001;
  alpha.operator_nick = "opa";
  LinkedServerReport hub = Linked("hub", 1, 5);  // hidden, but its room counts
  std::string console = ConsoleNick(s);
  EXPECT_EQ(NewReportText(s, {zeta, alpha, hub}),
            "3 10 255 50 10\r\n"
            "alpha 7001 1 100 0 0 opa\r\n"
            "mid 8888 3 100 7 3 " + console + "\r\n"
            "zeta 7000 4 50 20 2 opz");
  // A hub of its own hides this server's line too.
  s.settings.max_users = 9;
  EXPECT_EQ(NewReportText(s, {hub}), "0 10 14 50 10");
  s.settings.new_report.hide_hub = false;
  EXPECT_EQ(NewReportText(s, {hub}), "2 10 14 50 10\r\nhub 7777 1 5 0 0 \r\nmid 8888 3 9 7 3 " + console);
}

TEST(SideServices, OldReportIsOneLineOfNetworkTotals) {
  TestServer ts;
  Server& s = ts.server();
  s.totals.users.total_users = 12;
  s.totals.shares.NetworkFiles = 3456;
  s.totals.shares.NetworkBytes = 98765432100ull;
  TLocalUser& c = TakeConnection(s);
  AnswerOldReport(s, c);
  ASSERT_EQ(c.SendQueue.Count(), 1);
  EXPECT_EQ(c.SendQueue.At(0), "12 3456 0.00 98765432100 0");
  EXPECT_TRUE(c.Has(TLocalUser::kCloseAfterSend));
  ReleaseConnection(s, c);
}

TEST(SideServices, WebPageNamesTheFirstConfiguredPort) {
  TestServer ts;
  Server& s = ts.server();
  s.settings.ports = {0, 4567, 3456};
  TLocalUser& c = TakeConnection(s);
  SendWebAnswer(s, c);
  ASSERT_EQ(c.SendQueue.Count(), 1);
  const std::string& page = c.SendQueue.At(0);
  EXPECT_EQ(page.rfind("HTTP/1.0 200 OK\r\nServer: Apache/1.3.22\r\nConnection: close\r\nContent-Type: text/html\r\n\r\n"
                       "<HTML><HEAD>\r\n<TITLE>403 Forbidden</TITLE>\r\n",
                       0),
            0u);
  EXPECT_NE(page.find("Server at localhost Port 4567</ADDRESS>\r\n</BODY></HTML>"), std::string::npos);
  ReleaseConnection(s, c);
}

}  // namespace
}  // namespace velkor
