/*
 * Shows log lines as plain text blocks, one block per line, and cuts the oldest when there are too
 * many. lines_ mirrors the number of blocks in use, so AddLine, Trim and Clear must keep it in
 * step with the document.
 */
#include "gui/log_pane.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

#include "gui/colours.h"

namespace velkor::gui {

LogPane::LogPane(int maxLines, int keepLines, QWidget* parent)
    : QPlainTextEdit(parent), max_lines_(maxLines), keep_lines_(keepLines) {
  setReadOnly(true);
  setUndoRedoEnabled(false);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

void LogPane::AddLine(uint32_t colour, const QString& text) {
  if (paused_) return;
  QScrollBar* bar = verticalScrollBar();
  // Read before the insertion, which moves the maximum: the pane follows new lines only if the
  // reader was already at the bottom.
  bool atEnd = bar->value() == bar->maximum();
  QTextCharFormat format;
  format.setForeground(ToQColor(colour));
  QTextCursor cursor(document());
  cursor.movePosition(QTextCursor::End);
  // An empty document already has one block, which the first line uses.
  if (lines_ > 0) cursor.insertBlock();
  // insertText never interprets markup; line breaks inside a line stay in its block.
  QString line = text;
  line.replace(QChar('\n'), QChar(' ')).replace(QChar('\r'), QChar(' '));
  cursor.insertText(line, format);
  ++lines_;
  Trim();
  if (atEnd) bar->setValue(bar->maximum());
}

void LogPane::Trim() {
  if (lines_ <= max_lines_) return;
  // With limits of 300 and 200 the 301st line drops 101 at once, so the next cut is 101 lines
  // away.
  int drop = lines_ - keep_lines_;
  QTextCursor cursor(document());
  cursor.movePosition(QTextCursor::Start);
  cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, drop);
  cursor.removeSelectedText();
  lines_ = keep_lines_;
}

void LogPane::Clear() {
  clear();
  lines_ = 0;
}

void LogPane::SetColours(uint32_t background, uint32_t text) {
  QPalette p = palette();
  p.setColor(QPalette::Base, ToQColor(background));
  p.setColor(QPalette::Text, ToQColor(text));
  setPalette(p);
}

int LogPane::LineCount() const { return lines_; }

QString LogPane::LineText(int index) const { return document()->findBlockByNumber(index).text(); }

QColor LogPane::LineColour(int index) const {
  QTextBlock block = document()->findBlockByNumber(index);
  // An empty line has no fragment to read a colour from, so the result is an invalid colour.
  if (!block.isValid() || block.begin().atEnd()) return {};
  return block.begin().fragment().charFormat().foreground().color();
}

void LogPane::contextMenuEvent(QContextMenuEvent* event) {
  // The menu of both logs: clear and copy.
  QMenu menu(this);
  QAction* clearAction = menu.addAction(clear_caption);
  QAction* copyAction = menu.addAction(copy_caption);
  copyAction->setEnabled(textCursor().hasSelection());
  // Closing the menu without a choice gives null, which matches neither action.
  QAction* chosen = menu.exec(event->globalPos());
  if (chosen == clearAction) {
    Clear();
  } else if (chosen == copyAction) {
    copy();
  }
}

}  // namespace velkor::gui
