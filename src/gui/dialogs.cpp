/*
 * Builds five dialogs, four from Qt widgets and the about box by painting, and turns clicks into
 * accept() or reject(). The one-line input and the language chooser emit their result as a signal
 * just before accepting. The close question and the setup add no signal of their own, so their
 * caller reads answer(), remember() or Result() from the object after it closes. Setup works on
 * its own copy of the form it was given, and both of its accepting buttons go through one check of
 * the administrator name.
 */
#include "gui/dialogs.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "gui/tray_icon.h"

namespace velkor::gui {

namespace {

QString Text(const std::string& s) { return QString::fromStdString(s); }

// Plain text is forced because a QLabel otherwise guesses the format and could take a prompt
// containing "<b>" as markup. The label has no parent yet; the layout or page stack it is added to
// takes ownership.
QLabel* Explanation(const QString& text) {
  auto* label = new QLabel(text);
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);
  return label;
}

}  // namespace

// ---------------------------------------------------------------- one-line input

TVelkorEdit::TVelkorEdit(const QString& prompt, bool password, const QString& ok, const QString& cancel,
                         QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("TVelkorEdit"));
  setWindowTitle(QStringLiteral("Velkor"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Explanation(prompt));
  edit_ = new QLineEdit;
  edit_->setMinimumWidth(280);
  if (password) edit_->setEchoMode(QLineEdit::Password);
  layout->addWidget(edit_);
  auto* buttons = new QHBoxLayout;
  ok_ = new QPushButton(ok.isEmpty() ? QStringLiteral("OK") : ok);
  ok_->setDefault(true);
  auto* cancel_button = new QPushButton(cancel.isEmpty() ? QStringLiteral("Cancel") : cancel);
  buttons->addStretch();
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_button);
  layout->addLayout(buttons);
  // The signal goes out while the dialog is still open and carries the field's text untrimmed and
  // possibly empty. Cancel emits no TextEntered, so a listener hears only of OK.
  connect(ok_, &QPushButton::clicked, this, [this] {
    Q_EMIT TextEntered(edit_->text());
    accept();
  });
  connect(cancel_button, &QPushButton::clicked, this, &QDialog::reject);
}

// ---------------------------------------------------------------- close question

TVelkorQueryOption::TVelkorQueryOption(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Velkor"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Explanation(QStringLiteral("シャットダウンしますか？\nそれとも最小化してシステムトレイに入れますか?")));
  remember_ = new QCheckBox(QStringLiteral("このメッセージを表示しない"));
  // Starts ticked, so remember() is true unless the user clears the box, even when the dialog is
  // dismissed without a choice. It means something only together with an answer() other than
  // kNone.
  remember_->setChecked(true);
  layout->addWidget(remember_);
  auto* buttons = new QHBoxLayout;
  shutdown_ = new QPushButton(QStringLiteral("シャットダウン"));
  minimise_ = new QPushButton(QStringLiteral("最小化"));
  buttons->addStretch();
  buttons->addWidget(shutdown_);
  buttons->addWidget(minimise_);
  layout->addLayout(buttons);
  // The answer is stored before accept(), because a caller waiting on the dialog resumes once it
  // closes. Dismissing it with Escape leaves answer_ at kNone.
  connect(shutdown_, &QPushButton::clicked, this, [this] {
    answer_ = Answer::kShutDown;
    accept();
  });
  connect(minimise_, &QPushButton::clicked, this, [this] {
    answer_ = Answer::kMinimise;
    accept();
  });
}

bool TVelkorQueryOption::remember() const { return remember_->isChecked(); }

// ---------------------------------------------------------------- about

TVelkorAbout::TVelkorAbout(std::function<void()> openDocumentation, QWidget* parent)
    : QDialog(parent), open_documentation_(std::move(openDocumentation)) {
  setWindowTitle(QStringLiteral("Velkorについて:     Build 103 (1 November 2002)"));
  setFixedSize(360, 200);
  setCursor(Qt::PointingHandCursor);
}

// Shared by paintEvent and mousePressEvent so that the drawn link and the clickable area stay in
// step. The whole rectangle reacts, x from 120 to 339 and y from 140 to 169, not just the word
// drawn in it.
QRect TVelkorAbout::LinkArea() const { return QRect(120, 140, 220, 30); }

void TVelkorAbout::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(0x10, 0x2a, 0x55));
  p.drawImage(QRect(20, 20, 80, 80), BaseIcon(80));
  p.setPen(Qt::white);
  QFont big = font();
  big.setPointSize(20);
  big.setBold(true);
  p.setFont(big);
  p.drawText(QRect(120, 20, 230, 40), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Velkor 2.3.0"));
  QFont normal = font();
  p.setFont(normal);
  p.drawText(QRect(120, 62, 230, 60), Qt::AlignLeft | Qt::TextWordWrap,
             QStringLiteral("Napster server with its administration window.\nBuild 103 (1 November 2002)"));
  normal.setUnderline(true);
  p.setFont(normal);
  p.setPen(QColor(0xff, 0xd2, 0x4a));
  p.drawText(LinkArea(), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Documentation"));
}

void TVelkorAbout::mousePressEvent(QMouseEvent* event) {
  if (LinkArea().contains(event->position().toPoint())) {
    if (open_documentation_) open_documentation_();
    return;
  }
  accept();
}

// ---------------------------------------------------------------- first-run setup

TVelkorSetup::TVelkorSetup(const FirstRunSetup& form, QWidget* parent) : QDialog(parent), form_(form) {
  setWindowTitle(QStringLiteral("Velkor セットアップ"));
  setModal(true);
  resize(520, 320);
  show_refusal = [this](const QString& text) { QMessageBox::warning(this, QStringLiteral("Velkor"), text); };

  // Page order matters: ShowPage takes index 1 as the settings page and the last index as the one
  // with 完了. The welcome is 0 and the explanations are 2 and 3, so a page inserted before the
  // settings would need a new index for OK.
  pages_ = new QStackedWidget;
  pages_->addWidget(Explanation(QStringLiteral(
      "Velkor へようこそ。\n\nこれは Napster プロトコルのサーバーです。クライアントではありません。"
      "ファイルを探したりダウンロードしたりするには、別に Napster クライアントが必要です。\n\n"
      "「次へ」を押して、サーバーの基本設定をしてください。")));

  auto* settings = new QWidget;
  auto* fields = new QFormLayout(settings);
  ports_ = new QLineEdit(Text(form.ports));
  host_ = new QLineEdit(Text(form.report_host));
  admin_ = new QLineEdit(Text(form.admin));
  fields->addRow(QStringLiteral("ポート:"), ports_);
  fields->addRow(QStringLiteral("ホスト名:"), host_);
  fields->addRow(QStringLiteral("管理者名:"), admin_);
  fields->addRow(Explanation(QStringLiteral("「OK」で設定を保存して始めます。説明を読むには「次へ」を押してください。")));
  pages_->addWidget(settings);

  pages_->addWidget(Explanation(QStringLiteral(
      "ポート: クライアントが接続するポートを空白で区切って書きます (最大 8 個)。最初のポートがこのサーバーの"
      "メインポートです。\n\nホスト名: ネットワークの中でこのサーバーを示す名前です。他の人が接続できる名前か"
      " IP アドレスにしてください。")));
  pages_->addWidget(Explanation(QStringLiteral(
      "管理者名: コンソールユーザー (あなた自身) のニックネームです。リンクするサーバーの管理者とは違う名前に"
      "してください。\n\n「完了」で設定を保存して始めます。")));

  back_ = new QPushButton(QStringLiteral("戻る"));
  next_ = new QPushButton(QStringLiteral("次へ"));
  cancel_ = new QPushButton(QStringLiteral("キャンセル"));
  ok_ = new QPushButton(QStringLiteral("OK"));
  finish_ = new QPushButton(QStringLiteral("完了"));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  for (QPushButton* b : {back_, next_, ok_, finish_, cancel_}) buttons->addWidget(b);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pages_, 1);
  layout->addLayout(buttons);

  connect(back_, &QPushButton::clicked, this, [this] { ShowPage(page() - 1); });
  connect(next_, &QPushButton::clicked, this, [this] { ShowPage(page() + 1); });
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(ok_, &QPushButton::clicked, this, &TVelkorSetup::TryAccept);
  connect(finish_, &QPushButton::clicked, this, &TVelkorSetup::TryAccept);
  // Has to come after the layouts have given the buttons a parent, since making a parentless
  // widget visible opens it as a window of its own. It also counts the pages, so the stack must be
  // filled.
  ShowPage(0);
}

int TVelkorSetup::page() const { return pages_->currentIndex(); }

void TVelkorSetup::ShowPage(int page) {
  // A step past either end stays on the nearest page: with four pages, 4 becomes 3 and -1 becomes
  // 0. Page 1 then shows 戻る, 次へ and OK, and page 3 shows 戻る and 完了; キャンセル is not touched here and
  // stays visible.
  page = std::clamp(page, 0, pages_->count() - 1);
  pages_->setCurrentIndex(page);
  back_->setVisible(page > 0);
  next_->setVisible(page < pages_->count() - 1);
  ok_->setVisible(page == 1);
  finish_->setVisible(page == pages_->count() - 1);
}

// Starts from the stored form so that members without a field, such as valid_admin, are carried
// over. Surrounding blanks are trimmed; the ports stay one unparsed string.
FirstRunSetup TVelkorSetup::Result() const {
  FirstRunSetup r = form_;
  r.ports = ports_->text().trimmed().toStdString();
  r.report_host = host_->text().trimmed().toStdString();
  r.admin = admin_->text().trimmed().toStdString();
  return r;
}

// Checks the trimmed name, the same value a caller gets from Result(). A form without a
// valid_admin function refuses every name. A refusal leaves the dialog open on its current page
// with the entries intact.
void TVelkorSetup::TryAccept() {
  FirstRunSetup r = Result();
  if (!form_.valid_admin || !form_.valid_admin(r.admin)) {
    if (show_refusal) show_refusal(QStringLiteral("管理者名が正しくありません"));
    return;
  }
  accept();
}

// ---------------------------------------------------------------- language chooser

TVelkorLanguage::TVelkorLanguage(const std::vector<LanguageChoice>& choices, const std::string& current,
                                 bool cancellable, QWidget* parent)
    : QDialog(parent), choices_(choices), current_(current.empty() ? "english" : current) {
  setWindowTitle(QStringLiteral("言語の選択："));
  resize(520, 260);
  list_ = new QTreeWidget;
  list_->setRootIsDecorated(false);
  list_->setHeaderLabels({QStringLiteral("言語"), QStringLiteral("ファイル名"), QStringLiteral("バージョン"),
                          QStringLiteral("コメント")});
  // Rows are added in the order of choices_ and sorting is not switched on, so a row number
  // doubles as an index into choices_, which chosen() depends on. The ".lng" ending is for display
  // only.
  for (const LanguageChoice& c : choices_) {
    auto* item = new QTreeWidgetItem(
        list_, {Text(c.language), Text(c.name) + QStringLiteral(".lng"), Text(c.version), Text(c.comments)});
    if (c.name == current_) list_->setCurrentItem(item);
  }
  list_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  auto* ok = new QPushButton(QStringLiteral("OK"));
  ok->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(Explanation(QStringLiteral("他の言語で使いたい人は\"english.lng\"を翻訳してください。")), 1);
  buttons->addWidget(ok);
  if (cancellable) {
    auto* cancel = new QPushButton(QStringLiteral("キャンセル"));
    buttons->addWidget(cancel);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  }
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list_, 1);
  layout->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, &TVelkorLanguage::Choose);
  // The slot ignores which item was double-clicked; the click has already made that row current,
  // and chosen() reads the current row.
  connect(list_, &QTreeWidget::itemDoubleClicked, this, &TVelkorLanguage::Choose);
}

std::string TVelkorLanguage::chosen() const {
  int row = list_->currentItem() ? list_->indexOfTopLevelItem(list_->currentItem()) : -1;
  // With no current row, as in an empty list, the name passed to the constructor stands, or
  // "english" if that was empty.
  if (row < 0 || static_cast<size_t>(row) >= choices_.size()) return current_;
  return choices_[static_cast<size_t>(row)].name;
}

void TVelkorLanguage::Choose() {
  Q_EMIT LanguageChosen(QString::fromStdString(chosen()));
  accept();
}

}  // namespace velkor::gui
