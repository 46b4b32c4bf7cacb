// The "channels" file (one registered channel per line) and the channels' messages of the
// day ("chmotd." + the channel name, made safe as a file name).
#include <array>
#include <string>
#include <vector>

#include "core/masks.h"
#include "chat/channel_file.h"
#include "chat/chat.h"
#include "server/server.h"
#include "core/text.h"
#include "core/text_file.h"
#include "users/users.h"

namespace velkor {

namespace {

constexpr std::array<const char*, 5> kHeader = {
    "; ! このファイルは次回サーバーがシャットダウンしたとき上書きされます。",
    "; 編集中にサーバーが稼動していないことを確認してください。",
    ";",
    "; 形式: チャンネル名 \"トピック\" 定員 レベル 管理 プライベート トピック変更可能 \"入室禁止者\" \"オペレーター\" \"発言権者\"",
    ";",
};

// Bytes that stay as they are in a file name: letters, digits and punctuation that no
// common file system gives a meaning. Everything else (path separators, "%" itself,
// blanks, control and non-ASCII bytes, characters other systems forbid) is written %XX.
bool IsPlainFileNameByte(unsigned char b) {
  if ((b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z')) return true;
  switch (b) {
    case '!': case '#': case '$': case '&': case '\'': case '(': case ')': case '+': case ',':
    case '-': case '.': case ';': case '=': case '@': case '[': case ']': case '^': case '_':
    case '`': case '{': case '}': case '~':
      return true;
    default:
      return false;
  }
}

// "<entry> " for every entry that can be read back, between quotes.
std::string ListField(const TStringQueue& list) {
  std::string out = "\"";
  for (const std::string& e : list) {
    if (!IsListEntry(e)) continue;
    out += e;
    out += ' ';
  }
  out += '"';
  return out;
}

// Blank-separated entries of a list field.
std::vector<std::string> ListEntries(const std::string& field) {
  std::vector<std::string> out;
  SplitLine(field, out);
  return out;
}

void LoadMotdOf(Server& s, TChannel& ch) {
  if (!ch.Motd.LoadFromFile(s.ProgramDir + ChannelMotdFileName(ch.Name))) DefaultChannelMotd(ch.Name, ch.Motd);
}

// A channel from one line of the file; null for a line that names no channel.
std::unique_ptr<TChannel> ChannelFromLine(Server& s, const std::string& line) {
  std::vector<std::string> f;
  if (SplitLine(line, f) < 7 || f[0] == ";") return nullptr;
  std::string name = NormalizeChannelName(f[0], s.settings.channels.irc_style, s.settings.channels.lower_case);
  if (name.empty()) return nullptr;
  auto ch = std::make_unique<TChannel>(name);
  LoadMotdOf(s, *ch);
  ch->Topic = SafeTopic(f[1]);
  ch->Limit = static_cast<int32_t>(std::clamp<int64_t>(ParseIntDef(f[2], 100), INT32_MIN, INT32_MAX));
  std::optional<int64_t> level = ParseInt(f[3]);
  ch->Level = level ? static_cast<uint8_t>(std::clamp<int64_t>(*level, kLevelLeech, kLevelConsole))
                    : ParseLevel(f[3], s.settings.levels);
  ch->Modes = kChannelRegistered;
  if (f[4] == "1") ch->Modes |= kChannelModerated;
  if (f[5] == "1") ch->Modes |= kChannelPrivate;
  if (f[6] == "1") ch->Modes |= kChannelTopic;
  if (f.size() > 7)
    for (const std::string& e : ListEntries(f[7])) ch->Bans.Append(NormalizeMask(e));
  if (f.size() > 8)
    for (const std::string& e : ListEntries(f[8])) ch->Operators.Append(LowerCase(e));
  if (f.size() > 9)
    for (const std::string& e : ListEntries(f[9])) ch->Voiced.Append(LowerCase(e));
  return ch;
}

// The name can stand as the first field of a line. Names that came over a link are not
// normalised and may hold anything.
bool IsStorableName(const std::string& name) { return IsListEntry(name) && name != ";"; }

}  // namespace

std::string ChannelMotdFileName(std::string_view channel) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "chmotd.";
  for (char c : channel) {
    const auto b = static_cast<unsigned char>(c);
    if (IsPlainFileNameByte(b)) {
      out += c;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

std::string ChannelFileLine(const TChannel& ch) {
  return ch.Name + " \"" + SafeTopic(ch.Topic) + "\" " + std::to_string(ch.Limit) + " " + std::to_string(ch.Level) +
         (ch.HasMode(kChannelModerated) ? " 1" : " 0") + (ch.HasMode(kChannelPrivate) ? " 1" : " 0") +
         (ch.HasMode(kChannelTopic) ? " 1 " : " 0 ") + ListField(ch.Bans) + " " + ListField(ch.Operators) + " " +
         ListField(ch.Voiced);
}

void LoadChannels(Server& s) {
  // A file that is there but cannot be used must not be replaced by the next save.
  const DataFileLoad load = LoadDataFile(s.ProgramDir + "channels", [&s](const std::vector<std::string>& lines) {
    LineTally tally;
    for (const std::string& line : lines) {
      const std::string_view text = TrimView(line);
      if (text.empty() || text.front() == ';') continue;
      ++tally.data_lines;
      std::unique_ptr<TChannel> ch = ChannelFromLine(s, line);
      if (!ch) continue;
      ++tally.entries;
      // The first line of a name wins; a repeated name would otherwise be unreachable.
      if (!s.chat->channels.Find(ch->Name)) s.chat->channels.Add(std::move(ch));
    }
    return tally;
  });
  s.NoteDataFileLoad("channels", load);
}

bool SaveChannels(Server& s) {
  std::vector<std::string> lines(kHeader.begin(), kHeader.end());
  for (const auto& ch : s.chat->channels) {
    if (!ch->HasMode(kChannelRegistered)) continue;
    if (!IsStorableName(ch->Name)) {
      s.logs.LogError("SaveChannels: channel name \"" + SafeTopic(ch->Name) + "\" cannot be stored; not saved");
      continue;
    }
    lines.push_back(ChannelFileLine(*ch));
    ch->Motd.SaveToFile(s.ProgramDir + ChannelMotdFileName(ch->Name));
  }
  return WriteFileAtomic(s.ProgramDir + "channels", JoinTextLines(lines));
}

void ReloadChannelMotd(Server& s, const std::string& channel) {
  if (TChannel* ch = s.chat->channels.Find(channel)) LoadMotdOf(s, *ch);
}

bool SaveChannelMotdText(Server& s, const std::string& channel, const std::vector<std::string>& lines) {
  const bool written = WriteFileAtomic(s.ProgramDir + ChannelMotdFileName(channel), JoinTextLines(lines));
  ReloadChannelMotd(s, channel);
  return written;
}

}  // namespace velkor
