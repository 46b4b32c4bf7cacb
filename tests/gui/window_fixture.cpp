/*
 * Sets up a server and its main window for a test and steps the server's loop from the test's own
 * calls. The constructor writes the configuration, links the window to the server through
 * callbacks and starts the server. Pump and Advance move it on, then deliver the window events
 * that were queued. Finish ends it once, by hand or from the destructor.
 */
#include "gui/window_fixture.h"

#include <QTest>
#include <fstream>

namespace velkor::test {

WindowFixture::WindowFixture(FixtureOptions options) : port_(FreePort()) {
  if (options.write_config) {
    std::ofstream(dir_.File("config"), std::ios::binary)
        << "[Server]\nVersion=2.3.0\nPorts=" << port_ << (options.extra_ports.empty() ? "" : " ") << options.extra_ports
        << "\nSocketsInterface=127.0.0.1\nReportHost=localhost\nLanguage=english\n"
        << options.config;
  }
  server_ = std::make_unique<Server>(dir_.path(), clock_, frontend_);
  gui::WindowLinks links;
  Server* s = server_.get();
  // The callbacks hold the bare server pointer, so the window must be destroyed before server_;
  // the destructor sees to that.
  links.post = [s](int32_t kind, const std::string& text) { s->FromWindowQueue.Post(kind, 0, text); };
  links.server_running = [s] { return s->Running(); };
  links.stop_server = [s] { s->RequestStop(); };
  bool tray = options.tray_available;
  links.tray_available = [tray] { return tray; };
  links.open_external = [this](const QString& target) { opened_.append(target); };
  links.program_dir = QString::fromStdString(server_->ProgramDir);
  links.documentation_dir = QStringLiteral(VELKOR_SOURCE_DIR "/docs");
  links.program_path = QStringLiteral("/opt/velkor/bin/velkor");
  links.autostart_dir = QString::fromStdString(dir_.File("autostart"));
  window_ = std::make_unique<gui::TVelkorWindow>(std::move(links));
  frontend_.SetWindow(window_.get());
  server_->CreateWindowState();
  // Channel output goes out in the pass that queued it: the clock is the test's.
  if (options.config.find("ChannelOutputDelay") == std::string::npos) server_->settings.channel_output_delay = 0;
  started_ = options.start_worker;
  if (started_) {
    server_->CreateThread();
    server_->ExecuteStart();
  }
  Deliver();
}

WindowFixture::~WindowFixture() {
  Finish();
  // The frontend lets go of waiting steps and of the window pointer before the window itself is
  // destroyed.
  frontend_.Detach();
  frontend_.SetWindow(nullptr);
  window_.reset();
}

void WindowFixture::Pump(int iterations) {
  for (int i = 0; i < iterations; ++i) server_->LoopIteration();
  Deliver();
}

void WindowFixture::Advance(uint32_t ms) {
  // The clock moves first so that the iteration in Pump already sees the new time.
  clock_.Advance(ms);
  Pump();
}

bool WindowFixture::Login(TestClient& client, const std::string& nick) {
  if (!client.Connect(port_)) return false;
  client.Send(2, nick + " secret 6699 \"window-test 1.0\" 3");
  std::optional<Packet> p = client.ReadUntil(3, pump());
  return p.has_value();
}

void WindowFixture::Finish() {
  if (finished_) return;
  finished_ = true;
  server_->RequestStop();
  if (started_) server_->ExecuteFinish();
  Deliver();
}

bool ProcessUntil(const std::function<bool()>& done, int rounds) {
  for (int i = 0; i < rounds; ++i) {
    if (done()) return true;
    QTest::qWait(10);
  }
  // One more look, for a condition that came true during the last wait.
  return done();
}

}  // namespace velkor::test
