/*
 * Formats the details of one user as text and shows them in a small window with a menu of actions
 * on that user. WhoisText builds the text from the reply's fields and SetInfo displays it, so
 * formatting needs no window. The menu entries post messages or open a chat through the links
 * given to the constructor, for the nickname fixed there. ApplyTexts supplies labels and caption.
 */
#include "gui/whois_window.h"

#include <QAction>
#include <algorithm>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "core/frontend.h"
#include "gui/colours.h"
#include "gui/message_text.h"

namespace velkor::gui {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Pads with a zero to two places, so 5 becomes 05; longer numbers are not cut.
QString TwoDigits(int64_t n) { return QStringLiteral("%1").arg(n, 2, 10, QChar('0')); }

}  // namespace

// 3725 seconds give 1:02:05 and 65 give 1:05. Hours are not split into days, so 90000 gives
// 25:00:00; negative input counts as 0.
QString WhoisOnlineTime(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  const int64_t hours = seconds / 3600, minutes = seconds / 60 % 60, secs = seconds % 60;
  QString out;
  if (hours > 0) out = QString::number(hours) + ":" + TwoDigits(minutes);
  else out = QString::number(minutes);
  return out + ":" + TwoDigits(secs);
}

// The list must have at least 15 entries, since fields are read by fixed position without a check.
QString WhoisText(const ConsoleTexts& t, const std::vector<std::string>& a, const std::vector<std::string>& speeds) {
  auto arg = [&a](size_t i) { return Q(a[i - 1]); };  // counted from 1
  bool ok = false;
  // If the field is not a number, it is shown as received.
  const int64_t seconds = arg(3).toLongLong(&ok);
  const int speed = arg(9).toInt();
  const QString speedName =
      speed >= 0 && static_cast<size_t>(speed) < speeds.size() ? Q(speeds[static_cast<size_t>(speed)]) : arg(9);
  QString text = FillMessage(t.whois_user, {arg(1)}) + FillMessage(t.whois_level, {arg(2)}) +
                 FillMessage(t.whois_time, {ok ? WhoisOnlineTime(seconds) : arg(3)}) +
                 FillMessage(t.whois_channels, {arg(4)}) + FillMessage(t.whois_status, {arg(5)}) +
                 FillMessage(t.whois_shared, {arg(6)}) + FillMessage(t.whois_transfers, {arg(7), arg(8)}) +
                 FillMessage(t.whois_total, {arg(11), arg(12)}) + FillMessage(t.whois_speed, {speedName}) +
                 FillMessage(t.whois_software, {arg(10)}) + FillMessage(t.whois_ip, {arg(13)});
  // The list itself counts from 0, so this is the field arg(14) reads. A port of "0" leaves the
  // line out.
  if (a[13] != "0") text += FillMessage(t.whois_port, {arg(14)});
  // The server is taken from the end of the list, whatever its length.
  text += FillMessage(t.whois_dataport, {arg(15)}) + FillMessage(t.whois_server, {Q(a.back())});
  return text;
}

TVelkorWhois::TVelkorWhois(const QString& nick, ConsoleLinks links)
    : QWidget(nullptr, Qt::Window), nick_(nick), links_(std::move(links)) {
  setObjectName(QStringLiteral("TVelkorWhois"));
  // Closing destroys the window, so it must be created with new, and pointers kept to it become
  // invalid.
  setAttribute(Qt::WA_DeleteOnClose);
  menu_ = new QMenuBar(this);
  mnu_close_ = menu_->addAction(QString(), this, [this] { close(); });
  mnu_hotlist_ = menu_->addAction(QString(), this, [this] { links_.post(207, S(nick_)); });
  mnu_friend_ = menu_->addAction(QString(), this, [this] { links_.post(8115, "add " + S(nick_)); });
  mnu_ignore_ = menu_->addAction(QString(), this, [this] { links_.post(322, S(nick_)); });
  mnu_message_ = menu_->addAction(QString(), this, [this] { links_.open_chat(nick_); });
  log_ = new QPlainTextEdit(this);
  log_->setObjectName(QStringLiteral("log"));
  log_->setReadOnly(true);
  log_->setLineWrapMode(QPlainTextEdit::NoWrap);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setMenuBar(menu_);
  layout->addWidget(log_);
  resize(360, 300);
}

void TVelkorWhois::ApplyTexts(const ConsoleTexts& t) {
  mnu_close_->setText(Q(t.whois_close));
  mnu_hotlist_->setText(Q(t.whois_hotlist));
  mnu_friend_->setText(Q(t.whois_friend));
  mnu_ignore_->setText(Q(t.whois_ignore));
  mnu_message_->setText(Q(t.whois_message));
  setWindowTitle(FillMessage(t.whois_caption, {nick_}));
  // Wide enough for every menu item.
  resize(std::max(width(), menu_->sizeHint().width() + 8), height());
}

// Changes a copy of the log's palette, so other colour roles keep their values.
void TVelkorWhois::SetColours(uint32_t background, uint32_t text) {
  QPalette p = log_->palette();
  p.setColor(QPalette::Base, ToQColor(background));
  p.setColor(QPalette::Text, ToQColor(text));
  log_->setPalette(p);
}

void TVelkorWhois::SetInfo(const QString& text) {
  // Plain text: what users chose as client name or channel is shown as written.
  QString shown = text;
  // Drops a single final line break, which would otherwise show as an empty last line.
  if (shown.endsWith(QChar('\n'))) shown.chop(1);
  log_->setPlainText(shown);
}

}  // namespace velkor::gui
