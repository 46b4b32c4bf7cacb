/*
 * Shows one channel as a log beside a sorted member list, with an input line below and a popup
 * menu for the members. Typed lines and the menu's member commands both leave as 402 messages that
 * begin with the window's key. Each list entry stores its nickname apart from its visible text,
 * and lookups, selection and menu actions go by that stored nickname. Closing posts 401 unless
 * CloseFromServer has set the flag that suppresses it.
 */
#include "gui/channel_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QListWidget>
#include <QMenu>
#include <QSplitter>
#include <QVBoxLayout>

#include "core/frontend.h"
#include "gui/colours.h"
#include "gui/log_pane.h"

namespace velkor::gui {

namespace {

// The visible text may differ from the nickname and change later, so the nickname has its own data
// slot.
constexpr int kNickRole = Qt::UserRole;

// The popup menu's member actions that are ">" lines, by item name and command word.
struct MemberLine {
  const char* name;
  // Carries its own spaces on both sides, since PostMemberLine joins the parts without adding
  // separators.
  const char* command;
};

constexpr MemberLine kMemberLines[] = {
    {"mnu_op", " >op "},       {"mnu_deop", " >deop "}, {"mnu_voice", " >voice "}, {"mnu_unvoice", " >unvoice "},
    {"mnu_ban", " >ban "},     {"mnu_banip", " >banip "}, {"mnu_kick", " >kick "},
};

}  // namespace

TVelkorChannelWindow::TVelkorChannelWindow(const QString& channel, ConsoleLinks links)
    : TalkWindow(channel, kMaxLines), links_(std::move(links)) {
  setObjectName(QStringLiteral("TVelkorChannelWindow"));
  users_ = new QListWidget;
  users_->setObjectName(QStringLiteral("users"));
  users_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  users_->setSelectionBehavior(QAbstractItemView::SelectRows);
  users_->setSortingEnabled(true);
  users_->setContextMenuPolicy(Qt::CustomContextMenu);

  popup_ = new QMenu(this);
  // Actions start without a caption; the object name is what member_action, and through it
  // ApplyTexts, finds them by.
  auto named = [this](const char* name, std::function<void()> run) {
    QAction* a = popup_->addAction(QString(), this, std::move(run));
    a->setObjectName(QString::fromLatin1(name));
  };
  // The actions for a single person do nothing when no member or several are selected.
  named("mnu_im", [this] {
    QStringList nicks = SelectedNicks();
    if (nicks.size() == 1) links_.open_chat(nicks.front());
  });
  named("mnu_whois", [this] {
    QStringList nicks = SelectedNicks();
    if (nicks.size() == 1) links_.post(603, S(nicks.front()));
  });
  popup_->addSeparator();
  // The entry is captured by value, so the handler does not depend on the loop variable.
  for (const MemberLine& m : kMemberLines) named(m.name, [this, m] { PostMemberLine(m.command); });
  popup_->addSeparator();
  named("mnu_copyname", [this] {
    QStringList nicks = SelectedNicks();
    if (nicks.size() == 1) links_.copy_text(nicks.front());
  });
  // The requested position is relative to the list's viewport, not to the list widget, hence the
  // mapping through the viewport.
  connect(users_, &QListWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { popup_->popup(users_->viewport()->mapToGlobal(at)); });

  splitter_ = new QSplitter(Qt::Horizontal);
  splitter_->setObjectName(QStringLiteral("VelkSplitter1"));
  splitter_->addWidget(log());
  splitter_->addWidget(users_);
  // Extra width goes to the log when the window grows; the member list keeps its own.
  splitter_->setStretchFactor(0, 1);
  splitter_->setStretchFactor(1, 0);
  splitter_->setChildrenCollapsible(false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(2);
  layout->addWidget(splitter_, 1);
  layout->addWidget(edit());
  resize(640, 400);
  splitter_->setSizes({470, 170});
  SetCaption(channel);
}

void TVelkorChannelWindow::ApplyTexts(const ConsoleTexts& t) {
  const std::pair<const char*, const std::string*> captions[] = {
      {"mnu_im", &t.member_im},         {"mnu_whois", &t.member_whois}, {"mnu_op", &t.member_op},
      {"mnu_deop", &t.member_deop},     {"mnu_voice", &t.member_voice}, {"mnu_unvoice", &t.member_unvoice},
      {"mnu_ban", &t.member_ban},       {"mnu_banip", &t.member_banip}, {"mnu_kick", &t.member_kick},
      {"mnu_copyname", &t.member_copyname},
  };
  for (const auto& [name, text] : captions)
    if (QAction* a = member_action(QString::fromLatin1(name))) a->setText(QString::fromStdString(*text));
}

void TVelkorChannelWindow::SetColours(uint32_t background, uint32_t text) {
  TalkWindow::SetColours(background, text);
  QPalette p = users_->palette();
  p.setColor(QPalette::Base, ToQColor(background));
  p.setColor(QPalette::Text, ToQColor(text));
  users_->setPalette(p);
}

// Separators have no object name, so they do not match; an unknown name gives null, which callers
// must check.
QAction* TVelkorChannelWindow::member_action(const QString& name) const {
  for (QAction* a : popup_->actions())
    if (a->objectName() == name) return a;
  return nullptr;
}

QListWidgetItem* TVelkorChannelWindow::FindMember(const QString& nick) const {
  for (int i = 0; i < users_->count(); ++i)
    if (users_->item(i)->data(kNickRole).toString() == nick) return users_->item(i);
  return nullptr;
}

void TVelkorChannelWindow::SetMember(const QString& nick, const QString& text) {
  QListWidgetItem* item = FindMember(nick);
  if (!item) {
    // Nickname and text are set before the item is added, because the sorting list chooses its row
    // by the text at insertion.
    item = new QListWidgetItem;
    item->setData(kNickRole, nick);
    item->setText(text);
    users_->addItem(item);
    return;
  }
  item->setText(text);
  users_->sortItems();
}

// Deleting an item also takes it out of the list, so the next search moves on and the loop ends.
// An absent nickname changes nothing.
void TVelkorChannelWindow::RemoveMember(const QString& nick) {
  while (QListWidgetItem* item = FindMember(nick)) delete item;
}

// Goes row by row like MemberTexts, so equal indexes in both results belong to the same member
// while the list is unchanged.
QStringList TVelkorChannelWindow::MemberNicks() const {
  QStringList out;
  for (int i = 0; i < users_->count(); ++i) out.append(users_->item(i)->data(kNickRole).toString());
  return out;
}

QStringList TVelkorChannelWindow::MemberTexts() const {
  QStringList out;
  for (int i = 0; i < users_->count(); ++i) out.append(users_->item(i)->text());
  return out;
}

// Nicknames that have no entry are ignored; an empty list clears the selection.
void TVelkorChannelWindow::SelectMembers(const QStringList& nicks) {
  users_->clearSelection();
  for (int i = 0; i < users_->count(); ++i)
    users_->item(i)->setSelected(nicks.contains(users_->item(i)->data(kNickRole).toString()));
}

QStringList TVelkorChannelWindow::SelectedNicks() const {
  QStringList out;
  for (int i = 0; i < users_->count(); ++i)
    if (users_->item(i)->isSelected()) out.append(users_->item(i)->data(kNickRole).toString());
  return out;
}

// With key "#a" and the command " >op ", selecting bob and eve posts "#a >op bob" and "#a >op
// eve". SelectedNicks returns its own list, so the loop does not walk the widget while posting.
void TVelkorChannelWindow::PostMemberLine(const char* command) {
  // One line per selected member, each run by the server as a channel command line.
  for (const QString& nick : SelectedNicks()) links_.post(402, S(key()) + command + S(nick));
}

void TVelkorChannelWindow::SetTopic(const QString& topic) {
  topic_ = topic;
  SetCaption(key() + QStringLiteral(": ") + topic);
}

// The slash is replaced first, so "/cls" and ">CLS" both clear the log and post nothing. "/op bob"
// in "#a" posts "#a >op bob", while ">cls now" is not an exact match and is sent.
void TVelkorChannelWindow::Submit(const QString& typed) {
  QString text = typed;
  if (text.startsWith(QChar('/'))) text[0] = QChar('>');
  if (text.startsWith(QChar('>')) && text.toLower() == QStringLiteral(">cls")) {
    log()->Clear();
    return;
  }
  links_.post(402, S(key()) + " " + S(text));
}

void TVelkorChannelWindow::CloseFromServer() {
  // Must be set before close(), which runs closeEvent at once; otherwise the 401 would go out.
  closed_by_server_ = true;
  close();
}

void TVelkorChannelWindow::closeEvent(QCloseEvent* event) {
  if (!closed_by_server_) links_.post(401, S(key()));
  closed_by_server_ = true;  // a close that the window system repeats parts only once
  TalkWindow::closeEvent(event);
}

}  // namespace velkor::gui
