#include "core/headless_frontend.h"

namespace velkor {

void HeadlessFrontend::ShowLogLine(uint32_t, const std::string& line) {
  if (!out_) return;
  std::lock_guard lock(out_mutex_);
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fputc('\n', out_);
  std::fflush(out_);
}

void HeadlessFrontend::RequestRestart() {
  restart_.store(true);
  if (on_restart) on_restart();
}

}  // namespace velkor
