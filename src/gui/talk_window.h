// What the chat and channel windows share: a read-only log of coloured lines with a line
// limit, a one-line input with the last 100 lines typed, and the flashing caption.
//
// Both are top-level windows (each with its own task bar entry), freed when closed. Window
// thread only.
#pragma once

#include <QLineEdit>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>

class QTimer;

namespace velkor::gui {

class LogPane;

// The input line: Enter hands the text over, the arrow keys walk the history.
class HistoryEdit : public QLineEdit {
  Q_OBJECT
 public:
  static constexpr int kHistorySize = 100;
  explicit HistoryEdit(QWidget* parent = nullptr);
  // A line that was sent: the history grows (dropping its oldest entry past 100) and its
  // position goes to the end.
  void AddToHistory(const QString& line);
  const QStringList& history() const { return history_; }
  int history_position() const { return position_; }

 Q_SIGNALS:
  void Submitted(const QString& text);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QStringList history_;  // oldest first
  int position_ = 0;
};

class TalkWindow : public QWidget {
  Q_OBJECT
 public:
  // Lines past `maxLines` are dropped from the top.
  TalkWindow(QString key, int maxLines, QWidget* parent = nullptr);
  ~TalkWindow() override;

  // The nickname or channel name the window was opened for.
  const QString& key() const { return key_; }
  LogPane* log() const { return log_; }
  HistoryEdit* edit() const { return edit_; }

  // Appends a line in its colour and scrolls to it; then `flash` restarts the flashing and
  // `focus` puts the keyboard focus on the input line.
  void AddWindowLine(uint32_t colour, const QString& text, bool flash, bool focus);
  virtual void SetColours(uint32_t background, uint32_t text);
  // The caption the window shows while it is not flashing.
  void SetCaption(const QString& caption);
  QString caption() const { return caption_; }

  // Timer1's step, every 300 ms: while FlashCount is at most 10 the caption flashes once
  // (only while the window is not the active one), at 11 it is restored.
  void FlashStep();
  int flash_count() const { return flash_count_; }
  bool caption_flashed() const { return flashed_; }

 protected:
  // A line the operator entered (already in the history and cleared from the input).
  virtual void Submit(const QString& text) = 0;
  void changeEvent(QEvent* event) override;

 private:
  void ShowCaption();

  QString key_;
  QString caption_;
  LogPane* log_ = nullptr;
  HistoryEdit* edit_ = nullptr;
  QTimer* timer1_ = nullptr;
  int flash_count_ = 100;
  bool flashed_ = false;
};

}  // namespace velkor::gui
