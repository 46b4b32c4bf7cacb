/*
 * Drives a text window with a scrolling log, an input line that recalls earlier entries and a
 * caption that flashes for new lines. Enter travels as a signal from the input to the window,
 * which stores and clears the text before calling the subclass's Submit. One timer runs for the
 * window's whole life and advances a shared counter: a line added with `flash` sets it to zero,
 * and activating the window ends the flashing.
 */
#include "gui/talk_window.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTimer>

#include "gui/colours.h"
#include "gui/log_pane.h"

namespace velkor::gui {

namespace {

constexpr int kFlashIntervalMs = 300;
// The counter's idle value; it must stay above 11, or the timer steps would touch the caption with
// no flash requested.
constexpr int kNotFlashing = 100;

}  // namespace

HistoryEdit::HistoryEdit(QWidget* parent) : QLineEdit(parent) {}

void HistoryEdit::AddToHistory(const QString& line) {
  history_.append(line);
  while (history_.size() > kHistorySize) history_.removeFirst();
  // One past the newest entry: with three lines stored the position is 3, so the next Up shows
  // index 2.
  position_ = static_cast<int>(history_.size());
}

void HistoryEdit::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Taken here, so Enter never reaches a default button or beeps.
      Q_EMIT Submitted(text());
      return;
    case Qt::Key_Up:
      if (history_.isEmpty()) return;
      position_ = std::max(0, position_ - 1);
      setText(history_[position_]);
      return;
    case Qt::Key_Down:
      if (history_.isEmpty()) return;
      if (position_ + 1 < history_.size()) {
        ++position_;
        setText(history_[position_]);
      } else {
        // Down on the newest entry returns to the position past the end and an empty input.
        position_ = static_cast<int>(history_.size());
        clear();
      }
      return;
    default:
      QLineEdit::keyPressEvent(event);
  }
}

TalkWindow::TalkWindow(QString key, int maxLines, QWidget* parent)
    : QWidget(parent, Qt::Window), key_(std::move(key)) {
  setAttribute(Qt::WA_DeleteOnClose);
  log_ = new LogPane(maxLines, maxLines, this);
  log_->setObjectName(QStringLiteral("log"));
  edit_ = new HistoryEdit(this);
  edit_->setObjectName(QStringLiteral("edit"));
  connect(edit_, &HistoryEdit::Submitted, this, [this](const QString& text) {
    edit_->AddToHistory(text);
    edit_->clear();
    Submit(text);
  });
  timer1_ = new QTimer(this);
  timer1_->setObjectName(QStringLiteral("Timer1"));
  timer1_->setInterval(kFlashIntervalMs);
  connect(timer1_, &QTimer::timeout, this, [this] { FlashStep(); });
  timer1_->start();
}

TalkWindow::~TalkWindow() = default;

void TalkWindow::AddWindowLine(uint32_t colour, const QString& text, bool flash, bool focus) {
  log_->AddLine(colour, text);
  log_->verticalScrollBar()->setValue(log_->verticalScrollBar()->maximum());
  if (flash) flash_count_ = 0;
  if (focus) edit_->setFocus();
}

void TalkWindow::SetColours(uint32_t background, uint32_t text) {
  log_->SetColours(background, text);
  QPalette p = edit_->palette();
  p.setColor(QPalette::Base, ToQColor(background));
  p.setColor(QPalette::Text, ToQColor(text));
  edit_->setPalette(p);
}

void TalkWindow::SetCaption(const QString& caption) {
  caption_ = caption;
  ShowCaption();
}

void TalkWindow::ShowCaption() {
  // The desktop has no inverted caption: a flashed caption is marked instead, and the first
  // flash asks the desktop for attention (the task bar entry).
  setWindowTitle(flashed_ ? QStringLiteral("* ") + caption_ + QStringLiteral(" *") : caption_);
}

void TalkWindow::FlashStep() {
  // Counts 0 to 10 toggle the caption eleven times if the window stays inactive; that odd number
  // leaves it marked, which is why count 11 restores it.
  if (flash_count_ <= 10) {
    if (!isActiveWindow()) {
      if (flash_count_ == 0) QApplication::alert(this, kFlashIntervalMs * 11);
      flashed_ = !flashed_;
      ShowCaption();
    }
  } else if (flash_count_ == 11) {
    flashed_ = false;
    ShowCaption();
  }
  // Stopping at the idle value keeps the counter from overflowing or flashing again unasked.
  if (flash_count_ < kNotFlashing) ++flash_count_;
}

void TalkWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
    flash_count_ = kNotFlashing;
    flashed_ = false;
    ShowCaption();
  }
}

}  // namespace velkor::gui
