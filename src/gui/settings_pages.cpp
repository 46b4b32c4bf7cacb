/*
 * Describes the pages of the settings dialog as plain data: each page is a list of fields that say
 * which control to make, which setting it edits, in what range and unit, and which other control
 * it depends on. Small builders make one Field each, the page functions string them together, and
 * MakePages puts the pages in order. No widget is made and no setting is read or written here.
 * Pages builds the table at its first call and hands out the same one from then on, and ColourKeys
 * is derived from it. Control, section and key names are plain strings, so the compiler does not
 * catch a misspelt one.
 */
#include "gui/settings_pages.h"

#include <string_view>

namespace velkor::gui::settings {

namespace {

// The other builders all go through here, so a member that is not set below keeps Field's own
// default until a builder or a chained call changes it. Pass string literals: key is kept as a
// bare pointer (ColourKeys hands it on as one), so text from a temporary would be gone by the time
// it is read.
Field Make(const char* name, Kind kind, const char* caption, const char* section, const char* key, Target target) {
  Field f;
  f.name = name;
  f.kind = kind;
  f.caption = caption;
  f.section = section;
  f.key = key;
  f.target = target;
  return f;
}

// Starts with Target::kMemory, as Number, Check, Radio and Colour do. A page refines the returned
// field with chained calls in the same expression, so a field without any is a plain memory
// setting.
Field Text(const char* name, const char* caption, const char* section, const char* key) {
  return Make(name, Kind::kText, caption, section, key, Target::kMemory);
}

// The bounds are in the unit the operator sees, not the one the setting is held in. With 10 to 300
// and .Factor(1000), the field takes 10 to 300 seconds and the setting holds 10000 to 300000.
Field Number(const char* name, const char* caption, const char* section, const char* key, int64_t min, int64_t max) {
  Field f = Make(name, Kind::kNumber, caption, section, key, Target::kMemory);
  f.min = min;
  f.max = max;
  return f;
}

Field Check(const char* name, const char* caption, const char* section, const char* key) {
  return Make(name, Kind::kCheck, caption, section, key, Target::kMemory);
}

// Each radio stands for one value of a setting, so a group is several Radio fields with the same
// section and key and a different choice. The choice is the value itself and not the position on
// the page: radios can be moved freely, but renumbering one changes what an existing setting
// means.
Field Radio(const char* name, const char* caption, const char* section, const char* key, int32_t choice) {
  Field f = Make(name, Kind::kRadio, caption, section, key, Target::kMemory);
  f.choice = choice;
  return f;
}

// A note has no name, section or key and its target is kNone, so there is nothing to load into it
// or store from it. The text travels in the caption.
Field Note(const char* text) { return Make("", Kind::kNote, text, "", "", Target::kNone); }

// The fields of a page are one flat list, so a box around some of them is written as an opening
// and a closing marker. Each Group needs its GroupEnd further down the same list.
Field Group(const char* caption) { return Make("", Kind::kGroup, caption, "", "", Target::kNone); }
Field GroupEnd() { return Make("", Kind::kGroupEnd, "", "", "", Target::kNone); }

// Opens a run of fields set in n columns, which lasts until ColumnsEnd. Inside a group the run has
// to be closed before the GroupEnd, as the MP3 page does.
Field Columns(int n) {
  Field f = Make("", Kind::kColumns, "", "", "", Target::kNone);
  f.columns = n;
  return f;
}
Field ColumnsEnd() { return Make("", Kind::kColumnsEnd, "", "", "", Target::kNone); }

// A button edits no setting, so its target is kNone and the action alone tells what a press does.
// A new kind of button therefore needs its own Action value, handled where the dialog runs
// actions.
Field Button(const char* name, const char* caption, Action action) {
  Field f = Make(name, Kind::kButton, caption, "", "", Target::kNone);
  f.action = action;
  return f;
}

// The section is fixed, so a colour is given by its key alone. The kind matters beyond this page:
// ColourKeys collects the fields that have it.
Field Colour(const char* name, const char* caption, const char* key) {
  return Make(name, Kind::kColour, caption, "Colors", key, Target::kMemory);
}

// ---------------------------------------------------------------- the pages

Page Main() {
  // Most settings here pass a text to .File, numbers included: the handle gets "0", not 0.
  // RegisteredUser has no such call and keeps the memory target that Text gave it. The handle in
  // use has a value field of its own because the edit field may hold 0, which asks for a random
  // handle at each start and so does not tell which number is in effect.
  return {"sh_main", "S_ITEM_MAIN", "S_TEXT_MAIN", true, false, {
      Text("edit_main_ports", "サーバーポート(半角空白で区切る):", "Server", "Ports").File("3456 8888"),
      Text("edit_main_host", "サーバーホスト名:", "Server", "ReportHost").File("localhost"),
      Text("edit_main_listenip", "サーバーソケットをバインドするIPアドレス:", "Server", "SocketsInterface")
          .FileAndMemory("0.0.0.0"),
      Number("edit_main_handle", "サーバーハンドル:", "Server", "ServerHandle", 0, 65535).File("0"),
      Make("lbl_handle", Kind::kValue, "", "", "", Target::kHandleInUse),
      Note("ハンドルはネットワークの中でこのサーバーを見分ける番号です。0にすると起動するたびに"
           "ランダムなハンドルを選びます。"),
      Text("edit_main_remoteadmin", "メインのリモート管理者名:", "Server", "RegisteredUser"),
      Note("このアカウントを削除できるのはこのサーバーの端末ユーザーだけです。変更したらリンクを"
           "つなぎ直してください。"),
      Text("edit_main_alias", "サーバーのエイリアス名(空欄: なし):", "Server", "Alias")
          .File("localhost")
          .DefaultFrom("ReportHost")
          .Trim()
          .NoBlanks(),
      Note("エイリアスを使うと、ユーザーには本当のホスト名のかわりにエイリアスが見えます。"),
  }};
}

// Each pair of buffer sizes hangs on the box above it with WhileOff, since a size of one's own has
// a meaning only when the standard one is not used. The box is given by its control name, so
// renaming it means changing both WhileOff calls too.
Page Sockets() {
  return {"sh_sockets", "S_ITEM_SOCKETS", "S_TEXT_SOCKETS", false, true, {
      Check("cb_sockets_users_def", "ユーザーの標準のソケットバッファサイズを使う(標準は8Kb)", "Server",
            "UserSocketsDefault"),
      Number("edit_sockets_users_send", "ユーザーソケットの送信バッファサイズ(バイト):", "Server", "UserSocketsSend",
             1024, 32768).WhileOff("cb_sockets_users_def"),
      Number("edit_sockets_users_recv", "ユーザーソケットの受信バッファサイズ(バイト):", "Server", "UserSocketsRecv",
             1024, 32768).WhileOff("cb_sockets_users_def"),
      Check("cb_sockets_servers_def", "リンクサーバーの標準のソケットバッファサイズを使う", "Server",
            "ServerSocketsDefault"),
      Number("edit_sockets_servers_send", "サーバーソケットの送信バッファサイズ(バイト):", "Server",
             "ServerSocketsSend", 1024, 32768).WhileOff("cb_sockets_servers_def"),
      Number("edit_sockets_servers_recv", "サーバーソケットの受信バッファサイズ(バイト):", "Server",
             "ServerSocketsRecv", 1024, 32768).WhileOff("cb_sockets_servers_def"),
      Note("変更はこのあとにつながる接続から有効になります。"),
  }};
}

// The login timeout is typed in seconds and held in thousandths: 10 to 300 becomes 10000 to
// 300000. The box about link servers is worded as a ban while its setting is a permission, hence
// Invert: ticking it turns AcceptRemoteUserRegistrations off.
Page Users() {
  return {"sh_users", "S_ITEM_USERS", "S_TEXT_USERS", false, true, {
      Number("edit_users_limit", "ローカルユーザーの定員:", "Server", "MaxConnections", 0, 65535),
      Number("edit_users_clones", "同じIPアドレスからのユーザーの定員:", "Server", "MaxClones", 1, 256),
      Number("edit_users_logintimeout", "ログインタイムアウト(秒):", "Server", "TimeoutLogin", 10, 300).Factor(1000),
      Number("edit_users_maxaccept", "1分間に受け付ける新しいユーザー数(0=無制限):", "Server", "MaxUsersPerMinute", 0,
             255),
      Check("cb_users_reg_only", "登録済みユーザーのみログインを許可する", "Server", "RegisteredOnly"),
      Check("cb_users_reg_allow", "ユーザーが新しいアカウントを登録することを許可する", "Server", "AllowRegister")
          .While("cb_users_reg_only"),
      Check("cb_users_reconnect", "早すぎる再接続は許可しない (最大で3分時間をおく)", "Server", "ReconnectDelay"),
      Check("cb_users_noremote", "リンクサーバーからUserレベルでアカウント登録させない", "Servers",
            "AcceptRemoteUserRegistrations").Invert(),
      Check("cb_users_redirectcqex", "満員時は空いてるサーバーにリダイレクト(CQ_EXユーザーのみ)", "Server",
            "RedirectCQEX"),
      Text("edit_users_banmail", "Banされたユーザーへ知らせる連絡先(空欄可):", "Server", "BanMail"),
      Text("edit_users_redirecturl", "Webブラウザのリダイレクト先(空欄: 標準のエラー):", "Server", "RedirectURL"),
  }};
}

// The bandwidth and memory fields give 0 for both bounds. Their captions explain 0 as unlimited,
// so other numbers have to be possible and the pair is not a range that leaves just 0. Memory is
// typed in Mb and held in bytes: 64 becomes 67108864. The bandwidth box is inverted, as ticking it
// means that links between servers are not limited.
Page Limits() {
  return {"sh_limits", "S_ITEM_LIMITS", "S_TEXT_LIMITS", false, true, {
      Number("edit_limits_stats", "統計送信の間隔(秒):", "Server", "Stats", 30, 3600).Factor(1000),
      Number("edit_limits_hotlist", "ホットリストの定員:", "Server", "MaxHotList", 0, 255),
      Number("edit_limits_ignored", "無視リストの定員:", "Server", "MaxIgnoreList", 0, 255),
      Number("edit_limits_maxdown", "受信の最大帯域(バイト/秒, 0=無制限) :", "Server", "MaxBandwidthDown", 0, 0),
      Number("edit_limits_maxup", "送信の最大帯域(バイト/秒, 0=無制限) :", "Server", "MaxBandwidthUp", 0, 0),
      Check("cb_limits_limitservers", "サーバー間の接続のための帯域は制限しない", "Server", "LimitServersBandwidth")
          .Invert(),
      Number("edit_limits_memory", "メモリ上限 (Mb) (0 = 無制限):", "Server", "MemoryLimit", 0, 0).Factor(1048576),
  }};
}

// The lower bounds differ on purpose of meaning: the browse limits start at 0 because 0 stands for
// unlimited there, while the search limits start at 1 and have no such value. The limit for remote
// searches depends on remote searches not being switched off, hence WhileOff.
Page Search() {
  return {"sh_search", "S_ITEM_SEARCH", "S_TEXT_SEARCH", false, true, {
      Number("edit_search_defsearch", "検索結果の表示数の標準:", "Server", "DefSearchResults", 1, 65535),
      Number("edit_search_maxsearch", "検索結果の表示数の上限:", "Server", "MaxSearchResults", 1, 65535),
      Number("edit_search_searchespm", "1人が1分間にできる検索と参照の回数:", "Server", "MaxSearchesPM", 1, 30),
      Check("cb_search_disable_remote", "リンクサーバーからの検索要求を許可しない", "Server", "DisableRemoteSearch"),
      Number("edit_search_maxremote", "リモート検索要求の結果表示数の上限:", "Server", "MaxRemoteSearchResults", 1,
             65535).WhileOff("cb_search_disable_remote"),
      Number("edit_search_maxbrowse", "参照結果の表示数の上限 (0=無制限):", "Server", "MaxBrowseResults", 0, 65535),
      Number("edit_search_maxremotebrowse", "リンクサーバーのユーザーへの参照結果の上限 (0=無制限):", "Server",
             "MaxRemoteBrowseResults", 0, 65535),
  }};
}

// The message lengths count half-width characters, as their captions say, from 128 to 2044.
// IRCStyle and LowerCase are the two boxes here that use .File, and both captions say that a
// restart is needed. The flood limits and the warning all hang on cb_channels_floodenable by name,
// so they have to be kept in step with it.
Page Channels() {
  return {"sh_channels", "S_ITEM_CHANNELS", "S_TEXT_CHANNELS", false, true, {
      Number("edit_channels_max", "ユーザー1人が入室できるチャンネル数:", "Channels", "MaxChannels", 0, 15),
      Number("edit_channels_max2", "サーバーのチャンネル数上限:", "Channels", "MaxChannelsTotal", 0, 1023),
      Number("edit_channels_maxmessage", "チャンネルでの発言の字数制限(半角で数える):", "Channels", "MaxChatMessage",
             128, 2044),
      Number("edit_channels_maxprivmessage", "IMの文字数制限(半角で数える):", "Channels", "MaxPrivateMessage", 128,
             2044),
      Check("cb_channels_allowcreate", "ユーザーがチャンネルを作ることを許可する", "Channels", "AllowCreate"),
      Check("cb_channels_blockcqex", "メッセージでCQ_EXの色を無効にする", "Channels", "BlockCQEXColors"),
      Check("cb_channels_oldwallop", "チャンネルオペレーター向けメッセージをopennap形式にする", "Channels", "OldOpSay"),
      Check("cb_channels_showops", "\"Serverは～をオペレーターにしました\"メッセージをmods+に表示", "Channels",
            "ShowOperators"),
      Check("cb_channels_irc", "チャンネル名の頭に#をつける(変更後は再起動が必要)", "Channels", "IRCStyle").File("0"),
      Check("cb_channels_low", "チャンネル名には小文字だけつかう(要再起動)", "Channels", "LowerCase").File("0"),
      Check("cb_channels_preventshout", "チャンネルでのSHOUTINGを防ぐ", "Channels", "PreventShouting"),
      Check("cb_channels_floodenable", "荒らし防止機能を有効にする", "Channels", "FloodEnabled"),
      Number("edit_channels_flood_user", "10秒間にこの数の発言をしたユーザーを発言禁止にする:", "Channels",
             "FloodRepeat", 1, 64).While("cb_channels_floodenable"),
      Number("edit_channels_flood_same", "10秒間にこの数の同じ発言をしたユーザーを発言禁止にする:", "Channels",
             "FloodSame", 1, 64).While("cb_channels_floodenable"),
      Check("cb_channels_flood_warn", "発言禁止の前に警告する (発言内容が全部同じだと動作しません)", "Channels",
            "FloodWarning").While("cb_channels_floodenable"),
  }};
}

Page Links() {
  // The same hint serves both server lists below. The pointer is local but the literal it points
  // to lasts as long as the program, so the fields may outlive this call.
  const char* servers = "サーバー名を半角空白で区切って入力";
  // Four radios share AllowLink, with the values 0 to 3, and the one for 1 carries kDefaultChoice.
  // The two list fields have no caption of their own: each is explained by the row just before it,
  // so a row put in between would leave the list without a label. Both lists are marked Lower, so
  // server names are treated as lower case.
  return {"sh_links", "S_ITEM_LINKS", "S_TEXT_LINKS", false, true, {
      Radio("cb_link_all", "外からのサーバー接続をすべて許可", "Server", "AllowLink", 0),
      Radio("cb_link_list", "サーバーリストのサーバーだけ許可", "Server", "AllowLink", 1).Flags(kDefaultChoice),
      Radio("cb_link_none", "すべて拒否", "Server", "AllowLink", 2),
      Radio("cb_link_list2", "右のリストのサーバーだけ許可 :", "Server", "AllowLink", 3),
      Text("edit_link_list", "", "Server", "AllowedServers").Lower().Hint(servers),
      Check("cb_link_noautoconnect", "少なくとも1つのサーバーにリンク中のときは，自動接続しない", "Server", "LinkOnly1"),
      Check("cb_link_restrictoutgoing", "リモートサーバーのmods+が行う接続は次のサーバーだけ許可", "Server",
            "RestrictOutgoingConnections"),
      Text("edit_link_outgoinglist", "", "Server", "RestrictedList").Lower().Hint(servers),
      Check("cb_link_hub", "ネットワークのハブ(軸)として動作する", "Server", "NetworkHub"),
      Check("cb_link_syncban", "このサーバーに接続したときBanリストを同期する", "Server", "SyncBans"),
      Check("cb_link_syncreg", "サーバーがハブにリンクしたとき登録済みアカウントを同期する", "Server", "SyncRegistered"),
      Note("ハブにはmods+だけがログインでき、共有ファイルを持たず、Napigatorにも登録されません。"),
      Check("cb_meta_enabled", "メタサーバーとして動作(要再起動)", "Server", "MetaServer"),
      Number("edit_meta_port", "メタポート: ", "Server", "MetaPort", 1, 65535),
      Note("メタポートにつないだクライアントは、リンク中のいちばん空いているサーバーにリダイレクトされます。"),
  }};
}

// These four boxes are independent of each other: results and requests are switched separately,
// for searching and for browsing. None is inverted, so a ticked box means the setting is on and
// the data is held back during lag.
Page Links2() {
  return {"sh_links2", "S_ITEM_LINKS2", "S_TEXT_LINKS2", false, true, {
      Note("これらのオプションはネットワークの遅延を減らしますが、検索と参照の結果は少なくなります。"),
      Check("cb_link2_lagnosearch", "検索結果をサーバーに渡さない(ネットワークの遅延時)", "Server",
            "SearchLagNoForwardResults"),
      Check("cb_link2_lagnosearchreq", "検索要求をサーバーに渡さない(ネットワークの遅延時)", "Server",
            "SearchLagNoForwardRequests"),
      Check("cb_link2_lagnobrowse", "参照結果をサーバーに渡さない(ネットワークの遅延時)", "Server",
            "BrowseLagNoForwardResults"),
      Check("cb_link2_lagnobrowsereq", "参照要求をサーバーに渡さない(ネットワークの遅延時)", "Server",
            "BrowseLagNoForwardRequests"),
  }};
}

// Builds the page of either service, since both have the same keys and differ in the section they
// live in. Each control name is still chosen by the flag, because the dialog finds a control by
// name alone and two pages sharing one would be mixed up. A field added here appears on both
// pages.
Page Announcer(bool dagsta) {
  const char* s = dagsta ? "Dagsta" : "Napigator";
  // The delay is typed in minutes and held in thousandths of a second: 1 to 30 becomes 60000 to
  // 1800000. The captions do not name the unit, so the factor is the place to see it. The password
  // has a button instead of a field, so it is not among the values this page loads and applies.
  std::vector<Field> f = {
      Text(dagsta ? "edit_dagsta_host" : "edit_napigator_host", "リモートホスト:", s, "Host"),
      Number(dagsta ? "edit_dagsta_port" : "edit_napigator_port", "リモートポート:", s, "Port", 1, 65535),
      Text(dagsta ? "edit_dagsta_user" : "edit_napigator_user", "ユーザー:", s, "User"),
      Button(dagsta ? "btn_dagsta_password" : "btn_napigator_password", "パスワード入力",
             dagsta ? Action::kDagstaPassword : Action::kNapigatorPassword),
      Make(dagsta ? "list_dagsta_myport" : "list_napigator_myport", Kind::kPortList, "報告用ポート:", s, "ReportPort",
           Target::kMemory),
      Text(dagsta ? "edit_dagsta_myip" : "edit_napigator_myip", "報告するIPアドレス(わからなければ空欄):", s,
           "ReportIP").Trim(),
      Number(dagsta ? "edit_dagsta_delay" : "edit_napigator_delay",
             dagsta ? "dagstaへ統計を送る間隔:" : "napigatorへ統計を送るときの遅延:", s, "Delay", 1, 30)
          .Factor(60000),
      Check(dagsta ? "cb_dagsta_enabled" : "cb_napigator_enabled",
            dagsta ? "dagstaへの報告を有効にする" : "Napigatorへの報告を有効にする", s, "Enabled"),
      Button(dagsta ? "btn_dagsta_disconnect" : "btn_napigator_disconnect", "切断",
             dagsta ? Action::kDagstaDisconnect : Action::kNapigatorDisconnect),
      Check(dagsta ? "cb_dagsta_autodisconnect" : "cb_napigator_autodisconnect",
            dagsta ? "サーバーが満員のとき自動的にdagstaから切断する" : "サーバーが満員のとき自動的にNapigatorから切断する",
            s, "AutoDisconnect"),
      Note("切断したあとは、ユーザー数が定員より20人以上少なくなると自動的につなぎ直します。"),
  };
  // Added after the shared list because Napigator has no counterpart. The caption is empty here,
  // so the text of the button has to come from somewhere other than this table.
  if (dagsta) f.push_back(Button("Label137", "", Action::kDagstaPage));
  return {dagsta ? "sh_dagsta" : "sh_napigator", dagsta ? "S_ITEM_DAGSTA" : "S_ITEM_NAPIGATOR",
          dagsta ? "S_TEXT_DAGSTA" : "S_TEXT_NAPIGATOR", false, true, std::move(f)};
}

// The number in each control name is the level, and the key is that level's standard name, which
// stays the same when the operator renames the level. The rules for good names are given as a
// note; the fields themselves carry no flag that would enforce them.
Page Levels() {
  return {"sh_levels", "S_ITEM_LEVELS", "S_TEXT_LEVELS", false, true, {
      Text("edit_level_0", "レベル 0 (Leech):", "Levels", "Leech"),
      Text("edit_level_1", "レベル 1 (User):", "Levels", "User"),
      Text("edit_level_2", "レベル 2 (Moderator):", "Levels", "Moderator"),
      Text("edit_level_3", "レベル 3 (Admin):", "Levels", "Admin"),
      Text("edit_level_4", "レベル 4 (Elite):", "Levels", "Elite"),
      Text("edit_level_5", "レベル 5 (Console):", "Levels", "Console"),
      Note("名前に引用符を入れたり、同じ名前を二つ使ったり、ユーザー名にふさわしくない言葉を使ったりしないでください。"),
      Button("btn_level_default", "標準の名前にリセット", Action::kLevelDefaults),
  }};
}

// Assembled step by step rather than as one list because the client boxes and the name fields come
// from tables. The order of the push_back calls is the order of the fields on the page.
Page Blocked() {
  struct Client {
    const char* name;
    const char* caption;
    const char* key;
  };
  // Caption and key are kept apart because they are not always the same: "MP3 Rage" is stored
  // under MP3Rage, mldonkey under MLDonkey, and the last entry under Other. Changing a caption is
  // harmless, while changing a key would lose touch with the value already stored.
  static const Client kClients[] = {
      {"cb_block_napster", "Napster", "Napster"},
      {"cb_block_audiognome", "AudioGnome", "AudioGnome"},
      {"cb_block_gnomeplus", "GnomePlus+", "GnomePlus+"},
      {"cb_block_amster", "Amster", "Amster"},
      {"cb_block_filenavigator", "FileNavigator", "FileNavigator"},
      {"cb_block_cqex", "CQ_EX", "CQ_EX"},
      {"cb_block_sunshineun", "SunshineUN", "SunshineUN"},
      {"cb_block_teknap", "TekNap", "TekNap"},
      {"cb_block_nap", "Nap", "Nap"},
      {"cb_block_macnap", "MacNap", "MacNap"},
      {"cb_block_mp3rage", "MP3 Rage", "MP3Rage"},
      {"cb_block_xnap", "XNap", "XNap"},
      {"cb_block_spotlight", "Spotlight", "Spotlight"},
      {"cb_block_nfs", "NFS", "NFS"},
      {"cb_block_dmnapster", "DMNapster", "DMNapster"},
      {"cb_block_knapster", "KNapster", "KNapster"},
      {"cb_block_lopster", "Lopster", "Lopster"},
      {"cb_block_rapigator", "Rapigator", "Rapigator"},
      {"cb_block_swaptor", "Swaptor", "Swaptor"},
      {"cb_block_dagsta", "Dagsta", "Dagsta"},
      {"cb_block_drumbeat", "Drumbeat", "Drumbeat"},
      {"cb_block_floodster", "Floodster", "Floodster"},
      {"cb_block_mldonkey", "mldonkey", "MLDonkey"},
      {"cb_block_other", "ほか", "Other"},
  };
  static const char* kSigns[][2] = {
      {"edit_block_sign0", "CustomClient0"}, {"edit_block_sign1", "CustomClient1"},
      {"edit_block_sign2", "CustomClient2"}, {"edit_block_sign3", "CustomClient3"},
      {"edit_block_sign4", "CustomClient4"}, {"edit_block_sign5", "CustomClient5"},
  };
  std::vector<Field> f;
  f.push_back(Columns(4));
  for (const Client& c : kClients) f.push_back(Check(c.name, c.caption, "Blocked", c.key));
  f.push_back(ColumnsEnd());
  // Introduces the six fields that follow, which have empty captions. It sits between the two
  // column runs so that it is not placed in a column itself.
  f.push_back(Note("このほかにブロックするクライアント名(先頭の一致、例: \"v2.0 beta 9.6\"、\"winmx v2.6j\"):"));
  f.push_back(Columns(3));
  // Lower marks the names as lower case, so an entry typed as "WinMX v2.6j" is treated as "winmx
  // v2.6j", the form the note's examples use.
  for (const auto& s : kSigns) f.push_back(Text(s[0], "", "Blocked", s[1]).Lower());
  f.push_back(ColumnsEnd());
  // The standard message comes first on the page although its value is 2; 0 is no message and 1
  // the operator's own. This is also the radio of the group that carries kDefaultChoice.
  f.push_back(Radio("cb_block_defaultmessage", "標準のメッセージを送る", "Blocked", "UseCustomMessage", 2)
                  .Flags(kDefaultChoice));
  f.push_back(Radio("cb_block_nomessage", "なにも通知せずに切断する", "Blocked", "UseCustomMessage", 0));
  f.push_back(Radio("cb_block_custommessage", "独自のメッセージを送る", "Blocked", "UseCustomMessage", 1));
  // Depends on a radio, not a check box: the text matters while the choice for an own message is
  // the selected one. The link is by control name, as it is elsewhere.
  f.push_back(Text("edit_block_message", "独自のメッセージ :", "Blocked", "CustomMessage").While("cb_block_custommessage"));
  f.push_back(Note("mods+とフレンドは、ブロックされたクライアントでもログインできます。"));
  return {"sh_blocked", "S_ITEM_BLOCKED", "S_TEXT_BLOCKED", false, true, std::move(f)};
}

// The ban time is typed in hours and held in seconds: 24 becomes 86400, and the upper bound of
// 8760 hours is 365 days. The share of WinMX users is a percentage from 10 to 90 and is tied to
// the box that switches the limit on.
Page BlockedWinMX() {
  return {"sh_blocked_winmx", "S_ITEM_BLOCKEDMX", "S_TEXT_BLOCKEDMX", false, true, {
      Check("cb_blockmx_normal", "正しいクライアント名のWinMXユーザーをブロック", "Blocked", "WinMX"),
      Check("cb_blockmx_detect", "クライアント名を変更するWinMXクライアントを検出して切断・Ban", "Blocked", "WinMXFake"),
      Number("edit_blockmx_bantime", "Ban期限(時間):", "Blocked", "MXBanTime", 1, 8760).Factor(3600),
      Check("cb_blockmx_limit", "サーバー上のWinMXユーザーの人数を制限", "Blocked", "LimitMX"),
      Number("edit_blockmx_quota", "WinMXユーザーの割合(%)", "Blocked", "QuotaMX", 10, 90).While("cb_blockmx_limit"),
  }};
}

// The message of the day is a text of its own and not a keyed setting, so section and key are
// empty and the target kMotd says where it belongs.
Page Motd() {
  return {"sh_motd", "S_ITEM_MOTD", "S_TEXT_MOTD", false, true, {
      Make("edit_motd", Kind::kMemo, "このメッセージはサーバーにログインしたユーザーに表示されます。:", "", "",
           Target::kMotd),
  }};
}

// Autostart and the tray icon have no section and key, because they are switched through their own
// targets and not as plain settings. The other fields come from three sections, so the page a
// field is on does not tell where its setting lives. The box against switching chats is inverted:
// ticked means SwitchChat is off.
Page Interface() {
  return {"sh_interface", "S_ITEM_INTERFACE", "S_TEXT_INTERFACE", false, false, {
      Make("cb_interface_startup", Kind::kCheck, "PC起動時にVelkorを実行する(システムトレイに入ります)", "", "",
           Target::kAutostart),
      Number("edit_interface_cpu", "CPU使用率(大きいほど速く動き、CPUを多く使います。標準は1000):", "Server",
             "CPUUsage5", 50, 65535),
      Check("cb_interface_nocpu", "無効", "Server", "CPUDisable"),
      Make("cb_interface_systray", Kind::kCheck, "トレイアイコンを表示", "", "", Target::kTray),
      Check("cb_interface_noswitch", "新しいメッセージが届いてもチャンネルやチャットに移動しない", "Interface",
            "SwitchChat").Invert(),
      Check("cb_interface_chatflash", "新しい書き込みがあったらチャット窓を出す", "Channels", "ChatFlash"),
      Check("cb_interface_chatmini", "新しいチャット窓は最小化して開く", "Channels", "ChatMinimize"),
      Check("cb_interface_wallop", "wallop(オペレーター向けメッセージ)をIMとして扱う", "Channels", "WallopAsMessage"),
  }};
}

// The console name carries kConsoleName, which sets it apart from ordinary text: the dialog can
// refuse such a name. The line speed has its own kind and target in place of a section and key.
Page Console() {
  return {"sh_console", "S_ITEM_CONSOLE", "S_TEXT_CONSOLE", true, true, {
      Text("edit_console_user", "端末ユーザーの名前:", "Console", "User").File("Admin").Flags(kConsoleName),
      Make("edit_console_speed", Kind::kSpeedList, "回線速度:", "", "", Target::kConsoleSpeed),
      Note("端末ユーザーはこのサーバーを操作する人です。名前はリンクするサーバーの端末ユーザーと違う名前にして"
           "ください。名前の変更はサーバーを再起動すると有効になります。"),
      Note("回線速度の変更は、表示されるまで少し時間がかかります。"),
  }};
}

Page Colors() {
  std::vector<Field> f = {Columns(2)};
  // One row per colour: control name, caption, key. The 24 rows match the button numbers 1 to 24
  // that the dialog's btn_color_chClick takes, so adding or removing a row means looking at that
  // range too. Captions are not unique ("自分のメッセージ:" stands for both chat and channel), so tell the
  // rows apart by name or key.
  static const char* kColours[][3] = {
      {"edit_color_bg", "背景色:", "clBackground"},
      {"edit_color_chat", "チャットメッセージ:", "clChatMessage"},
      {"edit_color_mychat", "自分のメッセージ:", "clChatMyMessage"},
      {"edit_color_channelchat", "チャンネルメッセージ:", "clChannelMessage"},
      {"edit_color_mychannelchat", "自分のメッセージ:", "clChannelMyMessage"},
      {"edit_color_emote", "Emotion(/me):", "clChannelEmote"},
      {"edit_color_myemote", "自分のEmotion:", "clChannelMyEmote"},
      {"edit_color_join", "ユーザーの入室:", "clChannelJoin"},
      {"edit_color_part", "ユーザーの退室:", "clChannelPart"},
      {"edit_color_topic", "チャンネルトピック:", "clTopic"},
      {"edit_color_debug", "デバッグ:", "clDebugData"},
      {"edit_color_text", "文字色:", "clText"},
      {"edit_color_error", "エラーメッセージ:", "clError"},
      {"edit_color_wallop", "op メッセージ:", "clWallop"},
      {"edit_color_announce", "告知:", "clAnnounce"},
      {"edit_color_online", "オンライン:", "clOnline"},
      {"edit_color_offline", "オフライン:", "clOffline"},
      {"edit_color_search", "検索要求:", "clSearch"},
      {"edit_color_transfer", "転送:", "clTransfer"},
      {"edit_color_napigator", "Napigator:", "clNapigator"},
      {"edit_color_pong", "Pong応答:", "clPong"},
      {"edit_color_whowas", "WhoWas応答:", "clWhowas"},
      {"edit_color_dagsta", "Dagsta:", "clDagsta"},
      {"edit_color_browse", "参照要求:", "clBrowse"},
  };
  for (const auto& c : kColours) f.push_back(Colour(c[0], c[1], c[2]).Hint("独自の色を設定"));
  f.push_back(ColumnsEnd());
  f.push_back(Button("btn_colors_default", "標準", Action::kColourDefaults));
  return {"sh_colors", "S_ITEM_COLORS", "S_TEXT_COLORS", false, true, std::move(f)};
}

// Boxes that make sense only together with another are tied to it by name: the two command logs to
// saving server.log, and the reset of serverstats to writing that file. The reset of clientstats
// has no such partner and stands alone.
Page Log() {
  return {"sh_log", "S_ITEM_LOG", "S_TEXT_LOG", false, true, {
      Check("cb_log_login", "ログイン/ログアウトメッセージを表示する", "Log", "Login"),
      Check("cb_log_napigator", "Napigatorメッセージを表示する", "Log", "Napigator"),
      Check("cb_log_dagsta", "dagsta メッセージを表示する", "Log", "Dagsta"),
      Check("cb_log_search", "検索要求を表示する", "Log", "Search"),
      Check("cb_log_browse", "参照要求を表示する", "Log", "Browse"),
      Check("cb_log_transfers", "ファイル転送を表示する", "Log", "Transfers"),
      Check("cb_log_save", "ログを\"server.log\"に保存する", "Log", "SaveToFile"),
      Check("cb_log_users", "全ユーザーから送受信したコマンドを\"server.log\"に保存する", "Log", "LogCommands")
          .While("cb_log_save"),
      Check("cb_log_servers", "サーバー間のコマンドを\"server.log\"に保存する", "Log", "ServerCommands")
          .While("cb_log_save"),
      Check("cb_log_serverstats", "サーバーの統計を\"serverstats\"ファイルに記録する", "Log", "WriteStats"),
      Check("cb_log_clearserverstats", "\"serverstats\"ファイルを起動時にリセットする", "Log", "ClearServerStats")
          .While("cb_log_serverstats"),
      Check("cb_log_clearclientstats", "\"clientstats\"ファイルを起動時にリセットする", "Log", "ClearClientStats"),
      Check("cb_log_console", "すべての端末メッセージを\"console.log.html\"に記録(HTML形式)", "Log", "LogConsoleData"),
  }};
}

// The limit for the whole server goes up to 2147483646, one below the largest signed 32-bit
// number. Sharing is offered as a box to disable it while the setting is called Allow, hence
// Invert: a ticked box stores Allow as off.
Page Share() {
  return {"sh_share", "S_ITEM_SHARE", "S_TEXT_SHARE", false, false, {
      Number("edit_share_max", "共有ファイル数の上限:", "Share", "MaxShare", 0, 65535),
      Number("edit_share_maxtotal", "このサーバーのユーザー全員の共有ファイル数の上限(0=無制限):", "Share",
             "ServerFilesLimit", 0, 2147483646),
      Number("edit_share_filename", "ファイル名の最短長さ:", "Share", "MinFileName", 0, 256),
      Number("edit_share_duration", "MP3やオーディオの最短演奏時間(秒):", "Share", "MinDuration", 0, 65535),
      Number("edit_share_maxindex", "ファイル名のインデックス部分の最長長さ :", "Share", "MaxIndex", 8, 128),
      Check("cb_share_disable", "ファイル共有を無効にする", "Share", "Allow").Invert(),
      Check("cb_share_inform", "ファイルが共有されてなかったらユーザーに知らせる", "Share", "Inform"),
      Check("cb_share_nomodem", "モデムユーザーの共有を無効にする", "Share", "NoModem"),
      Check("cb_share_checkdup", "ファイルの重複をチェック(offのほうが動作がずっと速いです)", "Share", "CheckDup"),
  }};
}

// Holds what differs between the file type pages: the page's name and text keys, the names of its
// four controls, and the four keys in the Share section. FileTypePage supplies the rest, so
// captions and ranges are the same for each type.
struct FileType {
  const char* page;
  const char* item;
  const char* heading;
  const char* ext_name;
  const char* max_name;
  const char* minsize_name;
  const char* maxsize_name;
  const char* extensions;
  const char* maximum;
  const char* min_size;
  const char* max_size;
};

// The rows are positional, and all members are strings, so two swapped entries would still compile
// and tie a field to the wrong setting. The order of the rows is the order of the pages. Keys do
// not follow the page names strictly: the images page uses MaxImages but MinSizeImage.
constexpr FileType kFileTypes[] = {
    {"sh_share_mp3", "S_ITEM_SHARE_MP3", "S_TEXT_SHARE_MP3", "edit_mp3_ext", "edit_mp3_max", "edit_mp3_minsize",
     "edit_mp3_maxsize", "MP3 Extensions", "MaxMP3", "MinSizeMP3", "MaxSizeMP3"},
    {"sh_share_audio", "S_ITEM_SHARE_AUDIO", "S_TEXT_SHARE_AUDIO", "edit_audio_ext", "edit_audio_max",
     "edit_audio_minsize", "edit_audio_maxsize", "Audio Extensions", "MaxAudio", "MinSizeAudio", "MaxSizeAudio"},
    {"sh_share_video", "S_ITEM_SHARE_VIDEO", "S_TEXT_SHARE_VIDEO", "edit_video_ext", "edit_video_max",
     "edit_video_minsize", "edit_video_maxsize", "Video Extensions", "MaxVideo", "MinSizeVideo", "MaxSizeVideo"},
    {"sh_share_images", "S_ITEM_SHARE_IMAGES", "S_TEXT_SHARE_IMAGES", "edit_images_ext", "edit_images_max",
     "edit_images_minsize", "edit_images_maxsize", "Image Extensions", "MaxImages", "MinSizeImage", "MaxSizeImage"},
    {"sh_share_apps", "S_ITEM_SHARE_APP", "S_TEXT_SHARE_APP", "edit_apps_ext", "edit_apps_max", "edit_apps_minsize",
     "edit_apps_maxsize", "App Extensions", "MaxApps", "MinSizeApp", "MaxSizeApp"},
    {"sh_share_cd", "S_ITEM_SHARE_CD", "S_TEXT_SHARE_CD", "edit_cd_ext", "edit_cd_max", "edit_cd_minsize",
     "edit_cd_maxsize", "CD Extensions", "MaxCD", "MinSizeCD", "MaxSizeCD"},
    {"sh_share_text", "S_ITEM_SHARE_TEXT", "S_TEXT_SHARE_TEXT", "edit_text_ext", "edit_text_max",
     "edit_text_minsize", "edit_text_maxsize", "Text Extensions", "MaxText", "MinSizeText", "MaxSizeText"},
};

// Sizes are typed in Kb and held in bytes, so 5 becomes 5120. The largest entry, 2147483647 Kb,
// comes to 2199023254528 bytes, which does not fit in 32 bits: anything that handles the held
// value needs 64.
Page FileTypePage(const FileType& t) {
  std::vector<Field> f = {
      Text(t.ext_name, "このカテゴリーのファイルの拡張子:", "Share", t.extensions).Flags(kExtensions),
      Number(t.max_name, "このカテゴリーの共有ファイル数の上限(0=このカテゴリーは共有できない):", "Share", t.maximum,
             0, 65535),
      Number(t.minsize_name, "最小ファイルサイズ(Kb):", "Share", t.min_size, 0, 2147483647).Factor(1024),
      Number(t.maxsize_name, "最大ファイルサイズ(Kb):", "Share", t.max_size, 0, 2147483647).Factor(1024),
  };
  // The comparison goes through string_view to compare the characters. With two plain char
  // pointers, == would compare addresses, and equal literals need not share one.
  if (std::string_view(t.page) == "sh_share_mp3") {
    static const char* kRates[][3] = {
        {"cb_mp3_320", "320 kbps", "Share320"}, {"cb_mp3_256", "256 kbps", "Share256"},
        {"cb_mp3_224", "224 kbps", "Share224"}, {"cb_mp3_192", "192 kbps", "Share192"},
        {"cb_mp3_160", "160 kbps", "Share160"}, {"cb_mp3_128", "128 kbps", "Share128"},
        {"cb_mp3_112", "112 kbps", "Share112"}, {"cb_mp3_96", "96 kbps", "Share96"},
        {"cb_mp3_80", "80 kbps", "Share80"},    {"cb_mp3_64", "64 kbps", "Share64"},
        {"cb_mp3_56", "56 kbps", "Share56"},    {"cb_mp3_48", "48 kbps", "Share48"},
        {"cb_mp3_40", "40 kbps", "Share40"},    {"cb_mp3_32", "32 kbps", "Share32"},
        {"cb_mp3_24", "24 kbps", "Share24"},    {"cb_mp3_0", "その他", "ShareUnknown"},
    };
    // The group wraps both the columns and the note, so the markers are closed from the inside
    // out: ColumnsEnd, then the note at full width, then GroupEnd.
    f.push_back(Group("このサーバーで共有を許可するビットレート:"));
    f.push_back(Columns(4));
    for (const auto& r : kRates) f.push_back(Check(r[0], r[1], "Share", r[2]));
    f.push_back(ColumnsEnd());
    f.push_back(Note("本当のビットレートがわからないとき、24 kbpsと報告するクライアントがあります。"));
    f.push_back(GroupEnd());
  }
  return {t.page, t.item, t.heading, false, true, std::move(f)};
}

// The two times are both typed in minutes but held in different units: a check delay of 5 becomes
// 300000 thousandths of a second, a ban of 5 becomes 300 seconds. The ban time has no caption and
// is explained by the box just before it, so the two must stay together. The minimum size has no
// factor and is held in Mb as typed. WallopServerBans belongs to the Server section, unlike the
// rest of the page.
Page MinShare() {
  return {"sh_minshare", "S_ITEM_MINSHARE", "S_TEXT_MINSHARE", false, true, {
      Number("edit_minshare_minshare", "共有ファイル数の下限:", "Share", "MinShare", 0, 1000),
      Number("edit_minshare_minsharesize", "共有ファイルのサイズの下限(Mb):", "Share", "MinShareSize", 0, 15360),
      Number("edit_minshare_delay", "オンラインになってからチェックするまでの時間(分):", "Share", "MinShareDelay", 1, 60)
          .Factor(60000),
      Check("cb_minshare_ban", "この時間(分)共有してないユーザーをBanする:", "Share", "MinShareBan"),
      Number("edit_minshare_bantime", "", "Share", "MinShareBanTime", 1, 1440).Factor(60),
      Check("cb_minshare_banip", "ユーザー名のかわりにIPアドレスをBanする", "Share", "MinShareBanIP"),
      Check("cb_minshare_onlyfull", "サーバーがほぼ満員のときチェックする(ユーザー数>=定員-5)", "Share",
            "MinShareFullOnly"),
      Check("cb_minshare_full10", "サーバーがほぼ満員の時に10人まで蹴る", "Share", "MinShareKick10")
          .While("cb_minshare_onlyfull"),
      Check("cb_minshare_kickchat", "チャンネル入室者も蹴る", "Share", "MinShareKickChat"),
      Check("cb_minshare_wallop", "ユーザーがBanされたことをmods+に知らせる", "Server", "WallopServerBans"),
      Note("この制限はmods+、フレンド、リンクサーバーのユーザーには適用されません。"),
  }};
}

// The delay has no factor, so the setting holds the seconds as typed, 10 to 3600. The messages are
// a list and not one keyed value, so the memo has an empty section and key and goes by the target
// kAnnouncements.
Page Other() {
  return {"sh_other", "S_ITEM_OTHER", "S_TEXT_OTHER", false, false, {
      Group(" アナウンスBot "),
      Note("Botはこのサーバーのユーザーだけに送信します。"),
      Check("cb_ann_enable", "Bot有効", "Announcements", "Enabled"),
      Number("edit_ann_delay", "メッセージ間の遅延(秒):", "Announcements", "Timer", 10, 3600),
      Text("edit_ann_user", "このユーザー名で送信する:", "Announcements", "User"),
      Make("edit_ann_messages", Kind::kMemo, "メッセージ:(メッセージはランダムな順番で送信されます)", "", "",
           Target::kAnnouncements),
      GroupEnd(),
  }};
}

// Both groups use the keys Enabled and Port, and the section alone keeps them apart: OldReport for
// the first, NewReport for the second. A copied row with the wrong section would edit the other
// report's setting.
Page Report() {
  return {"sh_report", "S_ITEM_REPORT", "S_TEXT_REPORT", false, true, {
      Group(" 古いスタイルの報告 "),
      Check("cb_report_old_enable", "有効(変更後は再起動が必要)", "OldReport", "Enabled"),
      Number("edit_report_old_port", "ポート:", "OldReport", "Port", 1, 65535),
      GroupEnd(),
      Group(" 拡張報告(report.phpスクリプトで使用) "),
      Check("cb_report_new_enabled", "有効(変更後は再起動が必要)", "NewReport", "Enabled"),
      Number("edit_report_new_port", "ポート:", "NewReport", "Port", 1, 65535),
      Check("cb_report_new_hidehub", "レポートでネットワークハブ(定員10人以下のサーバー)を隠す", "NewReport", "HideHub"),
      GroupEnd(),
  }};
}

// The order here gives each page its index: Main is 0, Share is 18, the seven file type pages are
// 19 to 25, and Report ends the list at 28. A page put in the middle shifts those after it, so
// refer to a page by its name where the number is not needed.
std::vector<Page> MakePages() {
  std::vector<Page> p;
  p.push_back(Main());
  p.push_back(Sockets());
  p.push_back(Users());
  p.push_back(Limits());
  p.push_back(Search());
  p.push_back(Channels());
  p.push_back(Links());
  p.push_back(Links2());
  p.push_back(Announcer(false));
  p.push_back(Announcer(true));
  p.push_back(Levels());
  p.push_back(Blocked());
  p.push_back(BlockedWinMX());
  p.push_back(Motd());
  p.push_back(Interface());
  p.push_back(Console());
  p.push_back(Colors());
  p.push_back(Log());
  p.push_back(Share());
  for (const FileType& t : kFileTypes) p.push_back(FileTypePage(t));
  p.push_back(MinShare());
  p.push_back(Other());
  p.push_back(Report());
  return p;
}

}  // namespace

const std::vector<Page>& Pages() {
  // Built once, at the first call, and const from then on. Pointers to a Page or Field, like the
  // one each control of the dialog keeps, therefore stay valid until the program ends; a table
  // that could grow would move its elements and break them.
  static const std::vector<Page> pages = MakePages();
  return pages;
}

// Gives the colour keys in the order of the pages and their fields, taken from the table so that a
// new colour row needs no second list.
const std::vector<const char*>& ColourKeys() {
  // The lambda runs once, to fill the const vector. It calls Pages while this static is still
  // being set up, so the page functions must not call ColourKeys: entering the same initialisation
  // again is undefined behaviour.
  static const std::vector<const char*> keys = [] {
    std::vector<const char*> out;
    for (const Page& p : Pages())
      for (const Field& f : p.fields)
        if (f.kind == Kind::kColour) out.push_back(f.key);
    return out;
  }();
  return keys;
}

}  // namespace velkor::gui::settings
