// The dialogs of the list pages and the log page: the notification mode dialog and the
// server attributes dialog (the one-line edit dialog is with the window's small forms). Each is shown, never run, when a worker's
// step opens it; what it decides is posted.
#pragma once

#include <QDialog>
#include <QString>
#include <array>
#include <functional>
#include <string>

#include "core/frontend.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace velkor::gui {

// TVelkorMode: one box per staff notice category of the console user; OK posts 10203 with
// every category's sign, ALL and NONE post 10203 "ALL" and "NONE".
class TVelkorMode : public QDialog {
  Q_OBJECT
 public:
  TVelkorMode(const NotificationModes& modes, const WindowTexts& texts,
              std::function<void(int32_t code, const std::string& text)> post, QWidget* parent = nullptr);
  QCheckBox* box(size_t category) const { return boxes_[category]; }
  QPushButton* ok_button() const { return ok_; }
  QPushButton* all_button() const { return all_; }
  QPushButton* none_button() const { return none_; }
  // "+ERROR -ANNOUNCE ..." as the boxes stand.
  std::string ModeWords() const;

 private:
  std::function<void(int32_t, const std::string&)> post_;
  std::array<QCheckBox*, kNotificationCategories.size()> boxes_{};
  QPushButton *ok_, *all_, *none_, *cancel_;
};

// TVelkorServerAttr: one server-list entry's attributes. The dialog remembers the host it
// was opened for; OK hides it and posts 20018 with that host, and the worker then reads the
// fields (Fields) in its step.
class TVelkorServerAttr : public QDialog {
  Q_OBJECT
 public:
  TVelkorServerAttr(std::function<void(int32_t code, const std::string& text)> post, QWidget* parent = nullptr);
  void ApplyTexts(const WindowTexts& texts);
  // Opens the dialog for an entry.
  void Open(const ServerAttributeFields& fields);
  // What the dialog holds now, with the key it was opened for.
  ServerAttributeFields Fields() const;
  const std::string& key() const { return fields_.key; }

  QLineEdit* host_edit() const { return host_; }
  QSpinBox* port_edit() const { return port_; }
  QLineEdit* ip_edit() const { return ip_; }
  QRadioButton* auth_password() const { return auth_password_; }
  QRadioButton* auth_resolve() const { return auth_resolve_; }
  QLineEdit* my_password() const { return my_pass_; }
  QLineEdit* remote_password() const { return remote_pass_; }
  QRadioButton* compression(int level) const { return comp_[static_cast<size_t>(level)]; }
  QCheckBox* relink_box() const { return relink_; }
  QSpinBox* relink_edit() const { return relink_minutes_; }
  QLineEdit* comments_edit() const { return comments_; }
  QPushButton* ok_button() const { return ok_; }

 private:
  void Accept();

  std::function<void(int32_t, const std::string&)> post_;
  ServerAttributeFields fields_;
  QString caption_;
  QLabel *lbl_host_, *lbl_port_, *lbl_ipinfo_, *lbl_ip_, *lbl_mypass_, *lbl_remotepass_, *lbl_comments_;
  QLineEdit *host_, *ip_, *my_pass_, *remote_pass_, *comments_;
  QSpinBox *port_, *relink_minutes_;
  QGroupBox *box_auth_, *box_compress_;
  QRadioButton *auth_resolve_, *auth_password_;
  std::array<QRadioButton*, 4> comp_{};
  QCheckBox* relink_;
  QPushButton *ok_, *cancel_;
};

}  // namespace velkor::gui
