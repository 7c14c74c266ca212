#include "tests/ftp/ftp_test_server.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#ifndef VELDRA_TEST_PYTHON
#define VELDRA_TEST_PYTHON "python3"
#endif

namespace veldra::testing {

namespace fs = std::filesystem;

TempFolder::TempFolder(const std::string& prefix) {
  std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

CurrentFolder::CurrentFolder(const fs::path& folder) : previous_(fs::current_path()) { fs::current_path(folder); }

CurrentFolder::~CurrentFolder() {
  std::error_code ignored;
  fs::current_path(previous_, ignored);
}

std::string ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteBytes(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

namespace {

// Reads the child's first line ("READY <port>"); 0 when it ended first.
int ReadReadyPort(int fd) {
  std::string line;
  char c = 0;
  while (true) {
    const ssize_t got = ::read(fd, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || c == '\n') break;
    line += c;
  }
  if (line.rfind("READY ", 0) != 0) return 0;
  return std::atoi(line.c_str() + 6);
}

}  // namespace

FtpTestServer::FtpTestServer() : FtpTestServer(Options{}) {}

FtpTestServer::FtpTestServer(Options options) : options_(std::move(options)) {
  root_ = folder_.path() / "root";
  fs::create_directories(root_);
  WriteBytes(folder_.path() / "password", options_.password);
  SetFaults(nlohmann::json::object());
  Start();
}

FtpTestServer::~FtpTestServer() { Stop(); }

fs::path FtpTestServer::certificate() const { return folder_.path() / "server.pem"; }

void FtpTestServer::Start() {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  const std::string script = VELDRA_FTP_TEST_SERVER_SCRIPT;
  const fs::path base = folder_.path();
  std::vector<std::string> args = {VELDRA_TEST_PYTHON, script,
                                   "--root",           root_.string(),
                                   "--user",           options_.user,
                                   "--password-file",  (base / "password").string(),
                                   "--control",        (base / "control.json").string(),
                                   "--events",         (base / "events.jsonl").string()};
  if (options_.tls) {
    args.push_back("--tls-cert");
    args.push_back(certificate().string());
  }
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_ = ::fork();
  if (pid_ < 0) throw std::system_error(errno, std::generic_category(), "fork");
  if (pid_ == 0) {
    ::dup2(pipeEnds[1], STDOUT_FILENO);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(pipeEnds[1]);
  port_ = ReadReadyPort(pipeEnds[0]);
  ::close(pipeEnds[0]);
  if (port_ == 0) {
    Stop();
    throw std::runtime_error("the test FTP server did not start");
  }
}

void FtpTestServer::Stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  // A server that does not end on SIGTERM (the signal may land inside code
  // that swallows the exit) is killed after a grace period, so that no test
  // waits for it for ever.
  int status = 0;
  for (int waited = 0; waited < 100; ++waited) {
    const pid_t ended = ::waitpid(pid_, &status, WNOHANG);
    if (ended == pid_ || (ended < 0 && errno != EINTR)) {
      pid_ = -1;
      return;
    }
    ::usleep(50 * 1000);
  }
  ::kill(pid_, SIGKILL);
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

std::string FtpTestServer::address() const { return "127.0.0.1:" + std::to_string(port_); }

void FtpTestServer::SetFaults(const nlohmann::json& faults) {
  // Written aside and renamed, so the server never reads half a file.
  const fs::path final = folder_.path() / "control.json";
  const fs::path aside = folder_.path() / "control.json.new";
  WriteBytes(aside, faults.dump());
  fs::rename(aside, final);
}

std::vector<nlohmann::json> FtpTestServer::Events() const {
  std::vector<nlohmann::json> events;
  std::ifstream in(folder_.path() / "events.jsonl");
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) events.push_back(nlohmann::json::parse(line));
  return events;
}

int FtpTestServer::Count(const std::string& event) const {
  int count = 0;
  for (const auto& e : Events())
    if (e.value("event", "") == event) ++count;
  return count;
}

int FtpTestServer::CountCommands(const std::string& command) const {
  int count = 0;
  for (const auto& e : Events())
    if (e.value("event", "") == "command" && e.value("cmd", "") == command) ++count;
  return count;
}

}  // namespace veldra::testing
