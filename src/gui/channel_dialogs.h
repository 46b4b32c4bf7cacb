// The two dialogs of the console that exist for the whole program and are only hidden and
// shown: the invitation to a channel (TVelkorInvitation; a later invitation replaces one not
// yet answered) and the channel attributes (TVelkorChannelAttr, opened by window request
// 20012 with the channel's fields from the worker).
#pragma once

#include <QDialog>
#include <QString>
#include <string>

#include "core/frontend.h"
#include "gui/console_links.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace velkor::gui {

class TVelkorInvitation : public QDialog {
  Q_OBJECT
 public:
  explicit TVelkorInvitation(ConsoleLinks links);
  void ApplyTexts(const velkor::ConsoleTexts& texts);
  // Takes the invitation and shows the dialog with the focus on the accept button.
  void ShowInvitation(const QString& nick, const QString& channel, const QString& topic);

  const QString& nick() const { return nick_; }
  QLabel* label() const { return label1_; }
  QLineEdit* edit_channel() const { return edit_channel_; }
  QLineEdit* edit_topic() const { return edit_topic_; }
  QPushButton* btn_accept() const { return btn_accept_; }
  QPushButton* btn_deny() const { return btn_deny_; }
  QPushButton* btn_whois() const { return btn_whois_; }
  QPushButton* btn_message() const { return btn_message_; }
  QPushButton* btn_hotlist() const { return btn_hotlist_; }
  QPushButton* btn_ignore() const { return btn_ignore_; }

 public Q_SLOTS:
  // Closing the window answers nothing; Escape declines (the deny button is the cancel one).
  void reject() override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void FitButtons();

  ConsoleLinks links_;
  std::string message_;  // INV_MESSAGE
  QString nick_;
  QLabel* label1_ = nullptr;
  QLabel* lbl_channel_ = nullptr;
  QLabel* lbl_topic_ = nullptr;
  QLineEdit* edit_channel_ = nullptr;
  QLineEdit* edit_topic_ = nullptr;
  QPushButton* btn_accept_ = nullptr;
  QPushButton* btn_deny_ = nullptr;
  QPushButton* btn_whois_ = nullptr;
  QPushButton* btn_message_ = nullptr;
  QPushButton* btn_hotlist_ = nullptr;
  QPushButton* btn_ignore_ = nullptr;
};

class TVelkorChannelAttr : public QDialog {
  Q_OBJECT
 public:
  explicit TVelkorChannelAttr(ConsoleLinks links);
  void ApplyTexts(const velkor::ConsoleTexts& texts);
  // Window request 20012: hidden, then filled and shown when the channel exists.
  void Open(const velkor::ChannelAttributeFields& fields);

  const QString& channel() const { return channel_; }
  QLineEdit* edit_topic() const { return edit_topic_; }
  QSpinBox* edit_limit() const { return edit_limit_; }
  QComboBox* edit_level() const { return edit_level_; }
  QCheckBox* cb_registered() const { return cb_registered_; }
  QCheckBox* cb_private() const { return cb_private_; }
  QCheckBox* cb_moderated() const { return cb_moderated_; }
  QCheckBox* cb_topic() const { return cb_topic_; }
  QPlainTextEdit* edit_motd() const { return edit_motd_; }
  QPushButton* btn_ok() const { return btn_ok_; }
  QPushButton* btn_cancel() const { return btn_cancel_; }

 private:
  void Apply();

  ConsoleLinks links_;
  std::string caption_;  // EDITCH_CAPTION
  QString channel_;
  QLabel* lbl_topic_ = nullptr;
  QLabel* lbl_limit_ = nullptr;
  QLabel* lbl_level_ = nullptr;
  QLabel* lbl_motd_ = nullptr;
  QLineEdit* edit_topic_ = nullptr;
  QSpinBox* edit_limit_ = nullptr;
  QComboBox* edit_level_ = nullptr;
  QGroupBox* box_attr_ = nullptr;
  QCheckBox* cb_registered_ = nullptr;
  QCheckBox* cb_private_ = nullptr;
  QCheckBox* cb_moderated_ = nullptr;
  QCheckBox* cb_topic_ = nullptr;
  QPlainTextEdit* edit_motd_ = nullptr;
  QPushButton* btn_ok_ = nullptr;
  QPushButton* btn_cancel_ = nullptr;
};

}  // namespace velkor::gui
