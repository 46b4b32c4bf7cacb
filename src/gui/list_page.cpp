/*
 * Builds the frame that the list pages share: a tool bar, a sorted and filtered list with a popup
 * menu, and helpers for reading the selection and sending commands. The view shows the proxy, the
 * proxy filters the model, and a header click travels back through the proxy to the model's sort.
 * Row numbers from the view are therefore proxy rows and must be mapped before the model is asked.
 * Whatever leaves the page goes through the callbacks in links_.
 */
#include "gui/list_page.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

namespace velkor::gui {

std::string ToStd(const QString& text) { return text.toStdString(); }
QString ToQ(const std::string& text) { return QString::fromStdString(text); }

QString ReasonOr(const QLineEdit* edit, const QString& fallback) {
  // A reason of nothing but spaces counts as empty and gives the fallback.
  QString reason = edit->text().trimmed();
  return reason.isEmpty() ? fallback : reason;
}

ListPage::ListPage(PageLinks links, QWidget* parent) : QWidget(parent), links_(std::move(links)) {
  label_ = new QLabel;
  label_->setTextFormat(Qt::PlainText);
  // The page tool bars' labels are purple.
  label_->setStyleSheet(QStringLiteral("color: #800080; font-weight: bold;"));
  refresh_ = new QPushButton;
  refresh_->setObjectName(QStringLiteral("btn_refresh"));
  connect(refresh_, &QPushButton::clicked, this, [this] { Refresh(); });
  bars_ = new QVBoxLayout;
  bars_->setSpacing(2);
  bar_ = new QHBoxLayout;
  bar_->addWidget(label_);
  bar_->addWidget(refresh_);
  bars_->addLayout(bar_);

  model_ = new ListModel(this);
  proxy_ = new ListProxy(model_, this);
  view_ = new QTreeView;
  view_->setObjectName(QStringLiteral("list"));
  view_->setModel(proxy_);
  view_->setRootIsDecorated(false);
  view_->setItemsExpandable(false);
  view_->setUniformRowHeights(true);  // what keeps ten thousand rows cheap to lay out
  view_->setAllColumnsShowFocus(true);
  view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view_->setSortingEnabled(true);
  // The model has no columns at this point, so this only makes it remember column 0 ascending,
  // which the first refill then uses.
  view_->sortByColumn(0, Qt::AscendingOrder);
  view_->header()->setSectionsMovable(false);
  view_->header()->setStretchLastSection(true);
  popup_ = new QMenu(this);
  view_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(view_, &QTreeView::customContextMenuRequested, this,
          [this](const QPoint& at) { popup_->popup(view_->viewport()->mapToGlobal(at)); });

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->addLayout(bars_);
  layout->addWidget(view_, 1);
}

QHBoxLayout* ListPage::AddBar() {
  auto* row = new QHBoxLayout;
  bars_->addLayout(row);
  return row;
}

void ListPage::SetColumns(const QStringList& titles, std::vector<bool> numeric) {
  model_->SetColumns(titles, std::move(numeric));
}

// The pointers lead into the model's own rows. A refill or a sort moves or drops those rows, so
// use the result before either can happen and do not store it.
std::vector<const ListItem*> ListPage::Selected() const {
  QModelIndexList rows = view_->selectionModel()->selectedRows();
  // The selection model gives no promise about order, so the rows are put in the order shown.
  std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  std::vector<const ListItem*> out;
  for (const QModelIndex& index : rows) out.push_back(&model_->item(proxy_->mapToSource(index).row()));
  return out;
}

QStringList ListPage::SelectedColumn(int column) const {
  QStringList out;
  for (const ListItem* it : Selected())
    out.append(static_cast<size_t>(column) < it->cells.size() ? it->cells[static_cast<size_t>(column)] : QString());
  return out;
}

QStringList ListPage::ShownColumn(int column) const {
  QStringList out;
  for (int row = 0; row < proxy_->rowCount(); ++row) out.append(proxy_->index(row, column).data().toString());
  return out;
}

// Looks only at rows that the filter lets through and that a running refill has already added. The
// names must match exactly, including case, and an empty or unmatched list clears the selection.
void ListPage::SelectByName(const QStringList& names) {
  QItemSelection selection;
  for (int row = 0; row < proxy_->rowCount(); ++row) {
    QModelIndex index = proxy_->index(row, 0);
    if (names.contains(index.data().toString())) selection.select(index, index);
  }
  view_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void ListPage::FitTitles() {
  // Adding 1 on the left leaves out the last column and also copes with a model that has no
  // columns.
  for (int column = 0; column + 1 < model_->columnCount(); ++column)
    if (!view_->isColumnHidden(column)) SetFittingWidth(column, view_->columnWidth(column));
}

void ListPage::SetFittingWidth(int column, int width) {
  view_->setColumnWidth(column, std::max(width, view_->header()->sectionSizeHint(column)));
}

// The 0 written for a hidden column is what SetColumnWidths skips, so a saved list can be given
// back unchanged.
std::vector<int32_t> ListPage::ColumnWidths() const {
  std::vector<int32_t> widths;
  for (int column = 0; column + 1 < model_->columnCount(); ++column)
    widths.push_back(view_->isColumnHidden(column) ? 0 : view_->columnWidth(column));
  return widths;
}

void ListPage::SetColumnWidths(const std::vector<int32_t>& widths) {
  // A list shorter than the columns is fine: the columns beyond it keep their widths.
  for (int column = 0; column + 1 < model_->columnCount() && static_cast<size_t>(column) < widths.size(); ++column) {
    const int width = widths[static_cast<size_t>(column)];
    if (width > 0 && !view_->isColumnHidden(column)) view_->setColumnWidth(column, width);
  }
}

void ListPage::Post(int32_t code, const std::string& text) {
  if (links_.post) links_.post(code, text);
}

void ListPage::Post(WindowRequest request, const std::string& text) { Post(static_cast<int32_t>(request), text); }

void ListPage::Refresh() {
  if (links_.refresh) links_.refresh();
}

void ListPage::RefreshOther(WindowRequest request) {
  if (links_.refresh_other) links_.refresh_other(request);
}

void ListPage::Copy(int column) {
  QStringList texts = SelectedColumn(column);
  // With nothing selected the clipboard keeps what it had.
  if (!texts.isEmpty() && links_.copy) links_.copy(texts.join(QLatin1Char('\n')));
}

QPushButton* ListPage::AddButton(const QString& name, const std::function<void()>& run) {
  auto* button = new QPushButton;
  button->setObjectName(name);
  // The callback is captured by value, because the reference passed in may not outlive this call
  // while the button does.
  connect(button, &QPushButton::clicked, this, [run] { run(); });
  return button;
}

QAction* ListPage::AddItem(QMenu* menu, const QString& name, const std::function<void()>& run) {
  QAction* action = menu->addAction(QString());
  action->setObjectName(name);
  connect(action, &QAction::triggered, this, [run] { run(); });
  return action;
}

QAction* ListPage::AddRefreshItem() {
  return AddItem(popup_, QStringLiteral("mnu_refresh"), [this] {
    // A grey button means a refresh is still unanswered, so the menu item does not post a second
    // one.
    if (refresh_->isEnabled()) Refresh();
  });
}

void ListPage::AddSelectionItems(QAction*& all, QAction*& none) {
  popup_->addSeparator();
  all = AddItem(popup_, QStringLiteral("mnu_selall"), [this] { view_->selectAll(); });
  none = AddItem(popup_, QStringLiteral("mnu_selnone"), [this] { view_->clearSelection(); });
}

QComboBox* ListPage::MakeBanTimeBox(const QString& name) {
  auto* box = new QComboBox;
  box->setObjectName(name);
  // The seconds are kept as item data and the caption stays empty, so BanSeconds works in any
  // language and before ApplyBanTimes has run.
  for (uint32_t seconds : kBanDurations) box->addItem(QString(), seconds);
  box->setCurrentIndex(kDefaultBanDuration);
  return box;
}

void ListPage::ApplyBanTimes(QComboBox* box, const ListTexts& t) {
  // Captions are found by the stored seconds, for example BANS_TIME3600 for an hour; 0 has a fixed
  // caption instead of a key. Only the texts change, so the chosen entry stays chosen.
  for (int i = 0; i < box->count(); ++i) {
    uint32_t seconds = box->itemData(i).toUInt();
    box->setItemText(i, seconds == 0 ? QStringLiteral("永久")
                                     : ToQ(t.Text("Bans", "BANS_TIME" + std::to_string(seconds))));
  }
}

uint32_t ListPage::BanSeconds(const QComboBox* box) {
  int i = box->currentIndex();
  // A box with no current entry gives entry 11 of the table, 2678400 seconds or 31 days.
  return i < 0 ? kBanDurations[kDefaultBanDuration] : box->itemData(i).toUInt();
}

QString ListPage::Text(const WindowTexts& t, const char* section, const char* key) {
  return ToQ(t.lists.Text(section, key));
}

void ListPage::SetHint(QLineEdit* edit, const QString& hint) {
  edit->setPlaceholderText(hint);
  edit->setToolTip(hint);
}

}  // namespace velkor::gui
