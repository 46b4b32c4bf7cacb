// A read-only log of coloured lines: the server log and the console pane of the main window.
// Lines are always inserted as plain text, so a nickname or a client text that looks like
// markup is shown as written. While more than `maxLines` lines are shown, the oldest are
// deleted down to `keepLines`.
#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <cstdint>

namespace velkor::gui {

class LogPane : public QPlainTextEdit {
  Q_OBJECT
 public:
  LogPane(int maxLines, int keepLines, QWidget* parent = nullptr);

  // Appends one line in the colour (a Windows colour value); nothing while paused.
  void AddLine(uint32_t colour, const QString& text);
  // Empties the pane (its clear button and menu).
  void Clear();
  void SetPaused(bool paused) { paused_ = paused; }
  bool paused() const { return paused_; }
  // The background and default text colour of the pane.
  void SetColours(uint32_t background, uint32_t text);

  // Lines shown now, and the colour of line `index` (0 the oldest).
  int LineCount() const;
  QString LineText(int index) const;
  QColor LineColour(int index) const;

  // Captions of the pane's menu.
  QString clear_caption = QStringLiteral("Clear");
  QString copy_caption = QStringLiteral("Copy");

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void Trim();

  int max_lines_;
  int keep_lines_;
  int lines_ = 0;
  bool paused_ = false;
};

}  // namespace velkor::gui
