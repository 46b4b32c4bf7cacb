// The shipped english.lng and velkor.msg: every keyed id has a text in its own section, and
// each text takes exactly the arguments its callers pass.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "config/message_ids.h"
#include "config/messages.h"
#include "config/profile.h"
#include "core/embedded_files.h"

namespace velkor {
namespace {

std::string ReadSourceFile(const std::string& name) {
  std::ifstream in(std::string(VELKOR_SOURCE_DIR "/data/") + name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The numbers n of every "$n" in a text (any digit, so that "$0" or "$6" show up as faults).
std::set<int> Placeholders(std::string_view text) {
  std::set<int> found;
  for (std::size_t i = 0; i + 1 < text.size(); ++i)
    if (text[i] == '$' && text[i + 1] >= '0' && text[i + 1] <= '9') found.insert(text[i + 1] - '0');
  return found;
}

class ShippedTextsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    language_ = new Profile(Profile::ParseText(ReadSourceFile("english.lng")));
    messages_ = new Profile(Profile::ParseText(ReadSourceFile("velkor.msg")));
  }
  static void TearDownTestSuite() {
    delete language_;
    delete messages_;
  }
  static const Profile& FileOf(const msg::KeyedText& keyed) {
    return keyed.file == msg::MsgFile::Language ? *language_ : *messages_;
  }
  static std::string TextOf(msg::MsgId id) {
    for (const msg::KeyedText& keyed : msg::kKeyedTexts)
      if (keyed.id == id) return FileOf(keyed).ReadString(keyed.section, keyed.key, "\x01missing");
    return "\x01not keyed";
  }

  static Profile* language_;
  static Profile* messages_;
};
Profile* ShippedTextsTest::language_ = nullptr;
Profile* ShippedTextsTest::messages_ = nullptr;

TEST(MessageIds, EveryIdIsKeyedFixedOrUnassignedOnce) {
  std::map<int, int> uses;
  for (const msg::KeyedText& keyed : msg::kKeyedTexts) ++uses[keyed.id];
  for (const msg::FixedText& fixed : msg::kFixedTexts) ++uses[fixed.id];
  EXPECT_EQ(msg::kKeyedTexts.size(), 735u);
  EXPECT_EQ(msg::kFixedTexts.size(), 28u);
  for (const auto& [id, count] : uses) {
    EXPECT_EQ(count, 1) << id;
    EXPECT_GE(id, 0);
    EXPECT_LT(id, msg::kCount);
  }
  // The ids that belong to nothing.
  std::set<int> unassigned;
  for (int id = 0; id < msg::kCount; ++id)
    if (!uses.count(id)) unassigned.insert(id);
  std::set<int> expected = {108, 109, 202, 224, 232, 439, 440, 441, 442, 458, 494, 500, 501};
  for (int id = 776; id <= 832; ++id) expected.insert(id);
  EXPECT_EQ(unassigned, expected);
}

TEST(MessageIds, NoSectionAndKeyIsBoundTwiceInOneFile) {
  std::set<std::string> seen;
  for (const msg::KeyedText& keyed : msg::kKeyedTexts) {
    std::string name = keyed.file == msg::MsgFile::Language ? "lng:" : "msg:";
    for (char c : keyed.section) name += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    name += '/';
    name += keyed.key;
    EXPECT_TRUE(seen.insert(name).second) << name;
  }
}

TEST(MessageIds, MessageFileHoldsMainShareAndItsChannels) {
  for (const msg::KeyedText& keyed : msg::kKeyedTexts) {
    const bool messageSection = keyed.section == "Main" || keyed.section == "Share";
    if (messageSection) {
      EXPECT_EQ(keyed.file, msg::MsgFile::Message) << keyed.key;
    }
    if (keyed.file == msg::MsgFile::Message) {
      EXPECT_TRUE(messageSection || keyed.section == "Channels") << keyed.key;
    }
  }
  EXPECT_EQ(msg::CHANNELS_CHTOPIC, 294);
  EXPECT_EQ(msg::CHANNELS_MSG_CHTOPIC, 705);
  EXPECT_EQ(msg::USERS_LABEL, 164);
  EXPECT_EQ(msg::HOTLIST_CB_SOUND, 765);
  EXPECT_EQ(msg::ACCESS_DENIED, 5);
  EXPECT_EQ(msg::USER_OFFLINE_NICK, 746);
}

TEST_F(ShippedTextsTest, EveryKeyedIdHasATextInItsFile) {
  for (const msg::KeyedText& keyed : msg::kKeyedTexts) {
    const Profile& file = FileOf(keyed);
    EXPECT_TRUE(file.KeyExists(keyed.section, keyed.key)) << keyed.section << "/" << keyed.key;
    EXPECT_FALSE(file.ReadString(keyed.section, keyed.key).empty()) << keyed.section << "/" << keyed.key;
  }
}

TEST_F(ShippedTextsTest, FilesHoldNoKeysTheTableDoesNotRead) {
  // A misspelt key would be silently ignored by the loader.
  std::set<std::string> known;
  for (const msg::KeyedText& keyed : msg::kKeyedTexts) {
    std::string name(keyed.file == msg::MsgFile::Language ? "lng:" : "msg:");
    for (char c : keyed.section) name += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    known.insert(name + "/" + std::string(keyed.key));
  }
  for (const auto& [prefix, profile] : {std::pair<std::string, const Profile*>{"lng:", language_},
                                        std::pair<std::string, const Profile*>{"msg:", messages_}}) {
    for (const std::string& section : profile->Sections()) {
      std::string lower;
      for (char c : section) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
      if (prefix == "lng:" && lower == "version") continue;
      for (const std::string& key : profile->SectionKeys(section))
        EXPECT_TRUE(known.count(prefix + lower + "/" + key)) << prefix << section << "/" << key;
    }
  }
}

TEST_F(ShippedTextsTest, TheLanguageFileNamesItself) {
  EXPECT_EQ(language_->ReadString("Version", "Language"), "English");
  EXPECT_EQ(language_->ReadString("Version", "Version"), "2.3.0");
  EXPECT_FALSE(language_->ReadString("Version", "Comments").empty());
}

TEST_F(ShippedTextsTest, TheBuiltInCopiesAreTheShippedFiles) {
  ASSERT_TRUE(EmbeddedFile("english.lng").has_value());
  ASSERT_TRUE(EmbeddedFile("velkor.msg").has_value());
  EXPECT_EQ(std::string(*EmbeddedFile("english.lng")), ReadSourceFile("english.lng"));
  EXPECT_EQ(std::string(*EmbeddedFile("velkor.msg")), ReadSourceFile("velkor.msg"));
}

TEST_F(ShippedTextsTest, NoTextUsesAPlaceholderOutsideOneToFive) {
  for (const msg::KeyedText& keyed : msg::kKeyedTexts) {
    for (int n : Placeholders(TextOf(keyed.id))) {
      EXPECT_GE(n, 1) << keyed.section << "/" << keyed.key;
      EXPECT_LE(n, 5) << keyed.section << "/" << keyed.key;
    }
  }
}

// The arguments each caller passes, as the server's handlers, logs and windows fill them.
struct ExpectedArgs {
  msg::MsgId id;
  std::set<int> args;
};

const ExpectedArgs kExpectedArgs[] = {
    {msg::SERVER_LISTEN, {1}},  // port
    {msg::SERVER_LISTENERR, {1}},  // port
    {msg::USERONLINE, {1, 2, 3}},  // nick, client, address
    {msg::USEROFFLINE, {1, 2, 3, 4}},  // nick, client, reason, sender
    {msg::USEROFFLINE2, {1, 2}},  // nick, client
    {msg::USERREGISTER, {1, 2, 3, 4}},  // nick, client, address, registration text
    {msg::SERVER_LISTENSTATS, {1}},  // port
    {msg::DISCONNECT_INVCMD, {1, 2}},  // nick, client+address
    {msg::DISCONNECT_SOCKETERR, {1, 2, 3, 4}},  // nick, client, errno, error text
    {msg::KILLED, {1, 2, 3}},  // nick, client, requester
    {msg::NUKED, {1, 2, 3}},  // nick, client, requester
    {msg::SEARCHLOG3, {1, 2, 3, 4}},  // nick, client, query, results
    {msg::TRANSFERLOG3, {1, 2, 3}},  // file, downloader, sender
    {msg::TRANSFERLOG4, {1, 2, 3, 4}},  // file, downloader, sender, sender's server
    {msg::TRANSFERLOG5, {1, 2, 3, 4}},  // file, downloader, downloader's server, sender
    {msg::SAVINGDATA, {}},  // none
    {msg::SERVERGHOST, {1, 2}},  // nick, client
    {msg::SEARCHLOG4, {1, 2, 3, 4}},  // as SEARCHLOG3
    {msg::MINSHARE2, {1, 2, 3}},  // nick, client, count
    {msg::MINSHARE_REASON, {1, 2}},  // count, alias
    {msg::MINSHARE4, {1, 2, 3}},  // nick, client, MiB
    {msg::MINSHARE_REASON2, {1, 2}},  // MiB, alias
    {msg::DISCONNECT_WINMX, {1, 2}},  // nick, client
    {msg::REASON_WIMXBAN, {1}},  // ReportHost
    {msg::CONSOLEPONG, {1}},  // first argument
    {msg::BROWSELOG1, {1, 2, 3, 4}},  // browser, client, target, lines
    {msg::BROWSELOG2, {1, 2, 3, 4, 5}},  // browser, client, server, target, lines
    {msg::CHAT_CAPTION, {1}},  // nickname
    {msg::ST_LOCAL, {1, 2, 3, 4}},  // users, files, GB, per user
    {msg::ST_TOTAL, {1, 2, 3, 4}},  // users, files, GB, per user
    {msg::ST_LASTDATA, {1, 2, 3}},  // logins, searches, transfers
    {msg::ST_TOTALDATA, {1, 2, 3}},  // logins, searches, transfers
    {msg::CHANNELS_CHTOPIC, {1}},  // topic
    {msg::CHJOIN, {1, 2, 3, 4}},  // nick, speed, shared, address
    {msg::CHPART, {1}},  // nick
    {msg::CHUSERLIST, {1, 2, 3}},  // nick, speed, shared
    {msg::CHANNELMODERATED, {1}},  // channel
    {msg::CHANNELOPERATOR, {1, 2}},  // server, channel
    {msg::CHANNELOPERATOR2, {1, 2, 3}},  // server, nick, channel
    {msg::INVALIDCHANNEL, {}},
    {msg::NOCREATE, {}},
    {msg::CHANNELLIMIT2, {}},
    {msg::CHANNELLIMIT, {}},
    {msg::CHBANNED, {1, 2, 3}},  // requester, mask, channel
    {msg::CHUNBANNED, {1, 2, 3}},  // requester, mask, channel
    {msg::CHJOINED, {1, 2}},  // invitee, channel
    {msg::INVITE, {1, 2}},  // channel, requester
    {msg::CLEARCHANNEL, {1, 2, 3}},  // requester, channel, reason
    {msg::CHLEVEL, {1, 2, 3}},  // requester, channel, level
    {msg::LIMIT, {1, 2, 3}},  // requester, channel, limit
    {msg::CHKICK, {1, 2, 3, 4}},  // requester, target, channel, reason
    {msg::CHANOP, {1, 2, 3}},  // requester, nick, channel
    {msg::CHNOOPS, {}},
    {msg::CHANOP2, {1}},  // channel
    {msg::CHANOP3, {1, 2}},  // nick, channel
    {msg::CHANDEOP, {1, 2, 3}},  // requester, nick, channel
    {msg::CHANDEOP2, {1}},  // channel
    {msg::CHANDEOP3, {1, 2}},  // nick, channel
    {msg::CHANDEOP4, {1}},  // nick
    {msg::DROPCHANNEL, {1, 2, 3}},  // requester, channel, reason, as CLEARCHANNEL
    {msg::UNKNOWNCHMODE, {1}},  // word
    {msg::NOMODERATE, {1}},  // channel
    {msg::VOICE, {1, 2}},  // name, channel
    {msg::VOICE3, {1, 2}},  // nick, channel
    {msg::VOICE4, {1, 2}},  // requester, nick
    {msg::DEVOICE, {1}},  // channel
    {msg::DEVOICE3, {1, 2}},  // nick, channel
    {msg::DEVOICE4, {1}},  // nick
    {msg::DEVOICE5, {1, 2}},  // requester, nick
    {msg::CHLIMIT, {1}},  // limit
    {msg::CHLEVEL2, {1}},  // level
    {msg::CHCREATED, {1, 2, 3}},  // level, requester, channel
    {msg::VOICE5, {1, 2}},  // server, nick
    {msg::VOICE6, {1, 2}},  // server, channel
    {msg::FLOODWARN, {}},
    {msg::FLOODMUZZLE1, {}},
    {msg::FLOODMUZZLE2, {1}},  // nick
    {msg::CHANNELS_MSG_CHTOPIC, {1, 2, 3, 4}},  // level, nick, channel, topic
    {msg::NAPIGATOR_ERROR, {1}},  // line
    {msg::NAPIGATOR_REPLY, {1}},  // line
    {msg::NAPIGATOR_SEND, {1}},  // line
    {msg::NAPIGATOR_RESOLVED, {1, 2}},  // host, address
    {msg::NAPIGATOR_DISCONNECT, {}},
    {msg::NAPIGATOR_NORESOLVE, {1}},  // host
    {msg::NAPIGATOR_CONNECTED, {}},
    {msg::NAPIGATOR_CONNECTING, {}},
    {msg::NAPIGATOR_NOCONNECT, {1}},  // error
    {msg::NAPIGATOR_NOWELCOME, {}},
    {msg::NAPIGATOR_AUTODISCONNECT, {}},
    {msg::DAGSTA_CONNECTED, {}},
    {msg::DAGSTA_ERROR, {1}},  // line
    {msg::DAGSTA_REPLY, {1}},  // line
    {msg::DAGSTA_SEND, {1}},  // line
    {msg::DAGSTA_DISCONNECT, {}},
    {msg::DAGSTA_CONNECTING, {}},
    {msg::DAGSTA_NOCONNECT, {1}},  // error
    {msg::DAGSTA_NORESOLVE, {1}},  // host
    {msg::DAGSTA_RESOLVED, {1, 2}},  // host, address
    {msg::DAGSTA_NOWELCOME, {}},
    {msg::DAGSTA_AUTODISCONNECT, {}},
    {msg::EDITCH_CAPTION, {1}},  // channel
    {msg::SLIST_LAGSEC, {1}},  // QueueLag
    {msg::EDITSRV_CAPTION, {1}},  // host
    {msg::WHOIS_CAPTION, {1}},  // nick
    {msg::USER, {1}},  // nick
    {msg::WHOIS_LEVEL, {1}},  // level
    {msg::TIME, {1}},  // time
    {msg::CHANNELS, {1}},  // channels
    {msg::STATUS, {1}},  // status
    {msg::SHARED, {1}},  // shared
    {msg::WHOIS_TRANSFERS, {1, 2}},  // downloads, uploads
    {msg::SPEED, {1}},  // speed
    {msg::SOFTWARE, {1}},  // client
    {msg::TOTAL, {1, 2}},  // downloads, uploads
    {msg::IP, {1}},  // address
    {msg::WHOIS_PORT, {1}},  // port
    {msg::DATAPORT, {1}},  // data port
    {msg::WHOIS_SERVER, {1}},  // server
    {msg::WHOWAS, {1, 2}},  // level, nick
    {msg::INV_MESSAGE, {1}},  // nick
    {msg::GHOST, {}},
    {msg::INVALIDPASS, {}},
    {msg::REGISTERED, {}},
    {msg::INVSPEED, {}},
    {msg::REGISTEREDONLY, {}},
    {msg::INVALIDLEVEL, {1}},  // level word
    {msg::KICK, {1, 2, 3}},  // requester, nick, reason
    {msg::MEMORYLIMIT, {}},
    {msg::TOOMUCHMX, {1}},  // quota
    {msg::FRIENDLOGIN, {1, 2, 3}},  // nick, client, address
    {msg::ITEMSLISTED, {1}},  // count
    {msg::MUZZLE1, {}},
    {msg::UNMUZZLE1, {}},
    {msg::MUZZLE3, {1}},  // reason
    {msg::UNMUZZLE3, {}},
    {msg::MAIN_MUZZLE, {1, 2}},  // nick, requester
    {msg::UNMUZZLE, {1, 2}},  // nick, requester
    {msg::CANTTALK, {}},
    {msg::ERRCLOAKED, {}},
    {msg::ERRUNCLOAK, {}},
    {msg::MAIN_CLOAKED, {1}},  // nick
    {msg::UNCLOAKED, {1}},  // nick, as CLOAKED
    {msg::NOVAR, {}},
    {msg::BADVAR, {}},
    {msg::CHANGEVAR, {1, 2, 3}},  // requester, name, value
    {msg::USERSERVER, {1, 2}},  // nick, server
    {msg::REGEXISTS, {1}},  // nick
    {msg::REGOK2, {1, 2, 3}},  // requester, nick, level
    {msg::INVALIDNICK2, {1}},  // nick
    {msg::ADDFRIEND, {1, 2}},  // requester, nick
    {msg::REMOVEFRIEND, {1, 2}},  // requester, nick, as ADDFRIEND
    {msg::CLIENTBLOCK, {1}},  // client
    {msg::LINKED, {}},
    {msg::LINKREQ, {1, 2}},  // sender, host
    {msg::DELINK, {1, 2}},  // host, reason
    {msg::LINKERRRESOLVE, {1}},  // host
    {msg::LINKERRCONNECT, {1, 2}},  // host, error
    {msg::LINKCONNECTED, {1}},  // host
    {msg::LINKBADVERSION, {1}},  // version
    {msg::LINKBADVERSION2, {1, 2, 3}},  // name, address, version
    {msg::LINKNOLIST, {}},
    {msg::LINKNOLIST2, {1, 2}},  // name, address
    {msg::LINKLOGGED, {}},
    {msg::LINKLOGGED2, {1, 2}},  // name, address
    {msg::LINKLOGGING, {}},
    {msg::LINKLOGGING2, {1, 2}},  // name, address
    {msg::LINKNOLINK, {}},
    {msg::LINKNOLINK2, {1, 2}},  // name, address
    {msg::LINKINVHANDLE, {}},
    {msg::LINKINVHANDLE2, {1, 2}},  // name, address
    {msg::LINKINVHANDLE3, {1, 2}},  // handle, server
    {msg::LINKINVIP, {}},
    {msg::LINKINVIP2, {1, 2}},  // name, address
    {msg::LINKERRLOGIN, {1}},  // host
    {msg::DELINKHUB, {1, 2}},  // host, hub host
    {msg::LINKINVPASS, {}},
    {msg::LINKINVPASS2, {1}},  // host
    {msg::LINKSRVLOGGED, {1}},  // host
    {msg::LINKSRVLOGGED2, {1}},  // name
    {msg::LINKLOGINERR, {1, 2}},  // host, payload
    {msg::LINKINVCONSOLE, {1, 2}},  // host, nick
    {msg::NOSUCHSERVER, {}},
    {msg::CANTDELINK, {1}},  // host
    {msg::DELINKREQ, {1, 2}},  // host, sender
    {msg::LINKSRVLOGGED3, {1, 2}},  // host, parent
    {msg::INVLINKHANDLE, {1, 2}},  // host, parent handle
    {msg::LINKINVHANDLE4, {1}},  // host
    {msg::DELINK2, {1, 2, 3, 4}},  // host, errno, error, operation
    {msg::REMOVESERVER, {1, 2}},  // sender, host
    {msg::CANTREMOVE, {1}},  // host
    {msg::LINKREQ2, {1}},  // host
    {msg::NUKEMSG, {}},
    {msg::KICKMSG, {}},
    {msg::KICKMSG2, {1}},  // server display name
    {msg::MINSHARE, {1, 2}},  // minimum, count
    {msg::MINSHARE3, {1, 2}},  // minimum MiB, MiB
    {msg::BLOCKEDWINMX, {}},
    {msg::BANEXPCHANGE, {1, 2, 3}},  // requester, ban, end
    {msg::BANREASONCHANGE, {1, 2, 3}},  // requester, ban, reason
    {msg::BANNED3, {1, 2}},  // ban mail, reason
    {msg::BANDWIDTHLIMIT, {}},
    {msg::ACCESSREG, {1, 2, 3, 4}},  // level, nick, host, console nick
    {msg::LINKNOLIST3, {1, 2}},  // name, address
    {msg::LINKNOLIST1, {}},
    {msg::OUTGOINGRESTRICTED, {1}},  // host
    {msg::LINKINVCONSOLE2, {1}},  // nick
    {msg::LINKINVCONSOLE3, {1, 2}},  // name, address
    {msg::LINKING, {}},
    {msg::INVALIDSOFTWARE, {}},
    {msg::ALREADYREGISTERED, {1, 2}},  // level, nick
    {msg::CANTKILL, {1}},  // host
    {msg::KILLSERVER, {1, 2}},  // sender, host
    {msg::SHARE_SHORT, {1}},  // path
    {msg::SHARE_ERROR, {1}},  // path
    {msg::SHARE_TIME, {1}},  // path
    {msg::SHARE_LIMIT, {1, 2}},  // path, limit
    {msg::SHARE_TOTAL_LIMIT, {1}},  // path
    {msg::SHARE_MEMORY_LIMIT, {1}},  // path
    {msg::SHARE_SMALL, {1}},  // path
    {msg::SHARE_LARGE, {1}},  // path
    {msg::NOSHARE_BITRATE, {1}},  // bitrate
    {msg::SHARE_10300, {}},  // none
};

TEST_F(ShippedTextsTest, EachTextTakesExactlyTheArgumentsItsCallerPasses) {
  for (const ExpectedArgs& expected : kExpectedArgs) {
    const std::string text = TextOf(expected.id);
    EXPECT_EQ(Placeholders(text), expected.args) << "id " << expected.id << ": " << text;
  }
}

TEST_F(ShippedTextsTest, LoadedTextsFillEveryPlaceholderTheCallerPasses) {
  Messages loaded;
  loaded.LoadBuiltInTexts();
  for (const ExpectedArgs& expected : kExpectedArgs) {
    const std::string line = loaded.Msg5(expected.id, "<a1>", "<a2>", "<a3>", "<a4>", "<a5>");
    for (int n = 1; n <= 5; ++n) {
      const bool shown = line.find("<a" + std::to_string(n) + ">") != std::string::npos;
      EXPECT_EQ(shown, expected.args.count(n) == 1) << "id " << expected.id << " $" << n << ": " << line;
    }
    EXPECT_EQ(line.find('$'), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace velkor
