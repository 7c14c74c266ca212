/*
 * Runs FTP servers as child processes for tests, each in a temporary folder that holds its served
 * root, settings and logs. FtpTestServer starts a Python script, learns the port from the script's
 * first output line, and from then on exchanges files with it: SetFaults writes the control file,
 * and Events and the counters read the event file. VsftpdTestServer writes a configuration for the
 * installed vsftpd, picks the port itself and probes until something answers. Both constructors
 * return only once the server is up, and Stop ends and reaps the child.
 */
#include "tests/ftp/ftp_test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#ifndef VELDRA_TEST_PYTHON
#define VELDRA_TEST_PYTHON "python3"
#endif

namespace veldra::testing {

namespace fs = std::filesystem;

TempFolder::TempFolder(const std::string& prefix) {
  // mkdtemp replaces the six X characters in place, so the pattern must be a writable string and
  // holds the real folder name afterwards.
  std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  // The error code overload keeps a failed removal from throwing out of a destructor.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

// previous_ is read before the change, so the destructor can go back. The working directory
// belongs to the whole process, so other threads see the change too.
CurrentFolder::CurrentFolder(const fs::path& folder) : previous_(fs::current_path()) { fs::current_path(folder); }

CurrentFolder::~CurrentFolder() {
  std::error_code ignored;
  fs::current_path(previous_, ignored);
}

// A file that cannot be opened gives an empty string, not an error.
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
    // Reading byte by byte stops exactly at the newline and blocks until then. If the child ends
    // first, read returns 0 and the loop stops with what has arrived.
    const ssize_t got = ::read(fd, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || c == '\n') break;
    line += c;
  }
  if (line.rfind("READY ", 0) != 0) return 0;
  // Skips the six characters of "READY ", so "READY 2121" gives 2121. Text that is not a number
  // gives 0, which the caller also takes as a failed start.
  return std::atoi(line.c_str() + 6);
}

}  // namespace

FtpTestServer::FtpTestServer() : FtpTestServer(Options{}) {}

FtpTestServer::FtpTestServer(Options options) : options_(std::move(options)) {
  root_ = folder_.path() / "root";
  fs::create_directories(root_);
  WriteBytes(folder_.path() / "password", options_.password);
  // The password and control files are written before Start, because their paths go on the
  // script's command line.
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
  // The pointers refer into the strings of args, so args must not change or go away before the
  // exec. The list is built before the fork, which leaves the child little to do.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_ = ::fork();
  if (pid_ < 0) throw std::system_error(errno, std::generic_category(), "fork");
  // The child makes the pipe its standard output, so the READY line reaches the parent. The parent
  // closes its own copy of the write end before reading; otherwise a child that died early would
  // never produce an end of file and the read would hang.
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
    // A constructor that throws does not get its destructor run, so the child must be stopped and
    // reaped here.
    Stop();
    throw std::runtime_error("the test FTP server did not start");
  }
}

void FtpTestServer::Stop() {
  // Makes a second call do nothing, and keeps kill from getting 0 or -1, which would signal a
  // whole group or every process it may reach.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  // A server that does not end on SIGTERM (the signal may land inside code
  // that swallows the exit) is killed after a grace period, so that no test
  // waits for it for ever.
  int status = 0;
  // Up to 100 polls 50 ms apart give the server about 5 seconds.
  for (int waited = 0; waited < 100; ++waited) {
    const pid_t ended = ::waitpid(pid_, &status, WNOHANG);
    // An error other than EINTR means there is no such child left to wait for, so it counts as
    // ended.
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

void FtpTestServer::MakeFolder(const fs::path& below) const { fs::create_directories(root_ / below); }

std::string FtpTestServer::address() const { return "127.0.0.1:" + std::to_string(port_); }

void FtpTestServer::SetFaults(const nlohmann::json& faults) {
  // Written aside and renamed, so the server never reads half a file.
  const fs::path final = folder_.path() / "control.json";
  // The new file sits in the same folder as the old one, so the rename stays within one file
  // system and replaces it in a single step. Each call replaces the whole earlier set of faults.
  const fs::path aside = folder_.path() / "control.json.new";
  WriteBytes(aside, faults.dump());
  fs::rename(aside, final);
}

// Reads the file from its start on each call, one JSON value per line, so the counters below see
// all events recorded so far. A file that does not exist yet gives an empty list.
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

// Matches the command text exactly, including case: {"event":"command","cmd":"STOR"} counts for
// "STOR" but not for "stor".
int FtpTestServer::CountCommands(const std::string& command) const {
  int count = 0;
  for (const auto& e : Events())
    if (e.value("event", "") == "command" && e.value("cmd", "") == command) ++count;
  return count;
}

namespace {

constexpr char kVsftpd[] = "/usr/sbin/vsftpd";

// A port on 127.0.0.1 that nobody listens on just now.
int FreePort() {
  const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  if (socket < 0) throw std::system_error(errno, std::generic_category(), "socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  // The port is still 0 here, which asks the kernel to choose a free one; getsockname then tells
  // which. The socket is closed before the return, so another program may take the port first, and
  // the vsftpd constructor therefore tries several times.
  if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  ::close(socket);
  if (port == 0) throw std::runtime_error("no free port");
  return port;
}

// Connects to find out, so a successful probe is a real, immediately closed connection to the
// server.
bool Listening(int port) {
  const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  if (socket < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const bool connected = ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(socket);
  return connected;
}

// Runs a program with its output to /dev/null; its exit status.
int RunQuietly(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::system_error(errno, std::generic_category(), "fork");
  if (pid == 0) {
    // Standard input is /dev/null as well, so a program that asks a question gets end of file
    // instead of waiting.
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A program that could not be run gives 127 and one ended by a signal gives -1, so only 0 means
  // success.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// The checks run in order, and the first need that is not met decides the text.
std::string VsftpdTestServer::Unavailable() {
  if (::access(kVsftpd, X_OK) != 0) return "vsftpd is not installed";
  if (::geteuid() != 0) return "vsftpd needs root";
  if (::getpwnam("ftp") == nullptr) return "there is no system user \"ftp\" for vsftpd's anonymous sessions";
  return "";
}

VsftpdTestServer::VsftpdTestServer(Options options) : options_(std::move(options)) {
  // vsftpd's sessions, running as "ftp", must reach the served folder; the
  // folder itself stays root's (vsftpd refuses a writable root).
  ::chmod(folder_.path().c_str(), 0755);
  root_ = folder_.path() / "root";
  fs::create_directories(root_);
  fs::create_directories(folder_.path() / "empty");
  if (options_.tls &&
      RunQuietly({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                  "-keyout", (folder_.path() / "key.pem").string(), "-out", certificate().string(), "-days", "2",
                  "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"}) != 0)
    throw std::runtime_error("openssl could not make the test certificate");
  // Each attempt takes a new port, since the last one may have been taken between FreePort and
  // vsftpd's own bind.
  for (int attempt = 0; attempt < 5; ++attempt)
    if (Start(FreePort())) return;
  throw std::runtime_error("vsftpd did not start; see " + (folder_.path() / "vsftpd.out").string());
}

VsftpdTestServer::~VsftpdTestServer() { Stop(); }

fs::path VsftpdTestServer::certificate() const { return folder_.path() / "cert.pem"; }

std::string VsftpdTestServer::address() const { return "127.0.0.1:" + std::to_string(port_); }

// The root is not writable for "ftp", so uploads need a folder made here. Permissions are set
// explicitly because the umask would cut them, and only on the last folder of the path. An empty
// path would open the root itself, which vsftpd refuses.
void VsftpdTestServer::MakeFolder(const fs::path& below) const {
  fs::create_directories(root_ / below);
  fs::permissions(root_ / below, fs::perms::all);
}

std::string VsftpdTestServer::Log() const { return ReadBytes(folder_.path() / "vsftpd.log"); }

bool VsftpdTestServer::Start(int port) {
  const fs::path base = folder_.path();
  // background=NO keeps vsftpd in the forked process, so pid_ stays the one to wait for and stop.
  // In anon_max_rate, 0 means no limit.
  std::string config =
      "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=" + std::to_string(port) +
      "\nbackground=NO\n"
      "anonymous_enable=YES\nlocal_enable=NO\nwrite_enable=YES\nanon_upload_enable=YES\n"
      "anon_mkdir_write_enable=YES\nanon_other_write_enable=YES\nanon_world_readable_only=NO\nanon_umask=022\n"
      "anon_root=" +
      root_.string() + "\nftp_username=ftp\nnopriv_user=nobody\nsecure_chroot_dir=" + (base / "empty").string() +
      "\nseccomp_sandbox=NO\npasv_enable=YES\nport_enable=YES\nconnect_from_port_20=NO\n"
      "xferlog_enable=YES\nlog_ftp_protocol=YES\nsyslog_enable=NO\nvsftpd_log_file=" +
      (base / "vsftpd.log").string() + "\nanon_max_rate=" + std::to_string(options_.bytesPerSecond) + "\n";
  // TLS is offered but not forced, so plain sessions still work on the same server.
  if (options_.tls)
    config +=
        "ssl_enable=YES\nallow_anon_ssl=YES\nforce_anon_logins_ssl=NO\nforce_anon_data_ssl=NO\n"
        "ssl_ciphers=HIGH\nrsa_cert_file=" +
        certificate().string() + "\nrsa_private_key_file=" + (base / "key.pem").string() + "\n";
  WriteBytes(base / "vsftpd.conf", config);
  const std::string out = (base / "vsftpd.out").string();
  pid_ = ::fork();
  if (pid_ < 0) throw std::system_error(errno, std::generic_category(), "fork");
  if (pid_ == 0) {
    ::setsid();  // a group of its own: the sessions it forks are stopped with it
    // Appending keeps the output of earlier attempts in the file.
    const int log = ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ::dup2(log, STDOUT_FILENO);
    ::dup2(log, STDERR_FILENO);
    const std::string conf = (base / "vsftpd.conf").string();
    ::execl(kVsftpd, kVsftpd, conf.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  port_ = port;
  for (int waited = 0; waited < 100; ++waited) {
    int status = 0;
    // Checked before the probe, because another program holding the port would answer the probe
    // too. An early exit for whatever reason, a failed exec included, counts as a failed attempt.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;  // ended: the port was taken after all
      return false;
    }
    if (Listening(port)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // After about 5 seconds without an answer the child is ended, before the next attempt overwrites
  // pid_.
  Stop();
  return false;
}

// Signals go to the negative pid, meaning the whole process group that setsid made. The server
// gets about 2 seconds, 100 polls of 20 ms, before SIGKILL goes to whatever is left of the group.
void VsftpdTestServer::Stop() {
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGTERM);
  int status = 0;
  bool ended = false;
  for (int waited = 0; waited < 100 && !ended; ++waited) {
    const pid_t result = ::waitpid(pid_, &status, WNOHANG);
    ended = result == pid_ || (result < 0 && errno != EINTR);
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(-pid_, SIGKILL);  // sessions still open, or a server that did not end
  // Only a server not yet reaped in the loop is waited for here; SIGKILL cannot be caught, so this
  // wait ends.
  if (!ended)
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  pid_ = -1;
}

}  // namespace veldra::testing
