/*
 * Builds two parentless dialogs that turn clicks into numbered messages, sent through the post
 * function of their ConsoleLinks. The invitation dialog is filled by ShowInvitation, and its
 * buttons act on the nickname and channel it stored last. The attributes dialog is filled by Open
 * and read back by Apply, which posts each setting as its own message with the channel name in
 * front. In both, ApplyTexts supplies the captions and keeps the raw title or message template, so
 * the text can be filled again when the nickname, the channel or the language changes. Buttons and
 * closing hide the dialogs rather than destroy them, so widgets keep their contents until the next
 * fill.
 */
#include "gui/channel_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "gui/message_text.h"

namespace velkor::gui {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

QLineEdit* ReadOnlyLine() {
  auto* e = new QLineEdit;
  e->setReadOnly(true);
  return e;
}

}  // namespace

// ---------------------------------------------------------------- invitation

TVelkorInvitation::TVelkorInvitation(ConsoleLinks links) : QDialog(nullptr), links_(std::move(links)) {
  setObjectName(QStringLiteral("TVelkorInvitation"));
  label1_ = new QLabel;
  label1_->setObjectName(QStringLiteral("Label1"));
  label1_->setTextFormat(Qt::PlainText);
  label1_->setAlignment(Qt::AlignCenter);
  lbl_channel_ = new QLabel;
  lbl_topic_ = new QLabel;
  edit_channel_ = ReadOnlyLine();
  edit_topic_ = ReadOnlyLine();
  auto* fields = new QGridLayout;
  fields->addWidget(lbl_channel_, 0, 0);
  fields->addWidget(edit_channel_, 0, 1);
  fields->addWidget(lbl_topic_, 1, 0);
  fields->addWidget(edit_topic_, 1, 1);

  btn_accept_ = new QPushButton;
  btn_deny_ = new QPushButton;
  btn_whois_ = new QPushButton;
  btn_message_ = new QPushButton;
  btn_hotlist_ = new QPushButton;
  btn_ignore_ = new QPushButton;
  // Enter should mean accept wherever the focus is. Auto-default is switched off for the others,
  // because a focused auto-default button would take over as the dialog's default.
  btn_accept_->setDefault(true);
  auto* buttons = new QHBoxLayout;
  for (QPushButton* b : {btn_accept_, btn_deny_, btn_whois_, btn_message_, btn_hotlist_, btn_ignore_}) {
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  btn_accept_->setAutoDefault(true);
  // The 431 goes out before the 400 that names the channel. The name comes from the read-only
  // field, so it is the one of the invitation shown last.
  connect(btn_accept_, &QPushButton::clicked, this, [this] {
    hide();
    links_.post(431, "");
    links_.post(400, S(edit_channel_->text()));
  });
  connect(btn_deny_, &QPushButton::clicked, this, [this] {
    hide();
    links_.post(432, "");
  });
  // Whois, message and hotlist leave the dialog open, so the invitation can still be answered
  // afterwards. Ignore closes it and posts 322 alone, with neither the 431 nor the 432 of an
  // answer.
  connect(btn_whois_, &QPushButton::clicked, this, [this] { links_.post(603, S(nick_)); });
  connect(btn_message_, &QPushButton::clicked, this, [this] { links_.open_chat(nick_); });
  connect(btn_hotlist_, &QPushButton::clicked, this, [this] { links_.post(207, S(nick_)); });
  connect(btn_ignore_, &QPushButton::clicked, this, [this] {
    hide();
    links_.post(322, S(nick_));
  });

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label1_);
  layout->addLayout(fields);
  layout->addLayout(buttons);
  // The dialog follows its layout's size hint and cannot be resized by hand, which is how new
  // button widths from FitButtons reach the window.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

// Keeps the message template for later invitations and fills it with the present nickname, so an
// open dialog stays correct when the language changes. FitButtons must come last because it
// measures the captions set here.
void TVelkorInvitation::ApplyTexts(const ConsoleTexts& t) {
  setWindowTitle(Q(t.invite_caption));
  message_ = t.invite_message;
  label1_->setText(FillMessage(message_, {nick_}));
  lbl_channel_->setText(Q(t.invite_name));
  lbl_topic_->setText(Q(t.invite_topic));
  btn_accept_->setText(Q(t.invite_accept));
  btn_deny_->setText(Q(t.invite_deny));
  btn_whois_->setText(Q(t.invite_whois));
  btn_message_->setText(Q(t.invite_privmsg));
  btn_hotlist_->setText(Q(t.invite_hotlist));
  btn_ignore_->setText(Q(t.invite_ignore));
  FitButtons();
}

// A caption 40 pixels wide gives a button of 64. The width is fixed, so this has to run again
// after each caption change.
void TVelkorInvitation::FitButtons() {
  // Each button as wide as its caption and a margin; the dialog takes the row's width.
  for (QPushButton* b : {btn_accept_, btn_deny_, btn_whois_, btn_message_, btn_hotlist_, btn_ignore_})
    b->setFixedWidth(b->fontMetrics().horizontalAdvance(b->text()) + 24);
}

// Overwrites whatever invitation was there, even while the dialog is visible. From here on the
// button handlers use the new nickname and channel.
void TVelkorInvitation::ShowInvitation(const QString& nick, const QString& channel, const QString& topic) {
  nick_ = nick;
  label1_->setText(FillMessage(message_, {nick_}));
  edit_channel_->setText(channel);
  edit_topic_->setText(topic);
  // setText leaves the cursor at the end, so a long topic would show its tail; moving it to 0
  // shows the beginning.
  edit_channel_->setCursorPosition(0);
  edit_topic_->setCursorPosition(0);
  show();
  raise();
  btn_accept_->setFocus();
}

// QDialog's close handling calls reject(), so closing the window ends here: the dialog disappears
// and nothing is posted.
void TVelkorInvitation::reject() { hide(); }

void TVelkorInvitation::keyPressEvent(QKeyEvent* event) {
  // Handled before QDialog sees the key, since its own Escape handling would call reject() and
  // send no answer. The click runs the deny handler, which hides the dialog and posts 432.
  if (event->key() == Qt::Key_Escape) {
    btn_deny_->click();
    return;
  }
  QDialog::keyPressEvent(event);
}

// ---------------------------------------------------------------- channel attributes

TVelkorChannelAttr::TVelkorChannelAttr(ConsoleLinks links) : QDialog(nullptr), links_(std::move(links)) {
  setObjectName(QStringLiteral("TVelkorChannelAttr"));
  lbl_topic_ = new QLabel;
  lbl_limit_ = new QLabel;
  lbl_level_ = new QLabel;
  lbl_motd_ = new QLabel;
  edit_topic_ = new QLineEdit;
  edit_topic_->setObjectName(QStringLiteral("edit_topic"));
  edit_limit_ = new QSpinBox;
  edit_limit_->setObjectName(QStringLiteral("edit_limit"));
  // The spin box clamps what Open puts in: a limit of 0 shows as 2, and Apply posts the shown
  // value.
  edit_limit_->setRange(2, 65535);
  edit_level_ = new QComboBox;
  edit_level_->setObjectName(QStringLiteral("edit_level"));
  box_attr_ = new QGroupBox;
  box_attr_->setObjectName(QStringLiteral("box_attr"));
  cb_registered_ = new QCheckBox;
  cb_private_ = new QCheckBox;
  cb_moderated_ = new QCheckBox;
  cb_topic_ = new QCheckBox;
  auto* boxLayout = new QGridLayout(box_attr_);
  boxLayout->addWidget(cb_registered_, 0, 0);
  boxLayout->addWidget(cb_private_, 0, 1);
  boxLayout->addWidget(cb_moderated_, 1, 0);
  boxLayout->addWidget(cb_topic_, 1, 1);
  edit_motd_ = new QPlainTextEdit;
  edit_motd_->setObjectName(QStringLiteral("edit_motd"));
  // Without wrapping, each row on screen is exactly one line of the text that Apply splits up.
  edit_motd_->setLineWrapMode(QPlainTextEdit::NoWrap);
  btn_ok_ = new QPushButton;
  btn_ok_->setDefault(true);
  btn_cancel_ = new QPushButton;
  connect(btn_ok_, &QPushButton::clicked, this, [this] { Apply(); });
  connect(btn_cancel_, &QPushButton::clicked, this, [this] { hide(); });

  auto* fields = new QGridLayout;
  fields->addWidget(lbl_topic_, 0, 0);
  fields->addWidget(edit_topic_, 0, 1, 1, 3);
  fields->addWidget(lbl_limit_, 1, 0);
  fields->addWidget(edit_limit_, 1, 1);
  fields->addWidget(lbl_level_, 1, 2);
  fields->addWidget(edit_level_, 1, 3);
  fields->setColumnStretch(1, 1);
  fields->setColumnStretch(3, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btn_ok_);
  buttons->addWidget(btn_cancel_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addWidget(box_attr_);
  layout->addWidget(lbl_motd_);
  layout->addWidget(edit_motd_, 1);
  layout->addLayout(buttons);
  resize(440, 400);
}

void TVelkorChannelAttr::ApplyTexts(const ConsoleTexts& t) {
  caption_ = t.attr_caption;
  setWindowTitle(FillMessage(caption_, {channel_}));
  lbl_topic_->setText(Q(t.attr_topic));
  lbl_limit_->setText(Q(t.attr_limit));
  lbl_level_->setText(Q(t.attr_level));
  lbl_motd_->setText(Q(t.attr_motd));
  box_attr_->setTitle(" " + Q(t.attr_attr) + " ");
  cb_registered_->setText(Q(t.attr_registered));
  cb_private_->setText(Q(t.attr_private));
  cb_moderated_->setText(Q(t.attr_moderated));
  cb_topic_->setText(Q(t.attr_topicattr));
  btn_ok_->setText(Q(t.attr_ok));
  btn_cancel_->setText(Q(t.attr_cancel));
}

// Hides first, so a channel that does not exist leaves the dialog closed even if it was open for
// another one. In that case the name and title change but the fields keep their former contents.
void TVelkorChannelAttr::Open(const ChannelAttributeFields& f) {
  hide();
  channel_ = Q(f.name);
  setWindowTitle(FillMessage(caption_, {channel_}));
  if (!f.exists) return;
  // The dialog is reused, so the former level names must go or the new ones would be appended to
  // them.
  edit_level_->clear();
  for (const std::string& name : f.level_names) edit_level_->addItem(Q(name));
  edit_topic_->setText(Q(f.topic));
  edit_limit_->setValue(f.limit);
  // The level is the index into the names. With 5 names a level of 7 or -1 selects nothing; the
  // explicit -1 is needed because filling an empty combo box selects its first item.
  edit_level_->setCurrentIndex(f.level >= 0 && f.level < edit_level_->count() ? f.level : -1);
  cb_registered_->setChecked(f.registered);
  cb_private_->setChecked(f.is_private);
  cb_moderated_->setChecked(f.moderated);
  cb_topic_->setChecked(f.free_topic);
  QStringList lines;
  for (const std::string& l : f.motd) lines.append(Q(l));
  edit_motd_->setPlainText(lines.join(QChar('\n')));
  show();
  raise();
  edit_topic_->setFocus();
}

// Posts every field, changed or not, taking the channel from the last Open. The dialog is hidden
// before the messages go out.
void TVelkorChannelAttr::Apply() {
  hide();
  const std::string ch = S(channel_);
  links_.post(410, ch + " " + S(edit_topic_->text()));
  links_.post(826, ch + " " + std::to_string(edit_limit_->value()));
  // No selected level means Open got one outside the list; the 823 is then left out instead of
  // sending -1.
  if (edit_level_->currentIndex() >= 0) links_.post(823, ch + " " + std::to_string(edit_level_->currentIndex()));
  // Yields a signed word with a leading space, so the parts can be joined directly: "#a" with the
  // first and last box checked gives "#a +REGISTERED -PRIVATE -MODERATED +TOPIC".
  auto mode = [](QCheckBox* b, const char* name) { return std::string(b->isChecked() ? " +" : " -") + name; };
  links_.post(10209, ch + mode(cb_registered_, "REGISTERED") + mode(cb_private_, "PRIVATE") +
                         mode(cb_moderated_, "MODERATED") + mode(cb_topic_, "TOPIC"));
  // The worker writes the file and loads it in one step (window request kSaveChannelMotd),
  // then the channels view is refilled.
  std::vector<std::string> lines;
  // Splitting an empty string would still give one empty line, so an empty memo is skipped and
  // sends an empty list. Blank lines inside the text are kept: "a", a blank and "b" give three
  // entries.
  const QString memo = edit_motd_->toPlainText();
  if (!memo.isEmpty())
    for (const QString& l : memo.split(QChar('\n'))) lines.push_back(S(l));
  links_.post(static_cast<int32_t>(WindowRequest::kSaveChannelMotd), EncodeChannelMotd(ch, lines));
  links_.post(static_cast<int32_t>(WindowRequest::kRefreshChannels), "");
}

}  // namespace velkor::gui
