#include "gui/settings_dialog.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QSpinBox>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <charconv>
#include <climits>
#include <optional>
#include <set>

#include "gui/autostart.h"
#include "gui/colours.h"
#include "gui/dialogs.h"
#include "gui/header_band.h"

namespace velkor::gui {

using settings::Action;
using settings::Field;
using settings::Kind;
using settings::Target;

namespace {

constexpr int kLabelWidth = 300;
constexpr int kColourLabelWidth = 140;
constexpr size_t kAnnouncementSlots = 64;

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string Id(const std::string& section, const std::string& key) { return Lower(section) + "\n" + Lower(key); }

std::string TrimBlanks(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

std::optional<int64_t> ParseNumber(const std::string& text) {
  std::string t = TrimBlanks(text);
  if (!t.empty() && t[0] == '+') t.erase(0, 1);
  if (t.empty()) return std::nullopt;
  int64_t v = 0;
  auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || ptr != t.data() + t.size()) return std::nullopt;
  return v;
}

// The range a number field shows. A field without a bound still keeps what it stores within
// 32 bits, which is how such settings are held.
struct Range {
  int64_t lo, hi;
};

Range RangeOf(const Field& f) {
  if (f.min != 0 || f.max != 0) return {f.min, f.max};
  return {INT32_MIN / f.factor, INT32_MAX / f.factor};
}

int64_t Clamp(int64_t v, Range r) { return std::clamp(v, r.lo, r.hi); }

QLabel* CaptionLabel(const char* text, int width) {
  auto* label = new QLabel(QString::fromUtf8(text));
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);
  if (width > 0) label->setFixedWidth(width);
  return label;
}

QWidget* LabelledRow(const Field& f, QWidget* editor, bool stretch) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  if (*f.caption) layout->addWidget(CaptionLabel(f.caption, kLabelWidth));
  layout->addWidget(editor, stretch ? 1 : 0);
  if (!stretch) layout->addStretch();
  return row;
}

}  // namespace

TVelkorSettings::TVelkorSettings(SettingsLinks links, QWidget* parent) : QDialog(parent), links_(std::move(links)) {
  setObjectName(QStringLiteral("TVelkorSettings"));
  // A window of its own with its own task bar entry, not a tool window of the main window.
  setWindowFlags(Qt::Window);
  setWindowTitle(QStringLiteral("Velkorの設定"));
  if (links_.autostart_dir.isEmpty()) links_.autostart_dir = AutostartDir();
  show_refusal = [this](const QString& text) { QMessageBox::warning(this, QStringLiteral("Velkor"), text); };
  choose_colour = [this](QColor initial) { return QColorDialog::getColor(initial, this); };

  tree_ = new QTreeWidget;
  tree_->setObjectName(QStringLiteral("tree"));
  tree_->setHeaderHidden(true);
  tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tree_->setSelectionMode(QAbstractItemView::SingleSelection);
  tree_->setFixedWidth(210);
  tree_->setAutoFillBackground(true);
  connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) { treeChange(item); });

  header_ = new HeaderBand;
  stack_ = new QStackedWidget;
  stack_->setObjectName(QStringLiteral("pages"));
  const auto& pages = settings::Pages();
  pages_.resize(pages.size());
  for (size_t i = 0; i < pages.size(); ++i) {
    BuildPage(pages[i], pages_[i]);
    stack_->addWidget(pages_[i].widget);
  }

  auto* right = new QVBoxLayout;
  right->setContentsMargins(8, 0, 8, 0);  // the band is its panel's width less 16 pixels
  right->addWidget(header_);
  right->addWidget(stack_, 1);
  auto* top = new QHBoxLayout;
  top->addWidget(tree_);
  top->addLayout(right, 1);

  lbl_note_ = new QLabel(QStringLiteral("メモ: 変更ボタンは各ページ毎に押してください。"));
  lbl_note_->setObjectName(QStringLiteral("lbl_note"));
  lbl_change_ = new QLabel(QStringLiteral("このページの変更は、サーバーを\n再起動したら有効になります。"));
  lbl_change_->setObjectName(QStringLiteral("lbl_change"));
  lbl_change_->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
  btn_change_ = new QPushButton(QStringLiteral("変更"));
  btn_change_->setObjectName(QStringLiteral("btn_change"));
  btn_change_->setDefault(true);  // Enter applies the page
  btn_restore_ = new QPushButton(QStringLiteral("元に戻す"));
  btn_restore_->setObjectName(QStringLiteral("btn_restore"));
  btn_restore_->setAutoDefault(false);
  btn_close_ = new QPushButton(QStringLiteral("閉じる"));
  btn_close_->setObjectName(QStringLiteral("btn_close"));
  btn_close_->setAutoDefault(false);
  connect(btn_change_, &QPushButton::clicked, this, [this] { btn_changeClick(); });
  connect(btn_restore_, &QPushButton::clicked, this, [this] { btn_restoreClick(); });
  connect(btn_close_, &QPushButton::clicked, this, [this] { btn_closeClick(); });
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(lbl_note_);
  bottom->addWidget(lbl_change_);
  bottom->addStretch();
  bottom->addWidget(btn_change_);
  bottom->addWidget(btn_restore_);
  bottom->addWidget(btn_close_);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top, 1);
  layout->addLayout(bottom);
  resize(860, 600);
  btn_change_->setEnabled(false);
  btn_restore_->setEnabled(false);
}

TVelkorSettings::~TVelkorSettings() = default;

// ---------------------------------------------------------------- building the pages

void TVelkorSettings::BuildPage(const settings::Page& page, PageControls& out) {
  auto* scroll = new QScrollArea;
  scroll->setObjectName(QString::fromUtf8(page.name));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  scroll->setWidget(body);

  out.widget = scroll;
  out.controls.reserve(page.fields.size());
  // Where rows go: the page, a group box, a grid of columns.
  std::vector<QVBoxLayout*> boxes{column};
  QGridLayout* grid = nullptr;
  int columns = 0, cell = 0;
  std::map<std::string, QButtonGroup*> radios;
  for (const Field& f : page.fields) {
    if (f.kind == Kind::kGroup) {
      auto* group = new QGroupBox(QString::fromUtf8(f.caption));
      auto* inner = new QVBoxLayout(group);
      boxes.back()->addWidget(group);
      boxes.push_back(inner);
      continue;
    }
    if (f.kind == Kind::kGroupEnd) {
      if (boxes.size() > 1) boxes.pop_back();
      continue;
    }
    if (f.kind == Kind::kColumns) {
      grid = new QGridLayout;
      boxes.back()->addLayout(grid);
      columns = std::max(1, f.columns);
      cell = 0;
      continue;
    }
    if (f.kind == Kind::kColumnsEnd) {
      grid = nullptr;
      continue;
    }
    Control& c = out.controls.emplace_back();
    c.field = &f;
    c.row = BuildRow(f, c);
    if (f.kind == Kind::kRadio) {
      QButtonGroup*& g = radios[f.key];
      if (!g) g = new QButtonGroup(scroll);
      g->addButton(qobject_cast<QAbstractButton*>(c.editor));
    }
    if (grid) {
      grid->addWidget(c.row, cell / columns, cell % columns);
      ++cell;
    } else {
      boxes.back()->addWidget(c.row, f.kind == Kind::kMemo ? 1 : 0);
    }
  }
  bool memo = std::any_of(page.fields.begin(), page.fields.end(), [](const Field& f) { return f.kind == Kind::kMemo; });
  if (!memo) column->addStretch();
  // The rows that depend on a box follow it.
  for (Control& c : out.controls)
    if (auto* box = qobject_cast<QAbstractButton*>(c.editor))
      connect(box, &QAbstractButton::toggled, this, [this] { UpdateVisibility(); });
}

QWidget* TVelkorSettings::BuildRow(const Field& f, Control& c) {
  const QString name = QString::fromUtf8(f.name);
  const QString caption = QString::fromUtf8(f.caption);
  QWidget* row = nullptr;
  switch (f.kind) {
    case Kind::kText: {
      auto* edit = new QLineEdit;
      if (f.flags & settings::kNoBlanks) {
        connect(edit, &QLineEdit::textChanged, edit, [edit](const QString& text) {
          if (!text.contains(QLatin1Char(' '))) return;
          int cursor = edit->cursorPosition();
          QString joined = text;
          edit->setText(joined.replace(QLatin1Char(' '), QLatin1Char('_')));
          edit->setCursorPosition(cursor);
        });
      }
      c.editor = edit;
      row = LabelledRow(f, edit, true);
      break;
    }
    case Kind::kNumber: {
      auto* spin = new QSpinBox;
      Range r = RangeOf(f);
      spin->setRange(static_cast<int>(std::max<int64_t>(r.lo, INT_MIN)), static_cast<int>(std::min<int64_t>(r.hi, INT_MAX)));
      spin->setFixedWidth(120);
      c.editor = spin;
      row = LabelledRow(f, spin, false);
      break;
    }
    case Kind::kCheck:
      c.editor = row = new QCheckBox(caption);
      break;
    case Kind::kRadio:
      c.editor = row = new QRadioButton(caption);
      break;
    case Kind::kPortList:
    case Kind::kSpeedList: {
      auto* list = new QComboBox;
      list->setFixedWidth(170);
      c.editor = list;
      row = LabelledRow(f, list, false);
      break;
    }
    case Kind::kColour: {
      row = new QWidget;
      auto* layout = new QHBoxLayout(row);
      layout->setContentsMargins(0, 0, 0, 0);
      layout->addWidget(CaptionLabel(f.caption, kColourLabelWidth));
      auto* swatch = new QLabel;
      swatch->setFixedSize(48, 20);
      swatch->setFrameShape(QFrame::Box);
      swatch->setAutoFillBackground(true);
      c.editor = swatch;
      layout->addWidget(swatch);
      auto* button = new QToolButton;
      const auto& keys = settings::ColourKeys();
      int number = static_cast<int>(std::find_if(keys.begin(), keys.end(), [&f](const char* k) {
                                      return std::string_view(k) == f.key;
                                    }) - keys.begin()) + 1;
      button->setObjectName(QStringLiteral("btn_color_ch%1").arg(number));
      button->setProperty("number", number);
      button->setText(QStringLiteral("…"));
      button->setToolTip(QString::fromUtf8(f.hint));
      connect(button, &QToolButton::clicked, this, [this, number] { btn_color_chClick(number); });
      layout->addWidget(button);
      layout->addStretch();
      break;
    }
    case Kind::kMemo: {
      row = new QWidget;
      auto* layout = new QVBoxLayout(row);
      layout->setContentsMargins(0, 0, 0, 0);
      layout->addWidget(CaptionLabel(f.caption, 0));
      auto* memo = new QPlainTextEdit;
      memo->setLineWrapMode(QPlainTextEdit::NoWrap);
      c.editor = memo;
      layout->addWidget(memo, 1);
      break;
    }
    case Kind::kNote: {
      auto* note = CaptionLabel(f.caption, 0);
      note->setStyleSheet(QStringLiteral("color: #404040;"));
      c.editor = row = note;
      break;
    }
    case Kind::kValue: {
      auto* value = new QLabel;
      value->setTextFormat(Qt::PlainText);
      value->setStyleSheet(QStringLiteral("color: purple;"));
      c.editor = row = value;
      break;
    }
    case Kind::kButton:
    case Kind::kLink: {
      if (f.action == Action::kDagstaPage) {
        auto* link = new QLabel;
        link->setTextFormat(Qt::RichText);
        link->setCursor(Qt::PointingHandCursor);
        connect(link, &QLabel::linkActivated, this, [this, &f] { RunAction(f); });
        c.editor = row = link;
        break;
      }
      auto* button = new QPushButton(caption);
      button->setAutoDefault(false);
      button->setMinimumWidth(button->fontMetrics().horizontalAdvance(caption) + 28);
      connect(button, &QPushButton::clicked, this, [this, &f] { RunAction(f); });
      c.editor = button;
      row = new QWidget;
      auto* layout = new QHBoxLayout(row);
      layout->setContentsMargins(0, 0, 0, 0);
      layout->addWidget(button);
      layout->addStretch();
      break;
    }
    case Kind::kGroup:
    case Kind::kGroupEnd:
    case Kind::kColumns:
    case Kind::kColumnsEnd:
      break;
  }
  if (*f.hint && c.editor && f.kind != Kind::kColour) c.editor->setToolTip(QString::fromUtf8(f.hint));
  if (c.editor && *f.name) c.editor->setObjectName(name);
  return row;
}

// ---------------------------------------------------------------- showing

void TVelkorSettings::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!event->spontaneous()) FormShow();
}

void TVelkorSettings::FormShow() {
  ApplyFormTexts();
  // The tree is built anew each time, every branch expanded; its first item shows sh_main.
  QSignalBlocker block(tree_);
  tree_->clear();
  QTreeWidgetItem* root = nullptr;
  const auto& pages = settings::Pages();
  for (size_t i = 0; i < pages.size(); ++i) {
    auto* item = pages[i].child && root ? new QTreeWidgetItem(root) : new QTreeWidgetItem(tree_);
    if (!pages[i].child) root = item;
    item->setText(0, T(pages[i].item_key));
    item->setData(0, Qt::UserRole, static_cast<int>(i));
  }
  tree_->expandAll();
  tree_->setCurrentItem(tree_->topLevelItem(0));
  ShowPage(0);
}

void TVelkorSettings::ApplyFormTexts() {
  setWindowTitle(T("S_CAPTION"));
  btn_restore_->setText(T("S_BTN_RESTORE"));
  btn_close_->setText(T("S_BTN_CLOSE"));
  lbl_change_->setText(T("S_LBL_NOTE"));
  SetTopText(T(page().heading_key));
  SetChange(!page().save_page);
}

void TVelkorSettings::ApplyTexts(const WindowTexts& texts) {
  texts_ = texts;
  // The speed lists are filled once, as the form is made.
  for (PageControls& p : pages_)
    for (Control& c : p.controls)
      if (c.field->kind == Kind::kSpeedList) {
        auto* list = qobject_cast<QComboBox*>(c.editor);
        int index = list->currentIndex();
        list->clear();
        for (const std::string& name : texts_.speed_names) list->addItem(Q(name));
        list->setCurrentIndex(index);
      }
  if (!isVisible()) return;
  ApplyFormTexts();
  const auto& pages = settings::Pages();
  QTreeWidgetItemIterator it(tree_);
  for (; *it; ++it) {
    int index = (*it)->data(0, Qt::UserRole).toInt();
    if (index >= 0 && index < static_cast<int>(pages.size())) (*it)->setText(0, T(pages[static_cast<size_t>(index)].item_key));
  }
}

void TVelkorSettings::treeChange(QTreeWidgetItem* node) {
  if (!node) return;
  bool ok = false;
  int index = node->data(0, Qt::UserRole).toInt(&ok);
  if (!ok || index < 0 || index >= static_cast<int>(pages_.size())) return;
  ShowPage(index);
}

void TVelkorSettings::ShowPageNamed(const QString& name) {
  QTreeWidgetItemIterator it(tree_);
  for (; *it; ++it) {
    int index = (*it)->data(0, Qt::UserRole).toInt();
    if (QString::fromUtf8(settings::Pages()[static_cast<size_t>(index)].name) == name) {
      tree_->setCurrentItem(*it);  // treeChange shows it
      return;
    }
  }
}

void TVelkorSettings::ShowPage(int index) {
  current_ = index;
  stack_->setCurrentIndex(index);
  SetTopText(T(page().heading_key));
  SetChange(!page().save_page);
  RequestLoad();
}

void TVelkorSettings::SetTopText(const QString& text) { header_->SetTopText(text); }

void TVelkorSettings::SetChange(bool changePage) {
  btn_change_->setText(T(changePage ? "S_BTN_CHANGE" : "S_BTN_SAVE"));
  lbl_note_->setText(T(changePage ? "S_LBL_CHANGE" : "S_LBL_SAVE"));
  lbl_change_->setVisible(!changePage);
}

const settings::Page& TVelkorSettings::page() const { return settings::Pages()[static_cast<size_t>(current_)]; }

int TVelkorSettings::page_index() const { return current_; }

QWidget* TVelkorSettings::control(const QString& name) const {
  for (const PageControls& p : pages_)
    for (const Control& c : p.controls)
      if (QString::fromUtf8(c.field->name) == name) return c.editor;
  return nullptr;
}

QColor TVelkorSettings::colour_of(const QString& name) const {
  for (const PageControls& p : pages_)
    for (const Control& c : p.controls)
      if (QString::fromUtf8(c.field->name) == name) return ToQColor(c.colour);
  return {};
}

QString TVelkorSettings::T(const std::string& key) const {
  auto it = texts_.settings.find(key);
  return it == texts_.settings.end() ? QString() : Q(it->second);
}

// ---------------------------------------------------------------- loading

void TVelkorSettings::RequestLoad() {
  ++serial_;
  loading_ = true;
  btn_change_->setEnabled(false);
  btn_restore_->setEnabled(false);
  Post(WindowRequest::kShowSettings, std::to_string(serial_));
}

void TVelkorSettings::LoadSnapshot(const SettingsSnapshot& snapshot) {
  if (snapshot.serial != serial_) return;  // a page shown since has its own on the way
  snapshot_ = snapshot;
  have_snapshot_ = true;
  memory_.clear();
  for (const SettingValue& v : snapshot_.memory) memory_.emplace(Id(v.section, v.key), v.value);
  file_.clear();
  for (const SettingValue& v : snapshot_.file) file_.emplace(Id(v.section, v.key), v.value);
  ColourTree();
  LoadPage();
  loading_ = false;
  btn_change_->setEnabled(true);
  btn_restore_->setEnabled(true);
}

const std::string* TVelkorSettings::Memory(const std::string& section, const std::string& key) const {
  auto it = memory_.find(Id(section, key));
  return it == memory_.end() ? nullptr : &it->second;
}

std::optional<std::string> TVelkorSettings::Held(const Field& f) const {
  switch (f.target) {
    case Target::kMemory: {
      const std::string* v = Memory(f.section, f.key);
      if (!v) return std::nullopt;
      return *v;
    }
    case Target::kFile:
    case Target::kFileAndMemory: {
      if (!snapshot_.file_read) return std::nullopt;  // the fields keep what they showed
      auto it = file_.find(Id(f.section, f.key));
      if (it == file_.end() && f.default_from) it = file_.find(Id(f.section, f.default_from));
      return it != file_.end() ? it->second : std::string(f.file_default);
    }
    default:
      return std::nullopt;
  }
}

void TVelkorSettings::ColourTree() {
  const std::string* bg = Memory("Colors", "clBackground");
  const std::string* fg = Memory("Colors", "clText");
  QPalette p = tree_->palette();
  if (bg) p.setColor(QPalette::Base, ToQColor(static_cast<uint32_t>(ParseNumber(*bg).value_or(0xFFFFFF))));
  if (fg) p.setColor(QPalette::Text, ToQColor(static_cast<uint32_t>(ParseNumber(*fg).value_or(0))));
  tree_->setPalette(p);
}

void TVelkorSettings::LoadPage() {
  PageControls& p = pages_[static_cast<size_t>(current_)];
  // A radio group is loaded once, by its first button.
  std::set<std::string> radios;
  for (Control& c : p.controls) {
    const Field& f = *c.field;
    if (f.kind == Kind::kRadio) {
      if (!radios.insert(f.key).second) continue;
      std::optional<std::string> held = Held(f);
      if (!held) continue;
      std::optional<int64_t> v = ParseNumber(*held);
      Control* match = nullptr;
      Control* fallback = nullptr;
      for (Control& r : p.controls) {
        if (r.field->kind != Kind::kRadio || std::string_view(r.field->key) != f.key) continue;
        if (v && r.field->choice == *v) match = &r;
        if (r.field->flags & settings::kDefaultChoice) fallback = &r;
      }
      Control* tick = match ? match : fallback;
      if (tick) qobject_cast<QAbstractButton*>(tick->editor)->setChecked(true);
      for (Control& r : p.controls) {
        if (r.field->kind != Kind::kRadio || std::string_view(r.field->key) != f.key) continue;
        r.loaded = true;
        r.held = *held;
        r.forced = !match;
      }
      continue;
    }
    LoadControl(c);
  }
  for (Control& c : p.controls)
    if (c.loaded) c.initial = Stored(c);
  UpdateVisibility();
}

void TVelkorSettings::LoadControl(Control& c) {
  const Field& f = *c.field;
  auto mark = [&c](const std::string& held, bool forced) {
    c.loaded = true;
    c.held = held;
    c.forced = forced;
  };
  switch (f.kind) {
    case Kind::kText: {
      std::optional<std::string> held = Held(f);
      if (!held) return;
      std::string shown = (f.flags & settings::kTrimmed) ? TrimBlanks(*held) : *held;
      qobject_cast<QLineEdit*>(c.editor)->setText(Q(shown));
      mark(*held, false);
      return;
    }
    case Kind::kNumber: {
      std::optional<std::string> held = Held(f);
      if (!held) return;
      Range r = RangeOf(f);
      std::optional<int64_t> v = ParseNumber(*held);
      int64_t wanted = v ? *v / f.factor : (f.min != 0 || f.max != 0 ? f.min : 0);
      int64_t shown = Clamp(wanted, r);
      qobject_cast<QSpinBox*>(c.editor)->setValue(static_cast<int>(shown));
      mark(*held, !v || shown != wanted);
      return;
    }
    case Kind::kCheck: {
      bool on = false;
      std::string held;
      if (f.target == Target::kAutostart) {
        on = AutostartEntryPresent(links_.autostart_dir);
      } else if (f.target == Target::kTray) {
        on = links_.tray_active && links_.tray_active();
      } else {
        std::optional<std::string> h = Held(f);
        if (!h) return;
        held = *h;
        on = ParseNumber(held).value_or(0) != 0;
        if (f.flags & settings::kInverted) on = !on;
      }
      qobject_cast<QAbstractButton*>(c.editor)->setChecked(on);
      mark(held, false);
      return;
    }
    case Kind::kPortList: {
      std::optional<std::string> held = Held(f);
      if (!held) return;
      auto* list = qobject_cast<QComboBox*>(c.editor);
      list->clear();
      for (int32_t port : snapshot_.ports)
        if (port != 0) list->addItem(QString::number(port));
      const std::string* meta = Memory("Server", "MetaServer");
      const std::string* metaPort = Memory("Server", "MetaPort");
      if (meta && ParseNumber(*meta).value_or(0) != 0 && metaPort) list->addItem(Q(TrimBlanks(*metaPort)));
      int selected = -1;
      for (int i = 0; i < list->count(); ++i)
        if (ParseNumber(S(list->itemText(i))) == ParseNumber(*held)) selected = i;  // the last such entry
      list->setCurrentIndex(selected >= 0 ? selected : (list->count() > 0 ? 0 : -1));
      list->setMaxVisibleItems(std::max(1, list->count()));
      mark(*held, selected < 0);
      return;
    }
    case Kind::kSpeedList: {
      auto* list = qobject_cast<QComboBox*>(c.editor);
      if (snapshot_.console_speed >= 0 && snapshot_.console_speed < list->count())
        list->setCurrentIndex(snapshot_.console_speed);
      mark(std::to_string(snapshot_.console_speed), false);
      return;
    }
    case Kind::kColour: {
      std::optional<std::string> held = Held(f);
      if (!held) return;
      SetColour(c, static_cast<uint32_t>(ParseNumber(*held).value_or(0)) & 0xFFFFFFu);
      mark(*held, false);
      return;
    }
    case Kind::kMemo: {
      auto* memo = qobject_cast<QPlainTextEdit*>(c.editor);
      if (f.target == Target::kAnnouncements) {
        QStringList lines;
        for (const std::string& l : snapshot_.announcements)
          if (!TrimBlanks(l).empty()) lines << Q(l);
        memo->setPlainText(lines.join(QLatin1Char('\n')));
        mark({}, false);
      } else {
        memo->setPlainText(Q(snapshot_.motd));
        mark(snapshot_.motd, false);
      }
      return;
    }
    case Kind::kValue:
      qobject_cast<QLabel*>(c.editor)->setText(QStringLiteral("(current handle = %1)").arg(snapshot_.handle_in_use));
      return;
    case Kind::kButton:
    case Kind::kLink:
      if (f.action == Action::kDagstaPage) {
        const std::string* host = Memory("Dagsta", "Host");
        QString url = QStringLiteral("http://%1/").arg(host ? Q(TrimBlanks(*host)) : QString());
        qobject_cast<QLabel*>(c.editor)->setText(QStringLiteral("<a href=\"%1\">%1</a>").arg(url.toHtmlEscaped()));
      }
      return;
    default:
      return;
  }
}

void TVelkorSettings::SetColour(Control& c, uint32_t colour) {
  c.colour = colour;
  QPalette p = c.editor->palette();
  p.setColor(QPalette::Window, ToQColor(colour));
  c.editor->setPalette(p);
}

void TVelkorSettings::UpdateVisibility() {
  PageControls& p = pages_[static_cast<size_t>(current_)];
  for (Control& c : p.controls) {
    const Field& f = *c.field;
    if (!f.shown_while) continue;
    for (const Control& box : p.controls) {
      if (std::string_view(box.field->name) != f.shown_while) continue;
      auto* button = qobject_cast<QAbstractButton*>(box.editor);
      if (button) c.row->setVisible(button->isChecked() != f.shown_while_off);
    }
  }
}

// ---------------------------------------------------------------- applying

std::string TVelkorSettings::Stored(const Control& c) const {
  const Field& f = *c.field;
  switch (f.kind) {
    case Kind::kText: {
      std::string t = S(qobject_cast<QLineEdit*>(c.editor)->text());
      if (f.flags & settings::kTrimmed) t = TrimBlanks(t);
      if (f.flags & settings::kLowerCase) t = S(Q(t).toLower());
      return t;
    }
    case Kind::kNumber: {
      Range r = RangeOf(f);
      // Not a number counts as the lower bound; outside the range, the nearer bound.
      std::optional<int64_t> v = ParseNumber(S(qobject_cast<QSpinBox*>(c.editor)->cleanText()));
      int64_t shown = Clamp(v.value_or(f.min != 0 || f.max != 0 ? f.min : 0), r);
      return std::to_string(shown * f.factor);
    }
    case Kind::kCheck: {
      bool on = qobject_cast<QAbstractButton*>(c.editor)->isChecked();
      if (f.flags & settings::kInverted) on = !on;
      return on ? "1" : "0";
    }
    case Kind::kRadio: {
      for (const Control& r : pages_[static_cast<size_t>(current_)].controls)
        if (r.field->kind == Kind::kRadio && std::string_view(r.field->key) == f.key &&
            qobject_cast<QAbstractButton*>(r.editor)->isChecked())
          return std::to_string(r.field->choice);
      return c.held;
    }
    case Kind::kPortList: {
      auto* list = qobject_cast<QComboBox*>(c.editor);
      // Only a selected entry that is a number changes the reported port.
      std::optional<int64_t> v = list->currentIndex() >= 0 ? ParseNumber(S(list->currentText())) : std::nullopt;
      return v ? std::to_string(*v) : c.held;
    }
    case Kind::kSpeedList:
      return std::to_string(qobject_cast<QComboBox*>(c.editor)->currentIndex());
    case Kind::kColour:
      return std::to_string(static_cast<int32_t>(c.colour));
    case Kind::kMemo:
      return S(qobject_cast<QPlainTextEdit*>(c.editor)->toPlainText());
    default:
      return {};
  }
}

bool TVelkorSettings::Changed(const Control& c, const std::string& now) const {
  return c.loaded && now != c.held && (now != c.initial || c.forced);
}

std::vector<std::string> TVelkorSettings::AnnouncementSlots(const Control& c) const {
  // Memo line i is slot i: an empty line leaves its slot empty. Lines past the last slot are
  // not used.
  std::vector<std::string> slots;
  const QStringList lines = qobject_cast<QPlainTextEdit*>(c.editor)->toPlainText().split(QLatin1Char('\n'));
  for (const QString& line : lines) {
    if (slots.size() == kAnnouncementSlots) break;
    slots.push_back(TrimBlanks(S(line)));
  }
  while (!slots.empty() && slots.back().empty()) slots.pop_back();
  return slots;
}

void TVelkorSettings::btn_changeClick() {
  if (loading_ || !have_snapshot_) return;
  PageControls& p = pages_[static_cast<size_t>(current_)];
  for (const Control& c : p.controls) {
    if (!(c.field->flags & settings::kConsoleName)) continue;
    std::string name = S(qobject_cast<QLineEdit*>(c.editor)->text());
    if (!snapshot_.valid_console_name || !snapshot_.valid_console_name(name)) {
      // Nothing is stored, and the page keeps what was typed.
      if (show_refusal) show_refusal(QStringLiteral("不正なユーザー名です"));
      return;
    }
  }

  SettingsChange change;
  std::optional<std::string> motd;
  bool extensions = false;
  std::set<std::string> radios;
  for (const Control& c : p.controls) {
    const Field& f = *c.field;
    if (f.flags & settings::kExtensions) extensions = true;
    switch (f.target) {
      case Target::kMemory:
      case Target::kFile:
      case Target::kFileAndMemory: {
        if (f.kind == Kind::kRadio && !radios.insert(f.key).second) break;
        std::string now = Stored(c);
        if (!Changed(c, now)) break;
        SettingValue v{f.section, f.key, now};
        if (f.target != Target::kFile) change.memory.push_back(v);
        if (f.target != Target::kMemory) change.file.push_back(v);
        break;
      }
      case Target::kAnnouncements: {
        std::vector<std::string> slots = AnnouncementSlots(c);
        std::vector<std::string> held = snapshot_.announcements;
        while (!held.empty() && TrimBlanks(held.back()).empty()) held.pop_back();
        if (Stored(c) != c.initial && slots != held) {
          change.set_announcements = true;
          change.announcements = std::move(slots);
        }
        break;
      }
      case Target::kMotd: {
        std::string now = Stored(c);
        if (Changed(c, now)) motd = now;
        break;
      }
      case Target::kConsoleSpeed: {
        int speed = qobject_cast<QComboBox*>(c.editor)->currentIndex();
        if (Running() && snapshot_.console_speed >= 0 && speed >= 0 && speed != snapshot_.console_speed)
          change.console_speed = speed;
        break;
      }
      case Target::kTray: {
        bool on = qobject_cast<QAbstractButton*>(c.editor)->isChecked();
        bool active = links_.tray_active && links_.tray_active();
        if (on != active) {
          if (links_.set_tray) links_.set_tray(on);
          if (links_.main_visible && !links_.main_visible() && links_.show_main) links_.show_main();
        }
        break;
      }
      case Target::kAutostart: {
        // Like the registry value it stands for: set or removed whenever the page is applied.
        if (qobject_cast<QAbstractButton*>(c.editor)->isChecked()) {
          QString dir = QDir::cleanPath(QDir(links_.program_dir).absolutePath());
          WriteAutostartEntry(links_.autostart_dir, links_.program_path, dir);
        } else {
          RemoveAutostartEntry(links_.autostart_dir);
        }
        break;
      }
      default:
        break;
    }
  }
  if (change != SettingsChange{}) Post(WindowRequest::kApplySettings, EncodeSettingsChange(change));
  if (extensions && Running()) Post(WindowRequest::kRebuildExtensions);
  if (motd) Post(WindowRequest::kSaveMotd, *motd);
  btn_restoreClick();
}

void TVelkorSettings::btn_restoreClick() { RequestLoad(); }

void TVelkorSettings::btn_closeClick() { hide(); }

// ---------------------------------------------------------------- the other actions

void TVelkorSettings::btn_color_chClick(int number) {
  const auto& keys = settings::ColourKeys();
  if (number < 1 || number > static_cast<int>(keys.size())) return;
  for (PageControls& p : pages_)
    for (Control& c : p.controls) {
      if (c.field->kind != Kind::kColour || std::string_view(c.field->key) != keys[static_cast<size_t>(number - 1)])
        continue;
      QColor chosen = choose_colour ? choose_colour(ToQColor(c.colour)) : QColor();
      // Shown only: the page stores it when it is applied.
      if (chosen.isValid())
        SetColour(c, static_cast<uint32_t>(chosen.red()) | static_cast<uint32_t>(chosen.green()) << 8 |
                         static_cast<uint32_t>(chosen.blue()) << 16);
      return;
    }
}

void TVelkorSettings::RunAction(const Field& f) {
  switch (f.action) {
    case Action::kNapigatorPassword:
      OpenPassword(false);
      break;
    case Action::kDagstaPassword:
      OpenPassword(true);
      break;
    case Action::kNapigatorDisconnect:
      if (Running()) Post(WindowRequest::kDisconnectAnnouncer, "napigator");
      break;
    case Action::kDagstaDisconnect:
      if (Running()) Post(WindowRequest::kDisconnectAnnouncer, "dagsta");
      break;
    case Action::kLevelDefaults: {
      if (loading_ || !have_snapshot_) break;
      for (Control& c : pages_[static_cast<size_t>(current_)].controls) {
        if (c.field->kind != Kind::kText) continue;
        for (const SettingValue& d : snapshot_.defaults)
          if (Id(d.section, d.key) == Id(c.field->section, c.field->key))
            qobject_cast<QLineEdit*>(c.editor)->setText(Q(d.value));
      }
      btn_changeClick();
      break;
    }
    case Action::kColourDefaults: {
      if (loading_ || !have_snapshot_) break;
      SettingsChange change;
      for (const SettingValue& d : snapshot_.defaults)
        if (Lower(d.section) == "colors") change.memory.push_back(d);
      Post(WindowRequest::kApplySettings, EncodeSettingsChange(change));
      btn_restoreClick();
      break;
    }
    case Action::kDagstaPage: {
      const std::string* host = Memory("Dagsta", "Host");
      if (host && links_.open_external) links_.open_external(QStringLiteral("http://%1/").arg(Q(TrimBlanks(*host))));
      break;
    }
    case Action::kNone:
      break;
  }
}

void TVelkorSettings::OpenPassword(bool dagsta) {
  if (password_dialog_) password_dialog_->close();
  auto* edit = new TVelkorEdit(Q(texts_[dagsta ? Caption::kEditDagsta : Caption::kEditNapigator]), true,
                               Q(texts_[Caption::kOk]), Q(texts_[Caption::kCancel]), this);
  edit->setAttribute(Qt::WA_DeleteOnClose);
  WindowRequest request = dagsta ? WindowRequest::kSetDagstaPassword : WindowRequest::kSetNapigatorPassword;
  connect(edit, &TVelkorEdit::TextEntered, this, [this, request](const QString& text) { Post(request, S(text)); });
  password_dialog_ = edit;
  edit->open();
}

void TVelkorSettings::Post(WindowRequest request, const std::string& text) {
  if (links_.post) links_.post(static_cast<int32_t>(request), text);
}

bool TVelkorSettings::Running() const { return links_.server_running && links_.server_running(); }

}  // namespace velkor::gui
