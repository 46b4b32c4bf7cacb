/*
 * Runs the ">" commands that users type in a channel. RunChannelCommand splits the line into a
 * word and the rest, then looks the word up in a table that maps it to a numbered protocol
 * command. Such a command goes through ProcessCommand like one sent by a client, so its own
 * handler tests the rights; words outside the table are handled here and test levels themselves
 * where needed. The request travels in s.current: the caller must have set its channel and user,
 * and its command and query are overwritten on the way.
 */
#include "chat/channel_command_line.h"

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "chat/chat.h"
#include "chat/services.h"
#include "config/message_ids.h"
#include "core/text.h"
#include "core/time_text.h"
#include "net/dispatch.h"
#include "server/server.h"
#include "share/share.h"
#include "users/users.h"

namespace velkor {

namespace {

constexpr const char* kVersionLine = "Velkor 2.3.0 (build 103 - 1 November 2002)";

// Who may see a help line.
enum class Shown { kAlways, kOperator, kModerator, kAdmin, kConsole, kTopic };

// `shown` affects the listing and nothing else. Hiding a line does not forbid the command, whose
// rights are tested when it runs.
struct HelpLine {
  std::string_view text;
  Shown shown;
};

// Listed in this order and kept apart from kWords, so a new command needs an entry in both to work
// and be seen. Some words, such as "wallop" and "motd", work without a help line.
constexpr HelpLine kHelp[] = {
    {">admin <sub-command> [<args>...] \t- 管理者用コマンド. \">admin help\" で詳細", Shown::kOperator},
    {">ban <user> \t\t\t- このチャンネルからユーザーを入室禁止", Shown::kOperator},
    {">banclear \t\t\t- 入室禁止をすべて解除", Shown::kOperator},
    {">banip <user> \t\t\t- IPを指定して入室禁止", Shown::kOperator},
    {">banlist \t\t\t\t- チャンネルの入室禁止者を一覧", Shown::kOperator},
    {">clear [reason] \t\t\t- このチャンネルからすべてのユーザーを追放", Shown::kModerator},
    {">cls \t\t\t\t- 画面をクリア", Shown::kConsole},
    {">console \t\t\t- サーバーの制御端末ユーザーの名前を表示", Shown::kAlways},
    {">deop <user> [<user2> ...] \t\t- このチャンネルのオペレーターからはずす", Shown::kModerator},
    {">drop [reason] \t\t\t- このチャンネルを削除", Shown::kModerator},
    {">me <message> \t\t\t- emote(感情表現)", Shown::kAlways},
    {">ghost [<user>] \t\t\t- あなたと同じIPでゴーストになっているユーザーを切断", Shown::kAlways},
    {">help \t\t\t\t- このメッセージを表示", Shown::kAlways},
    {">invite <user> \t\t\t- ユーザーをチャンネルに招待", Shown::kAlways},
    {">kick <user> [reason] \t\t- このチャンネルからユーザーを追放", Shown::kOperator},
    {">level <level> \t\t\t- チャンネルに入室できる最低ユーザーレベルを設定", Shown::kModerator},
    {">listfriends \t\t\t- 友人リストを表示", Shown::kAdmin},
    {">limit <number> \t\t\t- チャンネルの定員を設定", Shown::kOperator},
    {">mode [+|- <mode> ...] \t\t- チャンネルモードの変更", Shown::kOperator},
    {">op <user> [<user2> ...] \t\t- このチャンネルのオペレーターにする", Shown::kModerator},
    {">oplist \t\t\t\t- すべてのオペレーターの一覧(\"User\"レベルの人のみ)", Shown::kModerator},
    {">opemote <message> \t\t- このチャンネルのすべてのオペレーターに感情メッセージを送る", Shown::kOperator},
    {">opsay <message> \t\t- このチャンネルのすべてのオペレーターにメッセージを送る", Shown::kOperator},
    {">part \t\t\t\t- このチャンネルから退室", Shown::kAlways},
    {">raw <number> [arguments ...] \t- コマンドを番号で指定して実行", Shown::kModerator},
    {">remove <channel> [reason] \t- 他のチャンネルを削除", Shown::kModerator},
    {">server <sub-command> [<args>...] \t- サーバーリンクのコマンド. \">server help\" で詳細", Shown::kModerator},
    {">showserver <user> \t\t- ユーザーがログインしているサーバーを表示", Shown::kModerator},
    {">topic [topic] \t\t\t- 新しいトピックを設定", Shown::kTopic},
    {">unban <user> \t\t\t- ユーザーの入室禁止を解除", Shown::kOperator},
    {">unvoice <user> [<user2> ...] \t- 発言権を取り上げる", Shown::kOperator},
    {">usermode [+|- <mode> ...] \t\t- あなたのモードを変更. \">usermode help\" でモード一覧", Shown::kAlways},
    {">version \t\t\t- サーバーソフトウェアのバージョンを表示", Shown::kAlways},
    {">voice <user> [<user2> ...] \t\t- ユーザーにこのチャンネルでの発言権を与える", Shown::kOperator},
    {">whois <user> \t\t\t- ユーザーの情報を取得", Shown::kAlways},
};

// How a word's payload is made: the channel in front of the rest, or the rest alone.
enum class Payload { kChannel, kRest };

// In #room, ">kick bob" uses kChannel and sends "#room bob", while ">whois bob" uses kRest and
// sends "bob".
struct CommandWord {
  std::string_view word;
  int code;
  Payload payload;
  std::string_view usage;  // the reply when nothing follows the word; empty: run anyway
};

// Matched on the whole word, so an alias needs a row of its own, as "o" has beside "opsay". "drop"
// and "remove" share 10207 but not the payload: the first names the channel it is typed in, the
// second takes the name from the writer.
constexpr CommandWord kWords[] = {
    {"opsay", 10208, Payload::kChannel, {}},        {"o", 10208, Payload::kChannel, {}},
    {"opme", 8118, Payload::kChannel, {}},          {"opemote", 8118, Payload::kChannel, {}},
    {"me", 824, Payload::kChannel, {}},             {"emote", 824, Payload::kChannel, {}},
    {"wallop", 627, Payload::kRest, {}},            {"announce", 628, Payload::kRest, {}},
    {"usermode", 10203, Payload::kRest, {}},        {"um", 10203, Payload::kRest, {}},
    {"showserver", 10119, Payload::kRest, "書式: >showserver <user>"},
    {"ss", 10119, Payload::kRest, "書式: >showserver <user>"},
    {"banlist", 420, Payload::kChannel, {}},        {"ban", 422, Payload::kChannel, "書式: >ban <user>"},
    {"banip", 8111, Payload::kChannel, "書式: >banip <user>"},
    {"unban", 423, Payload::kChannel, "書式: >unban <user>"},
    {"banclear", 424, Payload::kChannel, {}},
    {"op", 10204, Payload::kChannel, "書式: >op <user> [<user2> ...]"},
    {"deop", 10205, Payload::kChannel, "書式: >deop <user> [<user2> ...]"},
    {"voice", 10211, Payload::kChannel, "書式: >voice <user> [<user2> ...]"},
    {"unvoice", 10212, Payload::kChannel, "書式: >unvoice <user> [<user2> ...]"},
    {"kick", 829, Payload::kChannel, "書式: >kick <user> [reason]"},
    {"mode", 10209, Payload::kChannel, {}},         {"whois", 603, Payload::kRest, {}},
    {"w", 603, Payload::kRest, {}},                 {"topic", 410, Payload::kChannel, {}},
    {"drop", 10207, Payload::kChannel, {}},         {"remove", 10207, Payload::kRest, "書式: >remove <channel> [reason]"},
    {"clear", 820, Payload::kChannel, {}},          {"part", 401, Payload::kChannel, {}},
    {"limit", 826, Payload::kChannel, {}},          {"level", 823, Payload::kChannel, {}},
    {"invite", 10210, Payload::kChannel, "書式: >invite <user>"},
    {"ghost", 8120, Payload::kRest, {}},
};

void Reply(Server& s, const std::string& text) { ReplyError(s, text, false); }

// The first test matters when there is neither a connection nor a console user: two null pointers
// would compare equal and pass for the console.
bool IsConsole(const Server& s) { return s.current.connection && s.current.connection == s.users->ConsoleUser; }

// Runs a command for the writer in the channel's context (query 4).
void Run(Server& s, int code, const std::string& payload) {
  // Without a local connection there is nobody to run the command for, and it is dropped silently.
  // Otherwise s.current.cmd is replaced, so callers must not expect the old command there
  // afterwards.
  TLocalUser* c = s.current.connection;
  if (!c) return;
  s.current.cmd.id = code;
  s.current.cmd.cmd = payload;
  ProcessCommand(s, c, kQueryChannel);
}

// Needs s.current.user, which RunChannelCommand has tested. Each line is judged by the reader's
// own rights, and "." closes the list.
void HelpListing(Server& s, const TChannel& channel) {
  const TOnlineUser& u = *s.current.user;
  const bool op = channel.IsOperator(u);
  if (!IsConsole(s)) Reply(s, std::string(kVersionLine) + " help.");
  Reply(s, "利用できるコマンドの一覧 :");
  for (const HelpLine& line : kHelp) {
    bool shown = false;
    switch (line.shown) {
      case Shown::kAlways: shown = true; break;
      case Shown::kOperator: shown = op; break;
      case Shown::kModerator: shown = u.Level >= kLevelModerator; break;
      case Shown::kAdmin: shown = u.Level >= kLevelAdmin; break;
      case Shown::kConsole: shown = IsConsole(s); break;
      // Where the channel has the topic mode, everyone sees the topic line; elsewhere its
      // operators do.
      case Shown::kTopic: shown = op || channel.HasMode(kChannelTopic); break;
    }
    if (shown) Reply(s, std::string(line.text));
  }
  Reply(s, ".");
}

void ChannelMotd(Server& s, const TChannel& channel) {
  for (const std::string& line : channel.Motd) {
    std::string text;
    if (!line.empty()) {
      // The line is sent between double quotes, so quotes inside it become backquotes first;
      // otherwise they would end the text early.
      text = MotdSubstitute(s, ReplaceAll(line, "\"", "`"), s.current.user);
      // Tested after the substitution, so a line that starts with ";" only once its variables are
      // filled in is left out too. Empty lines skip this block and are sent as empty text, which
      // keeps the spacing.
      if (!text.empty() && text[0] == ';') continue;
    }
    SendToUser(s, s.current.user, 824, channel.Name + " Server \"" + text + "\"");
  }
}

void ListFriends(Server& s) {
  Reply(s, "Friend:        \t\tTime online:");
  for (const std::string& f : s.users->FriendsList) {
    std::string line = f;
    // A friend who is offline is listed by name alone. Both times are widened to signed 64 bits
    // before subtracting, so a login time ahead of the clock gives a negative number and not a
    // huge one.
    if (const TOnlineUser* u = s.users->OnlineUsers.Find(f))
      line += "    \t\t" + Duration(static_cast<int64_t>(s.NowUnix) - static_cast<int64_t>(u->LoginTime));
    Reply(s, line);
  }
  Reply(s, ".");
}

// The keyword records that equal `word`, one per share category.
void KeywordReport(Server& s, const std::string& word) {
  const ShareIndex& index = KeywordIndex(s);
  // A longer word skips the search and is answered with "." alone.
  if (word.size() <= 16) {
    for (int category = 0; category < ShareIndex::kCategories; ++category) {
      const int bucket = ShareIndex::BucketOf(category, word);
      if (bucket < 0) return;  // no word begins so
      const KeywordHandle k = index.FindKeyword(bucket, word);
      if (!k) continue;
      const ShareIndex::KeywordRecord& r = index.Keyword(k);
      Reply(s, "i=" + std::to_string(category) + " keyword=" + std::string(r.Keyword()) + " count=" +
                   std::to_string(r.count) + " total=" + std::to_string(r.total) + " available=" +
                   std::to_string(r.available));
    }
  }
  Reply(s, ".");
}

int64_t MillisecondsSince(std::chrono::steady_clock::time_point start) {
  // Whole milliseconds, rounded down: 1.9 ms is reported as 1. The steady clock is unaffected when
  // the system time is changed.
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// The console's timing and dump diagnostics.
void Diagnostics(Server& s, const std::string& word) {
  using Clock = std::chrono::steady_clock;
  // Sends 10000 made-up files through the real share command on the console's own connection, so
  // this changes the live share index. The files are not taken back here; "dotest2" unshares
  // everything.
  if (word == "dotest") {
    std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<int> letter('a', 'y');
    auto path = [&](const std::string& prefix) {
      std::string title;
      for (int i = 0; i < 11; ++i) title += static_cast<char>(letter(random));
      return prefix + "C:\\Velkor test\\Test artist - " + title + ".mp3";
    };
    // The loop overwrites s.current.cmd, so the command as typed is kept and put back before the
    // first reply.
    const TNapCmd asked = s.current.cmd;
    Clock::time_point start = Clock::now();
    for (int i = 0; i < 10000; ++i) {
      s.current.cmd.id = 100;
      s.current.cmd.cmd = "\"" + path("") + "\" 0 3414395 128 44100 213";
      ProcessCommand(s, s.current.connection, kQueryClient);
    }
    // The share commands ran as kQueryClient. The query is set back so that the replies take the
    // channel's path again.
    s.current.query = kQueryChannel;
    s.current.cmd = asked;
    Reply(s, "10000ファイルの共有にかかった時間: " + std::to_string(MillisecondsSince(start)) + "ミリ秒");
    start = Clock::now();
    WordList scratch;
    // Times the keyword extraction alone, without sharing anything. The time includes making each
    // random path, and the number in front keeps the paths distinct.
    for (int i = 0; i < 10000; ++i) KeywordIndex(s).ExtractShareKeywords(path(std::to_string(i)), scratch);
    Reply(s, "これらのファイルのキーワードの取得にかかった時間: " + std::to_string(MillisecondsSince(start)) + "ミリ秒");
  } else if (word == "dotest2") {
    // Unshares all files of the console's connection, not just those made by "dotest".
    const Clock::time_point start = Clock::now();
    s.current.cmd.id = 110;
    s.current.cmd.cmd.clear();
    ProcessCommand(s, s.current.connection, kQueryClient);
    s.current.query = kQueryChannel;
    Reply(s, "すべてのファイルを共有からはずすのにかかった時間: " + std::to_string(MillisecondsSince(start)) + "ミリ秒");
  } else if (word == "dotest3") {
    const std::string a = "velkor text one", b = "velkor text number two";
    // Volatile, so that the compiler must keep the additions and cannot drop the loops as having
    // no effect. The strings have 15 and 22 characters, so the second loop is decided by the sizes
    // alone.
    volatile int same = 0;
    Clock::time_point start = Clock::now();
    for (int i = 0; i < 100000001; ++i) same = same + (a == b);
    Reply(s, "直接比較: " + std::to_string(MillisecondsSince(start)) + "ミリ秒");
    start = Clock::now();
    for (int i = 0; i < 100000001; ++i) same = same + (a.size() == b.size() && a == b);
    Reply(s, "length()を通した比較: " + std::to_string(MillisecondsSince(start)) + "ミリ秒");
  } else if (word == "dotest4") {
    const ShareIndex& index = KeywordIndex(s);
    for (int b = 0; b < ShareIndex::kBucketCount; ++b) {
      const ShareIndex::Bucket& bucket = index.GetBucket(b);
      if (bucket.count <= 0) continue;
      // Undoes a bucket number built as (category * kFirstChars + first) * kLengths + (length -
      // 2). Bucket 0 is category 0, first 0, length 2; bucket kLengths is first 1, again with
      // length 2.
      const int category = b / (ShareIndex::kFirstChars * ShareIndex::kLengths);
      const int first = b / ShareIndex::kLengths % ShareIndex::kFirstChars;
      const int length = b % ShareIndex::kLengths + 2;
      Reply(s, "db_keywords[" + std::to_string(category) + "," + std::to_string(first) + "," + std::to_string(length) +
                   "].count=" + std::to_string(bucket.count));
      // The records of a bucket form a chain of handles, and a null handle ends it.
      for (KeywordHandle k = bucket.head; k; k = index.Keyword(k).Next)
        Reply(s, "keyword=" + std::string(index.Keyword(k).Keyword()) + " count=" + std::to_string(index.Keyword(k).count));
    }
    Reply(s, ".");
  }
}

}  // namespace

void RunChannelCommand(Server& s, const std::string& text) {
  // The channel is looked up by name, as it may have gone since the line was written. If it has,
  // or if there is no user, the command ends without a reply.
  TChannel* channel = s.chat->channels.Find(s.current.channel);
  if (!channel || !s.current.user) return;
  // Set before anything is answered, because usage texts and the other direct replies below do not
  // pass through Run.
  s.current.query = kQueryChannel;
  const TOnlineUser& u = *s.current.user;
  std::vector<std::string> args = SplitArgs(text);
  // A bare ">" or an empty line becomes ">help". The word therefore has at least one character,
  // which the erase below removes as the ">" prefix. Case does not matter: ">KICK" is found as
  // "kick".
  std::string word = args.empty() || args[0].size() < 2 ? std::string(">help") : LowerCase(args[0]);
  std::string rest = args.size() > 1 ? std::string(TrimView(SkipArgs(text, 1))) : std::string();
  // Counts the arguments after the word. The test for empty avoids subtracting from zero, which
  // would wrap to a huge unsigned value.
  size_t n = args.empty() ? 0 : args.size() - 1;
  s.current.cmd.id = 0;
  s.current.cmd.cmd = rest;
  word.erase(0, 1);
  if (IsDigits(word)) {  // ">606 bob 2" is ">raw 606 bob 2"
    rest = rest.empty() ? word : word + " " + rest;
    word = "raw";
    // The number has become an argument of "raw", so it must be counted. Without this, ">606"
    // alone would have n at 0 and show the help instead of running command 606.
    ++n;
  }
  // Trimmed because an empty rest leaves a blank behind: "#room " becomes "#room".
  const std::string channelPayload = std::string(TrimView(channel->Name + " " + rest));
  for (const CommandWord& w : kWords) {
    if (w.word != word) continue;
    if (n == 0 && !w.usage.empty()) return Reply(s, std::string(w.usage));
    // The handlers of 826 and 823 demand a value, so a bare ">limit" or ">level" is answered here
    // with the current setting and never reaches them.
    if (n == 0 && w.code == 826) return Reply(s, s.messages.Msg1(msg::CHLIMIT, int64_t{channel->Limit}));
    if (n == 0 && w.code == 823) return Reply(s, s.messages.Msg1(msg::CHLEVEL2, LevelName(channel->Level, s.settings.levels)));
    // The command may part the user or drop the channel, so `channel` must not be used after this;
    // hence the return.
    Run(s, w.code, w.payload == Payload::kChannel ? channelPayload : rest);
    return;
  }
  if (word == "raw") {
    if (n == 0) return HelpListing(s, *channel);
    // Text that is not a number gives 0, which the range test below turns away without a reply.
    // ">raw 606 bob 2" runs command 606 with "bob 2".
    const int64_t code = ParseIntDef(FirstArg(rest), 0);
    if (code > 0 && code < 65536) Run(s, static_cast<int>(code), std::string(TrimView(SkipArgs(rest, 1))));
  } else if (word == "admin" || word == "a") {
    RunAdminCommand(s, rest);
  } else if (word == "server" || word == "s") {
    // An optional hook: while it is unset, ">server" does nothing and sends no reply.
    if (s.chat->server_subcommand) s.chat->server_subcommand(s, rest);
  } else if (word == "say") {
    // accepted; nothing to do
  } else if (word == "oplist") {
    // Tested here because this word has no numbered command behind it whose handler would do so.
    // The same goes for "listfriends" below.
    if (u.Level < kLevelModerator) return ReplyAccessDenied(s);
    for (const std::string& op : channel->Operators) Reply(s, op);
    Reply(s, ".");
  } else if (word == "listfriends" || word == "lf") {
    if (u.Level < kLevelAdmin) return ReplyAccessDenied(s);
    ListFriends(s);
  } else if (word == "motd") {
    ChannelMotd(s, *channel);
  } else if (word == "console") {
    Reply(s, ConsoleNick(s));
  } else if (word == "version") {
    Reply(s, kVersionLine);
  } else if (word == "help") {
    HelpListing(s, *channel);
  } else if (word == "kw") {
    // Keyword buckets start at length 2, so shorter words cannot be found. They are ignored, as
    // are requests from below moderator, without a reply.
    if (u.Level >= kLevelModerator && rest.size() >= 2) KeywordReport(s, rest);
  } else if (word == "dotest" || word == "dotest2" || word == "dotest3" || word == "dotest4") {
    // Writers other than the console get no answer at all, not even that the command is unknown.
    if (IsConsole(s)) Diagnostics(s, word);
  } else {
    Reply(s, "\"" + word + "\"は不明なコマンドです。\">help\"でコマンド一覧が見れます。");
  }
}

}  // namespace velkor
