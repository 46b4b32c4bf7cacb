/*
 * Builds the window of one private conversation: a menu about the other user above a log and an
 * input line. Apart from closing, the menu items and Submit act by posting a command through
 * links_, with key() naming the user. The captions start out empty, so ApplyTexts has to run once
 * after construction; the manager does this before it shows the window.
 */
#include "gui/chat_window.h"

#include <QAction>
#include <QMenuBar>
#include <QVBoxLayout>

#include "core/frontend.h"
#include "gui/log_pane.h"
#include "gui/message_text.h"

namespace velkor::gui {

TVelkorChatWindow::TVelkorChatWindow(const QString& nick, ConsoleLinks links)
    : TalkWindow(nick, kMaxLines), links_(std::move(links)) {
  setObjectName(QStringLiteral("TVelkorChatWindow"));
  menu_ = new QMenuBar(this);
  // Each item acts at once, as the menu bar's own entries.
  mnu_close_ = menu_->addAction(QString(), this, [this] { close(); });
  mnu_hotlist_ = menu_->addAction(QString(), this, [this] { links_.post(207, S(key())); });
  mnu_friend_ = menu_->addAction(QString(), this, [this] { links_.post(8115, "add " + S(key())); });
  mnu_whois_ = menu_->addAction(QString(), this, [this] { links_.post(603, S(key())); });
  mnu_ignore_ = menu_->addAction(QString(), this, [this] { links_.post(322, S(key())); });
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(2);
  layout->setMenuBar(menu_);
  layout->addWidget(log(), 1);
  layout->addWidget(edit());
  resize(420, 300);
}

void TVelkorChatWindow::ApplyTexts(const ConsoleTexts& t) {
  SetCaption(FillMessage(t.chat_caption, {key()}));
  mnu_close_->setText(QString::fromStdString(t.chat_close));
  mnu_hotlist_->setText(QString::fromStdString(t.chat_hotlist));
  mnu_friend_->setText(QString::fromStdString(t.chat_friend));
  mnu_whois_->setText(QString::fromStdString(t.chat_whois));
  mnu_ignore_->setText(QString::fromStdString(t.chat_ignore));
}

// The nickname goes first and one space parts it from the message: "hi there" to bob is posted as
// "bob hi there".
void TVelkorChatWindow::Submit(const QString& text) { links_.post(205, S(key()) + " " + S(text)); }

}  // namespace velkor::gui
