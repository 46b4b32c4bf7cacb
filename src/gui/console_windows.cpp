/*
 * Turns the server's replies to the console user into windows and lines, and passes what the
 * windows ask for on to the main window through ConsoleHost. Message, channel and whois handlers
 * look up a window by name in one of three registries, some opening it when it is missing, and
 * lines go in through AddWindowLine. The Open methods give a new window its texts and colours,
 * register it and then show it. Creating a window needs a running server; finding an open one does
 * not.
 */
#include "gui/console_windows.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>

#include "gui/channel_dialogs.h"
#include "gui/channel_window.h"
#include "gui/chat_window.h"
#include "gui/log_pane.h"
#include "gui/message_text.h"
#include "gui/whois_window.h"

namespace velkor::gui {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

QString Key(const QString& name) { return name.toLower(); }

bool SameNick(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// An emote's message loses the double quotes around it (a lone double quote stays).
QString Unquoted(QString text) {
  // A lone quote both starts and ends the text, so without the size test it would be cut to
  // nothing.
  if (text.size() > 1 && text.startsWith(QChar('"')) && text.endsWith(QChar('"'))) text = text.mid(1, text.size() - 2);
  return text;
}

}  // namespace

// host_ is declared before im_log_ and therefore built first; the log's path has to come from
// host_, as the parameter has been moved from by then.
ConsoleWindows::ConsoleWindows(ConsoleHost host, QObject* parent)
    : QObject(parent), host_(std::move(host)), im_log_(QDir(host_.program_dir).filePath(QStringLiteral("im.log"))) {
  invitation_ = std::make_unique<TVelkorInvitation>(MakeLinks());
  channel_attr_ = std::make_unique<TVelkorChannelAttr>(MakeLinks());
}

ConsoleWindows::~ConsoleWindows() {
  // Out of the registries first: each window leaves its registry as it is freed.
  std::vector<QPointer<QObject>> windows;
  // The three maps have the same type whatever their window class, so one loop can empty them all.
  for (auto* r : {&chat_windows_.windows, &channel_windows_.windows, &whois_windows_.windows}) {
    for (auto& [key, w] : *r) windows.push_back(w);
    r->clear();
  }
  // A pointer whose window has gone in the meantime reads null, and deleting null does nothing.
  for (QPointer<QObject>& w : windows) delete w.data();
}

// The callbacks ask for the running state at each post, not when the links are made, so a window
// opened earlier falls silent once the server stops.
ConsoleLinks ConsoleWindows::MakeLinks() {
  ConsoleLinks l;
  l.post = [this](int32_t kind, const std::string& text) {
    if (Running() && host_.post) host_.post(kind, text);
  };
  l.open_chat = [this](const QString& nick) { ShowChatWindow(nick); };
  l.copy_text = [this](const QString& text) {
    if (host_.copy_text) host_.copy_text(text);
  };
  return l;
}

// ---------------------------------------------------------------- texts and settings

void ConsoleWindows::ApplyTexts(const ConsoleTexts& texts, const std::vector<std::string>& speedNames) {
  // Kept for windows opened later, which take their texts from here; the loops below bring the
  // existing ones up to date.
  texts_ = texts;
  speed_names_ = speedNames;
  for (TVelkorChatWindow* w : All(chat_windows_)) w->ApplyTexts(texts_);
  for (TVelkorChannelWindow* w : All(channel_windows_)) w->ApplyTexts(texts_);
  for (TVelkorWhois* w : All(whois_windows_)) w->ApplyTexts(texts_);
  invitation_->ApplyTexts(texts_);
  channel_attr_->ApplyTexts(texts_);
}

// Open windows are handed only the background and text colours. The other settings are read when a
// line or window is shown, so a change applies from the next one on.
void ConsoleWindows::ApplySettings(const ConsoleWindowSettings& settings, const WindowColours& colours) {
  settings_ = settings;
  colours_ = colours;
  for (TVelkorChatWindow* w : All(chat_windows_)) w->SetColours(colours_.background, colours_.text);
  for (TVelkorChannelWindow* w : All(channel_windows_)) w->SetColours(colours_.background, colours_.text);
  for (TVelkorWhois* w : All(whois_windows_)) w->SetColours(colours_.background, colours_.text);
}

// ---------------------------------------------------------------- registries

template <typename W>
W* ConsoleWindows::Find(const Registry<W>& registry, const QString& key) {
  auto it = registry.windows.find(Key(key));
  if (it == registry.windows.end() || !it->second) return nullptr;
  // The cast holds because Register is the only place that adds entries, and it takes a W for a
  // registry of W.
  auto* w = static_cast<W*>(it->second.data());
  // A window closed a moment ago waits to be freed; it is no longer the window of its key.
  return w->isHidden() ? nullptr : w;
}

// Returns a list of its own, so callers may close windows while going through it. Unlike Find it
// includes hidden windows.
template <typename W>
std::vector<W*> ConsoleWindows::All(const Registry<W>& registry) {
  std::vector<W*> out;
  for (auto& [key, w] : registry.windows)
    if (w) out.push_back(static_cast<W*>(w.data()));
  return out;
}

template <typename W>
void ConsoleWindows::Register(Registry<W>& registry, W* window) {
  // Worked out now and captured, because by the time destroyed is emitted the window is only a
  // QObject and its key() can no longer be called.
  const QString key = Key(window->key());
  // This may replace the entry of a closed window with the same key that still waits to be freed.
  registry.windows[key] = window;
  QObject* raw = window;
  connect(window, &QObject::destroyed, this, [&registry, key, raw] {
    auto it = registry.windows.find(key);
    // Erases the entry only if it is empty or still this window's. If bob's window is closed and
    // opened again before the first is freed, the entry belongs to the second and has to stay.
    if (it != registry.windows.end() && (it->second.isNull() || it->second.data() == raw)) registry.windows.erase(it);
  });
}

void ConsoleWindows::ShowCentred(QWidget* window, bool minimised) {
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    // A chat window of 420 by 300 is placed 210 pixels left of and 150 above the centre of the
    // usable area.
    window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
  }
  if (minimised) window->showMinimized();
  else window->show();
}

TVelkorChatWindow* ConsoleWindows::FindChatWindow(const QString& nick) const { return Find(chat_windows_, nick); }

TVelkorChatWindow* ConsoleWindows::OpenChatWindow(const QString& nick) {
  if (TVelkorChatWindow* w = FindChatWindow(nick)) return w;
  if (!Running() || nick.isEmpty()) return nullptr;
  auto* w = new TVelkorChatWindow(nick, MakeLinks());
  // Texts and colours come before the first show, so the window never appears without captions.
  w->ApplyTexts(texts_);
  w->SetColours(colours_.background, colours_.text);
  Register(chat_windows_, w);
  ShowCentred(w, settings_.chat_minimize);
  w->edit()->setFocus();
  return w;
}

TVelkorChatWindow* ConsoleWindows::ShowChatWindow(const QString& nick) {
  // Has to be asked before OpenChatWindow, after which a window exists in both cases. A new one is
  // left as it was shown, minimised if the setting says so; only one already open is restored and
  // raised.
  const bool open = FindChatWindow(nick) != nullptr;
  TVelkorChatWindow* w = OpenChatWindow(nick);
  if (!w || !open) return w;
  if (w->isMinimized()) w->showNormal();
  w->raise();
  w->activateWindow();
  w->edit()->setFocus();
  return w;
}

TVelkorChannelWindow* ConsoleWindows::FindChannelWindow(const QString& name) const {
  return Find(channel_windows_, name);
}

TVelkorChannelWindow* ConsoleWindows::OpenChannelWindow(const QString& name) {
  if (TVelkorChannelWindow* w = FindChannelWindow(name)) return w;
  if (!Running() || name.isEmpty()) return nullptr;
  auto* w = new TVelkorChannelWindow(name, MakeLinks());
  w->ApplyTexts(texts_);
  w->SetColours(colours_.background, colours_.text);
  Register(channel_windows_, w);
  ShowCentred(w, false);
  w->edit()->setFocus();
  return w;
}

TVelkorWhois* ConsoleWindows::FindWhoisWindow(const QString& nick) const { return Find(whois_windows_, nick); }

TVelkorWhois* ConsoleWindows::OpenWhoisWindow(const QString& nick) {
  if (TVelkorWhois* w = FindWhoisWindow(nick)) return w;
  if (!Running() || nick.isEmpty()) return nullptr;
  auto* w = new TVelkorWhois(nick, MakeLinks());
  w->ApplyTexts(texts_);
  w->SetColours(colours_.background, colours_.text);
  Register(whois_windows_, w);
  ShowCentred(w, false);
  return w;
}

// Null is accepted, so callers can pass on the result of an Open method that opened nothing; the
// line is then dropped.
void ConsoleWindows::AddWindowLine(TalkWindow* window, uint32_t colour, const QString& text) {
  if (window) window->AddWindowLine(colour, text, settings_.chat_flash, settings_.switch_chat);
}

void ConsoleWindows::CloseAll() {
  // Each close may free its window and change the registry: closed from copies.
  for (TVelkorChannelWindow* w : All(channel_windows_)) w->CloseFromServer();
  std::vector<QWidget*> others;
  for (TVelkorChatWindow* w : All(chat_windows_)) others.push_back(w);
  for (TVelkorWhois* w : All(whois_windows_)) others.push_back(w);
  for (QWidget* w : others) w->close();
  // The two dialogs live as long as the manager and are used again, so they are hidden, not freed.
  invitation_->hide();
  channel_attr_->hide();
}

int ConsoleWindows::chat_window_count() const {
  int n = 0;
  // Counting through the Find method leaves out closed windows that are still waiting to be freed.
  for (auto& [key, w] : chat_windows_.windows) n += FindChatWindow(key) ? 1 : 0;
  return n;
}

int ConsoleWindows::channel_window_count() const {
  int n = 0;
  for (auto& [key, w] : channel_windows_.windows) n += FindChannelWindow(key) ? 1 : 0;
  return n;
}

int ConsoleWindows::whois_window_count() const {
  int n = 0;
  for (auto& [key, w] : whois_windows_.windows) n += FindWhoisWindow(key) ? 1 : 0;
  return n;
}

// ---------------------------------------------------------------- private messages

void ConsoleWindows::PlayMessageSound(int which) {
  if (!host_.chat_sound || !host_.chat_sound() || !host_.play_sound) return;
  host_.play_sound(QDir(host_.program_dir).filePath(QStringLiteral("newmsg%1.wav").arg(which)));
}

void ConsoleWindows::ShowFrom(const QString& sender, const QString& line) {
  // Looked up before anything is opened, since the choice of sound depends on whether the sender
  // already had a window.
  TVelkorChatWindow* w = FindChatWindow(sender);
  if (w) {
    PlayMessageSound(2);
  } else {
    PlayMessageSound(1);
    w = OpenChatWindow(sender);
  }
  AddWindowLine(w, colours_.chat_message, line);
}

void ConsoleWindows::IncomingMessage(const ConsoleCommand& c) {
  if (c.args.empty()) return;
  const QString sender = Q(c.args[0]), text = Q(c.rest1);
  // A message that cannot be logged is not shown either.
  if (!im_log_.Append(c.unix_time, c.console_nick, true, c.args[0], c.rest1)) return;
  const QString line = "<" + sender + "> " + text;
  if (!(host_.away && host_.away())) {
    ShowFrom(sender, line);
    return;
  }
  // While away, a new window opens only with the popup box on. Otherwise the line goes to a window
  // already open, or else to the console pane.
  TVelkorChatWindow* w = host_.away_popup && host_.away_popup() ? OpenChatWindow(sender) : FindChatWindow(sender);
  if (w) AddWindowLine(w, colours_.chat_message, line);
  else if (host_.add_console_line) host_.add_console_line(colours_.chat_message, line);
  // One automatic reply per sender and 15 seconds (by the server's clock).
  if (sender == last_away_nick_ && c.tick - last_away_tick_ < kAwayReplyPauseMs) return;
  // Reached only when a reply is due, so the pause runs from the last reply, not the last message:
  // after a reply at tick 100000, the same sender gets none at 110000 but one at 116000.
  last_away_nick_ = sender;
  last_away_tick_ = c.tick;
  if (Running() && host_.post) host_.post(205, S(sender) + " " + S(host_.away_message ? host_.away_message() : QString()));
}

void ConsoleWindows::MessageSent(const ConsoleCommand& c) {
  if (c.args.empty() || c.args[0].empty()) return;
  const QString target = Q(c.args[0]), text = Q(c.rest1);
  if (!im_log_.Append(c.unix_time, c.console_nick, false, c.args[0], c.rest1)) return;
  // The automatic reply opens no window.
  const bool away = host_.away && host_.away();
  // The reply's echo is recognised by its text being equal to the current away message. If the
  // target already has a window, the echo is shown there like any other message.
  if (away && host_.away_message && text == host_.away_message() && !FindChatWindow(target)) return;
  AddWindowLine(OpenChatWindow(target), settings_.chat_my_message, "<" + Q(c.console_nick) + "> " + text);
}

void ConsoleWindows::Wallop(const ConsoleCommand& c) {
  if (c.args.empty()) return;
  const QString sender = Q(c.args[0]), text = Q(c.rest1);
  const bool away = host_.away && host_.away(), popup = host_.away_popup && host_.away_popup();
  // Wallops go to the console pane unless they are set to show as messages and, while away, the
  // popup box is on too. In neither case are they written to im.log or answered.
  if (!settings_.wallop_as_message || (away && !popup)) {
    if (host_.add_console_line) host_.add_console_line(colours_.wallop, "<" + sender + "> " + text);
    return;
  }
  ShowFrom(sender, "<wallop/" + sender + "> " + text);
}

void ConsoleWindows::HotlistChanged(const ConsoleCommand& c) {
  // Only 209 plays the sound, while both codes refresh the list.
  if (c.code == 209 && settings_.hotlist_sound && host_.play_sound)
    host_.play_sound(QDir(host_.program_dir).filePath(QStringLiteral("hotlistlogin.wav")));
  if (host_.refresh_hotlist) host_.refresh_hotlist();
}

// ---------------------------------------------------------------- channels

void ConsoleWindows::ChannelReply(const ConsoleCommand& c) {
  const size_t n = c.args.size();
  auto arg = [&c](size_t i) { return Q(c.args[i - 1]); };  // counted from 1
  auto speedName = [this](const QString& speed) {
    bool ok = false;
    const int v = speed.toInt(&ok);
    // The speed is an index into speed_names_. Text that is no number, a negative value or one
    // past the end is shown as received; without the ok test, text would count as 0 and get the
    // first name.
    return ok && v >= 0 && static_cast<size_t>(v) < speed_names_.size() ? Q(speed_names_[static_cast<size_t>(v)])
                                                                         : speed;
  };
  const QString me = Q(c.console_nick);
  switch (c.code) {
    case 401:
      // Codes 401 and 405 take the whole payload as the channel name, so they are handled before
      // arguments are counted.
      if (TVelkorChannelWindow* w = FindChannelWindow(Q(c.payload))) w->CloseFromServer();
      return;
    case 405:
      if (!FindChannelWindow(Q(c.payload))) OpenChannelWindow(Q(c.payload));
      return;
    default:
      break;
  }
  // The least number of arguments each code needs, checked here so that the arg calls below stay
  // within the list; 410 needs only the channel.
  const size_t needed = c.code == 403 || c.code == 824 ? 3 : c.code == 406 || c.code == 408 ? 4 : c.code == 407 ? 2 : 1;
  if (n < needed) return;
  TVelkorChannelWindow* w = FindChannelWindow(arg(1));
  // Only 405 opens a channel window; other replies for a channel without one are dropped.
  if (!w) return;
  switch (c.code) {
    case 403:
      AddWindowLine(w, SameNick(arg(2), me) ? settings_.channel_my_message : settings_.channel_message,
                    "<" + arg(2) + "> " + Q(c.rest2));
      return;
    case 406:
    case 408: {
      const QString speed = speedName(arg(4));
      w->SetMember(arg(2), FillMessage(texts_.channel_member, {arg(2), speed, arg(3)}));
      // Both codes set the member's entry, but a join line appears only for 406 with the subject
      // online.
      if (c.code == 406 && c.subject_online)
        AddWindowLine(w, settings_.channel_join,
                      FillMessage(texts_.channel_join, {arg(2), speed, arg(3), Q(c.subject_address)}));
      return;
    }
    case 407:
      w->RemoveMember(arg(2));
      AddWindowLine(w, settings_.channel_part, FillMessage(texts_.channel_part, {arg(2)}));
      return;
    case 410:
      w->SetTopic(Q(c.rest1));
      AddWindowLine(w, settings_.topic, FillMessage(texts_.channel_topic, {Q(c.rest1)}));
      return;
    case 824: {
      // Given exactly three arguments, the third is the whole message. A quoted "waves" from bob
      // is shown as " bob waves".
      const QString message = Unquoted(n == 3 ? arg(3) : Q(c.rest2));
      AddWindowLine(w, SameNick(arg(2), me) ? settings_.channel_my_emote : settings_.channel_emote,
                    " " + arg(2) + " " + message);
      return;
    }
    default:
      return;
  }
}

void ConsoleWindows::Invitation(const ConsoleCommand& c) {
  if (c.args.size() < 3 || !Running()) return;
  invitation_->ShowInvitation(Q(c.args[0]), Q(c.args[1]), Q(c.args[2]));
}

void ConsoleWindows::Whois(const ConsoleCommand& c) {
  // A reply with fewer fields is dropped whole, before a window is opened for it.
  if (c.args.size() < 17) return;
  TVelkorWhois* w = OpenWhoisWindow(Q(c.args[0]));
  if (!w) return;
  // An open window for the same nickname is used again: its information is replaced and it comes
  // to the front.
  w->SetInfo(WhoisText(texts_, c.args, speed_names_));
  w->show();
  w->raise();
}

void ConsoleWindows::OpenChannelAttributes(const ChannelAttributeFields& fields) {
  if (!Running()) return;
  channel_attr_->Open(fields);
}

}  // namespace velkor::gui
