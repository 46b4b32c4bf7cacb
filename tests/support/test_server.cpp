/*
 * Builds a real server inside the test process, on a temporary folder and a free loopback port.
 * The constructor writes the config file and then takes the server through its start steps; after
 * that it moves only when the test calls Pump or Advance. Stop ends it, at the latest from the
 * destructor.
 */
#include "support/test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace velkor::test {

TempDir::TempDir() {
  std::string templ = (std::filesystem::temp_directory_path() / "velkor-test-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so it needs the string's own writable buffer.
  char* made = ::mkdtemp(templ.data());
  path_ = made ? made : templ;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload reports a failed removal without throwing, which a destructor must not
  // do.
  std::filesystem::remove_all(path_, ec);
}

void TempDir::Write(const std::string& name, const std::string& text) const {
  std::ofstream(File(name), std::ios::binary) << text;
}

std::string TempDir::Read(const std::string& name) const {
  std::ifstream in(File(name), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool TempDir::Exists(const std::string& name) const { return std::filesystem::exists(File(name)); }

// Binding to port 0 lets the kernel pick a free port, and getsockname tells which. The socket is
// closed again so that the server can bind that port itself.
uint16_t FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

TestServer::TestServer(std::string configText) : TestServer(std::move(configText), std::string()) {}

// dir_ is declared before program_dir_ and so is constructed first, which makes its path usable
// here.
TestServer::TestServer(std::string configText, std::string programDir)
    : program_dir_(programDir.empty() ? dir_.path() : std::move(programDir)), port_(FreePort()) {
  // The caller's text follows the defaults inside [Server], so it can add keys to that section
  // before opening others.
  std::string text = "[Server]\nVersion=2.3.0\nPorts=" + std::to_string(port_) +
                     "\nSocketsInterface=127.0.0.1\nReportHost=localhost\n" + configText;
  std::ofstream(program_dir_ + "/config", std::ios::binary) << text;
  server_ = std::make_unique<Server>(program_dir_, clock_, frontend_);
  server_->CreateWindowState();
  server_->CreateThread();
  // Channel output goes out in the pass that queued it, as the tests step the loop with a
  // clock of their own; the tests of the delay set it.
  if (configText.find("ChannelOutputDelay") == std::string::npos) server_->settings.channel_output_delay = 0;
  server_->ExecuteStart();
}

TestServer::~TestServer() { Stop(); }

void TestServer::Pump() { server_->LoopIteration(); }

void TestServer::Pump(int iterations) {
  for (int i = 0; i < iterations; ++i) Pump();
}

void TestServer::Advance(uint32_t ms) {
  clock_.Advance(ms);
  Pump();
}

void TestServer::Stop() {
  // A test may stop the server itself; the destructor's call then does nothing, and the shutdown
  // runs once.
  if (stopped_) return;
  stopped_ = true;
  server_->RequestStop();
  server_->ExecuteFinish();
}

}  // namespace velkor::test
