// Every command handler of the client protocol. Each reads the dispatch context of the
// Server (`current`: cmd, connection, user, query) and answers through the reply
// helpers. Handlers whose subsystem is not built yet do nothing.
#pragma once

namespace velkor {

// Declares one free function per name in a single macro list, each taking the Server and returning
// nothing. A name added to the list is thereby declared, and other code can expand the same list
// with a macro of its own.
class Server;

// X is the name of a one-argument macro that is applied to each entry in turn. All lines but the
// last must end in a backslash, and a line comment inside the list would swallow the entries after
// it, because lines are joined before comments are removed.
#define VELKOR_HANDLERS(X)                                                                                   \
  X(Login) X(VersionEcho) X(NewUserLogin) X(NickCheck) X(PasswordCheck) X(AddFile) X(RemoveFile)            \
  X(RemoveAllFiles) X(Search) X(DownloadRequest) X(PrivateMessage) X(Hotlist) X(Browse) X(SendStats)        \
  X(ResumeSearch) X(TransferNotice) X(IgnoreList) X(JoinChannel) X(PartChannel) X(ChannelMessage)           \
  X(ChannelTopic) X(ChannelBanList) X(ChannelBanAdd) X(ChannelBanRemove) X(ChannelBanClear)                 \
  X(ChannelInvite) X(ChannelInviteDecline) X(PushRequest) X(LinkSpeed) X(Whois) X(SetLevel)                 \
  X(UploadAccept) X(Kill) X(Nuke) X(Ban) X(AlterPort) X(Unban) X(BanList) X(ChannelList) X(QueueLimit)      \
  X(Motd) X(Muzzle) X(Unmuzzle) X(AlterSpeed) X(DataPortError) X(Wallop) X(Announce) X(DirectBrowse)        \
  X(DirectBrowseAccept) X(Cloak) X(ChangeSpeed) X(ChangePassword) X(ChangeDataPort) X(ServerPing)           \
  X(PingUser) X(PongUser) X(AlterPassword) X(Restart) X(ServerVersion) X(ServerVariable) X(ChannelClear)    \
  X(Redirect) X(ChannelLevel) X(ChannelEmote) X(ChannelLimit) X(ChannelListAll) X(ChannelKick)              \
  X(ChannelUsers) X(UserList) X(AddDirectory) X(ServerLogin) X(ServerCheckPass2) X(ServerAlias)             \
  X(BlockFile) X(ToggleMuzzle) X(ListServerOperators) X(SetTransferInfo) X(GetTransferInfo)                 \
  X(CreateChannel) X(Friends) X(TimedBan) X(ModifyBan) X(OpMessage) X(ListServers) X(Ghost)                 \
  X(ConnectServer) X(ServerDisconnect) X(KillServer) X(RemoveServer) X(LinkList) X(ServerStats)             \
  X(ClientStats) X(UserServer) X(PingAllServers) X(UserInfo) X(RegisterUser) X(UserMode) X(ChannelOp)       \
  X(ChannelDeop) X(ChannelDrop) X(ChannelOpMessage) X(ChannelMode) X(ChannelVoice) X(ChannelDevoice)        \
  X(ShareOptions)

// Login, for example, expands to void Handler_Login(Server& s);. A listed name without a
// definition still compiles and fails at link time once something refers to it.
#define VELKOR_DECLARE_HANDLER(name) void Handler_##name(Server& s);
VELKOR_HANDLERS(VELKOR_DECLARE_HANDLER)
#undef VELKOR_DECLARE_HANDLER

}  // namespace velkor
