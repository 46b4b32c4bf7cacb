// What the console windows need of the window around them. The manager (ConsoleWindows)
// fills it; `post` already posts nothing while the server is stopped.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <string>

namespace velkor::gui {

struct ConsoleLinks {
  // A protocol command (run as the console user's) or a window request.
  std::function<void(int32_t kind, const std::string& text)> post;
  // The operator asked for a private message window (brought to the front when open).
  std::function<void(const QString& nick)> open_chat;
  std::function<void(const QString& text)> copy_text;
};

inline std::string S(const QString& s) { return s.toStdString(); }

}  // namespace velkor::gui
