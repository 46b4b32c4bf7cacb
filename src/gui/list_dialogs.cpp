/*
 * Builds two dialogs that hand their outcome to a post callback as a number and a string. The
 * notification dialog puts its whole decision into the string. The server attributes dialog posts
 * only the entry's key, and the values are read from its widgets afterwards with Fields(). That
 * dialog is reusable: its constructor leaves the captions blank, ApplyTexts fills them in, and
 * Open loads an entry and shows it. Since Open overwrites the widgets, the values of one entry
 * have to be read before the next is opened.
 */
#include "gui/list_dialogs.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

namespace velkor::gui {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

QString T(const WindowTexts& t, const char* section, const char* key) { return Q(t.lists.Text(section, key)); }

// Message-table texts carry "$1" where an argument goes.
QString WithArgument(QString text, const QString& argument) { return text.replace(QStringLiteral("$1"), argument); }

}  // namespace

// ---------------------------------------------------------------- notification modes

TVelkorMode::TVelkorMode(const NotificationModes& modes, const WindowTexts& t,
                         std::function<void(int32_t, const std::string&)> post, QWidget* parent)
    : QDialog(parent), post_(std::move(post)) {
  setObjectName(QStringLiteral("TVelkorMode"));
  setWindowTitle(T(t, "UserMode", "CAPTION"));
  auto* grid = new QGridLayout;
  // One index ties together the box, its category and its entry in modes.shown, and ModeWords()
  // relies on the same order. The category word also serves as the text key and, in lower case, as
  // the end of the object name: "ERROR" gives "cb_mode_error".
  for (size_t i = 0; i < boxes_.size(); ++i) {
    const std::string key(kNotificationCategories[i]);
    boxes_[i] = new QCheckBox(T(t, "UserMode", key.c_str()));
    boxes_[i]->setObjectName(QStringLiteral("cb_mode_") + Q(key).toLower());
    boxes_[i]->setChecked(modes.shown[i]);
    // Fills columns of ten from top to bottom: index 13 lands in row 3 of column 1.
    grid->addWidget(boxes_[i], static_cast<int>(i % 10), static_cast<int>(i / 10));
  }
  ok_ = new QPushButton(T(t, "UserMode", "OK"));
  all_ = new QPushButton(T(t, "UserMode", "ALL"));
  none_ = new QPushButton(T(t, "UserMode", "NONE"));
  cancel_ = new QPushButton(T(t, "UserMode", "CANCEL"));
  ok_->setDefault(true);
  // Shared by the three posting buttons, which capture it by value because this local is gone by
  // the time they are clicked. The post runs before the dialog closes; with an empty callback the
  // dialog just closes.
  auto send = [this](const std::string& words) {
    if (post_) post_(10203, words);
    accept();
  };
  connect(ok_, &QPushButton::clicked, this, [this, send] { send(ModeWords()); });
  connect(all_, &QPushButton::clicked, this, [send] { send("ALL"); });
  connect(none_, &QPushButton::clicked, this, [send] { send("NONE"); });
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  for (QPushButton* b : {ok_, all_, none_, cancel_}) buttons->addWidget(b);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(buttons);
}

// Lists the full set of categories with a sign each, not just the changed ones, so the receiver
// needs no earlier state. The blank goes in front of each word but the first, which leaves none at
// either end.
std::string TVelkorMode::ModeWords() const {
  std::string out;
  for (size_t i = 0; i < boxes_.size(); ++i) {
    if (i) out += ' ';
    out += boxes_[i]->isChecked() ? '+' : '-';
    out += kNotificationCategories[i];
  }
  return out;
}

// ---------------------------------------------------------------- server attributes

TVelkorServerAttr::TVelkorServerAttr(std::function<void(int32_t, const std::string&)> post, QWidget* parent)
    : QDialog(parent), post_(std::move(post)) {
  setObjectName(QStringLiteral("TVelkorServerAttr"));
  setWindowFlag(Qt::Tool);
  // Captions arrive later through ApplyTexts; plain text makes any markup in them show literally.
  auto label = [] {
    auto* l = new QLabel;
    l->setTextFormat(Qt::PlainText);
    return l;
  };
  lbl_host_ = label();
  lbl_port_ = label();
  lbl_ipinfo_ = label();
  lbl_ipinfo_->setWordWrap(true);
  lbl_ip_ = label();
  lbl_mypass_ = label();
  lbl_remotepass_ = label();
  lbl_comments_ = label();
  host_ = new QLineEdit;
  host_->setObjectName(QStringLiteral("edit_host"));
  port_ = new QSpinBox;
  port_->setObjectName(QStringLiteral("edit_port"));
  port_->setRange(1, 65535);
  ip_ = new QLineEdit;
  ip_->setObjectName(QStringLiteral("edit_ip"));
  my_pass_ = new QLineEdit;
  my_pass_->setObjectName(QStringLiteral("edit_mypass"));
  my_pass_->setEchoMode(QLineEdit::Password);
  remote_pass_ = new QLineEdit;
  remote_pass_->setObjectName(QStringLiteral("edit_remotepass"));
  remote_pass_->setEchoMode(QLineEdit::Password);
  comments_ = new QLineEdit;
  comments_->setObjectName(QStringLiteral("edit_comments"));

  auto* top = new QGridLayout;
  top->addWidget(lbl_host_, 0, 0);
  top->addWidget(host_, 0, 1);
  top->addWidget(lbl_port_, 1, 0);
  top->addWidget(port_, 1, 1, Qt::AlignLeft);
  top->addWidget(lbl_ipinfo_, 2, 0, 1, 2);
  top->addWidget(lbl_ip_, 3, 0);
  top->addWidget(ip_, 3, 1);

  // Radio buttons with the same parent exclude one another. The separate group boxes therefore
  // keep the authentication choice and the compression choice independent; under one parent,
  // picking a compression level would clear the authentication button.
  box_auth_ = new QGroupBox;
  auth_resolve_ = new QRadioButton;
  auth_resolve_->setObjectName(QStringLiteral("cb_auth_resolve"));
  auth_password_ = new QRadioButton;
  auth_password_->setObjectName(QStringLiteral("cb_auth_password"));
  auto* auth = new QGridLayout(box_auth_);
  auth->addWidget(auth_resolve_, 0, 0);
  auth->addWidget(auth_password_, 0, 1);
  auth->addWidget(lbl_mypass_, 1, 0);
  auth->addWidget(my_pass_, 1, 1);
  auth->addWidget(lbl_remotepass_, 2, 0);
  auth->addWidget(remote_pass_, 2, 1);

  box_compress_ = new QGroupBox;
  auto* compress = new QGridLayout(box_compress_);
  // The index is the compression level that Open and Fields use. Two go in a row, so level 3 sits
  // in row 1, column 1.
  for (size_t i = 0; i < comp_.size(); ++i) {
    comp_[i] = new QRadioButton;
    comp_[i]->setObjectName(QStringLiteral("cb_comp_%1").arg(i));
    compress->addWidget(comp_[i], static_cast<int>(i / 2), static_cast<int>(i % 2));
  }

  relink_ = new QCheckBox;
  relink_->setObjectName(QStringLiteral("cb_relink"));
  relink_minutes_ = new QSpinBox;
  relink_minutes_->setObjectName(QStringLiteral("edit_relink"));
  relink_minutes_->setRange(1, 60);
  auto* relink = new QHBoxLayout;
  relink->addWidget(relink_);
  relink->addWidget(relink_minutes_);
  relink->addStretch();
  auto* comments = new QHBoxLayout;
  comments->addWidget(lbl_comments_);
  comments->addWidget(comments_, 1);

  ok_ = new QPushButton;
  ok_->setObjectName(QStringLiteral("btn_ok"));
  ok_->setDefault(true);
  cancel_ = new QPushButton;
  cancel_->setObjectName(QStringLiteral("btn_cancel"));
  connect(ok_, &QPushButton::clicked, this, [this] { Accept(); });
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(box_auth_);
  layout->addWidget(box_compress_);
  layout->addLayout(relink);
  layout->addLayout(comments);
  layout->addStretch();
  layout->addLayout(buttons);
  resize(411, 410);
}

// Can be called again at any time, since it sets captions and leaves the entered values alone. The
// window title is kept in caption_ with its "$1" still in place, so that Open can insert a
// different key later.
void TVelkorServerAttr::ApplyTexts(const WindowTexts& t) {
  auto e = [&t](const char* key) { return T(t, "EditServer", key); };
  caption_ = e("EDITSRV_CAPTION");
  setWindowTitle(WithArgument(caption_, Q(fields_.key)));
  lbl_host_->setText(e("EDITSRV_HOST"));
  lbl_port_->setText(e("EDITSRV_PORT"));
  lbl_ipinfo_->setText(e("EDITSRV_IPINFO"));
  lbl_ip_->setText(e("EDITSRV_IPTEXT"));
  box_auth_->setTitle(QLatin1Char(' ') + e("EDITSRV_BOX") + QLatin1Char(' '));
  auth_resolve_->setText(e("EDITSRV_RESOLVE"));
  auth_password_->setText(e("EDITSRV_PASSWORD"));
  lbl_mypass_->setText(e("EDITSRV_MYPASS"));
  lbl_remotepass_->setText(e("EDITSRV_REMOTEPASS"));
  box_compress_->setTitle(QLatin1Char(' ') + e("EDITSRV_BOX2") + QLatin1Char(' '));
  const char* comp[] = {"EDITSRV_COMP0", "EDITSRV_COMP1", "EDITSRV_COMP2", "EDITSRV_COMP3"};
  for (size_t i = 0; i < comp_.size(); ++i) comp_[i]->setText(e(comp[i]));
  lbl_comments_->setText(e("EDITSRV_COMMENTS"));
  relink_->setText(e("EDITSRV_RELINK"));
  ok_->setText(e("EDITSRV_OK"));
  cancel_->setText(e("EDITSRV_CANCEL"));
}

void TVelkorServerAttr::Open(const ServerAttributeFields& f) {
  // Hidden while it is refilled, so a dialog still open for another entry does not show a mix of
  // both; what was typed there is replaced.
  hide();
  // Kept whole because Fields() starts from this copy, which also supplies the key.
  fields_ = f;
  setWindowTitle(WithArgument(caption_, Q(f.key)));
  host_->setText(Q(f.host));
  // A port of 0 is shown as 1, and Fields() then reports 1.
  port_->setValue(std::clamp(f.port, 1, 65535));
  ip_->setText(Q(f.forced_ip));
  (f.check_password ? auth_password_ : auth_resolve_)->setChecked(true);
  my_pass_->setText(Q(f.my_password));
  remote_pass_->setText(Q(f.remote_password));
  // A level outside 0 to 3, such as -1 or 7, selects level 0 instead of indexing past the array.
  // Checking one button clears the one left from the previous entry.
  comp_[f.compression >= 0 && f.compression <= 3 ? static_cast<size_t>(f.compression) : 0]->setChecked(true);
  relink_->setChecked(f.relink);
  relink_minutes_->setValue(std::clamp(f.relink_minutes, 1, 60));
  comments_->setText(Q(f.comment));
  // Set in both cases because the dialog is reused: an editable entry has to unlock what a
  // read-only one locked. When host and port are locked, the focus goes to the IP field.
  host_->setReadOnly(f.host_read_only);
  port_->setReadOnly(f.host_read_only);
  show();
  raise();
  (f.host_read_only ? static_cast<QWidget*>(ip_) : host_)->setFocus();
}

// The key stays the one the entry was opened under, even if the host or port has been edited
// since, so the entry can still be matched. Texts are returned untrimmed.
ServerAttributeFields TVelkorServerAttr::Fields() const {
  ServerAttributeFields f = fields_;
  f.host = host_->text().toStdString();
  f.port = port_->value();
  f.forced_ip = ip_->text().toStdString();
  f.check_password = !auth_resolve_->isChecked();
  f.my_password = my_pass_->text().toStdString();
  f.remote_password = remote_pass_->text().toStdString();
  // Level 3 is the starting value and is replaced if one of the buttons 0 to 2 is checked, so the
  // fourth button is not queried.
  f.compression = 3;
  for (int i = 0; i < 3; ++i)
    if (comp_[static_cast<size_t>(i)]->isChecked()) f.compression = i;
  f.relink = relink_->isChecked();
  f.relink_minutes = relink_minutes_->value();
  f.comment = comments_->text().toStdString();
  return f;
}

// Differs from QDialog::accept(): it only hides the window, so no accepted() signal follows and
// the post is the one notice of OK. Hidden widgets keep their contents, which is what lets
// Fields() be called after the post. Cancel goes through reject() and posts nothing.
void TVelkorServerAttr::Accept() {
  hide();
  if (post_) post_(static_cast<int32_t>(WindowRequest::kApplyServerAttributes), fields_.key);
}

}  // namespace velkor::gui
