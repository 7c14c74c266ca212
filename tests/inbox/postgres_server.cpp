/*
 * Starts a throwaway PostgreSQL cluster and hands out URLs into it. The constructor finds the
 * programs, makes a folder, runs initdb, forks the server and polls until a connection opens; a
 * step that fails leaves its reason in failure_ and returns. The folder holds the data, the logs
 * and the socket, and its path is the host in the URLs, so it must outlive the server: the
 * destructor calls Stop before removing it.
 */
#include "tests/inbox/postgres_server.h"

#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "inbox/database.h"

namespace kdw::testing {

namespace fs = std::filesystem;

namespace {

constexpr const char* kUser = "postgres";

// The command line prefix that runs a server program as the unprivileged
// user when the tests run as root.
std::string AsServerUser() { return ::geteuid() == 0 ? std::string("runuser -u ") + kUser + " -- " : std::string(); }

}  // namespace

fs::path PostgresServer::Programs() {
  // The lowest installed version wins, and a folder counts only when it holds both programs.
  for (const char* folder : {"/usr/lib/postgresql/15/bin", "/usr/lib/postgresql/16/bin", "/usr/lib/postgresql/17/bin"})
    if (fs::exists(fs::path(folder) / "initdb") && fs::exists(fs::path(folder) / "postgres")) return folder;
  return {};
}

PostgresServer::PostgresServer() {
  const fs::path programs = Programs();
  if (programs.empty()) {
    failure_ = "PostgreSQL's server programs (initdb, postgres) are not installed";
    return;
  }
  std::string pattern = (fs::temp_directory_path() / "kdw-postgres-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    failure_ = "cannot make a temporary folder";
    return;
  }
  // Set only once mkdtemp has succeeded and filled in the X's, so the destructor never removes a
  // folder that was not made here.
  folder_ = pattern;
  if (::geteuid() == 0) {
    const passwd* user = ::getpwnam(kUser);
    // mkdtemp gives the folder to root alone; without the change of owner initdb, run as the other
    // user, could not write in it.
    if (user == nullptr || ::chown(folder_.c_str(), user->pw_uid, user->pw_gid) != 0) {
      failure_ = std::string("there is no user '") + kUser + "' to run the server as";
      return;
    }
  }
  const fs::path data = folder_ / "data";
  const std::string initdb = AsServerUser() + (programs / "initdb").string() + " -D " + data.string() +
                             " -U postgres --auth=trust -E UTF8 --locale=C.UTF-8 >" +
                             (folder_ / "initdb.log").string() + " 2>&1";
  if (std::system(initdb.c_str()) != 0) {
    failure_ = "initdb failed (see " + (folder_ / "initdb.log").string() + ")";
    return;
  }
  // The tests stop the client, never the server: the server's own syncs
  // would only slow them.
  pid_ = ::fork();
  if (pid_ == 0) {
    ::setpgid(0, 0);
    // The exec replaces the shell, so pid_ is not left pointing at a waiting sh. The child leads
    // its own process group, which lets Stop signal the server's helpers too.
    const std::string server = "exec " + AsServerUser() + (programs / "postgres").string() + " -D " + data.string() +
                               " -k " + folder_.string() +
                               " -c listen_addresses= -c fsync=off -c full_page_writes=off -c shared_buffers=16MB >" +
                               (folder_ / "server.log").string() + " 2>&1";
    ::execl("/bin/sh", "sh", "-c", server.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const fs::path socket = folder_ / ".s.PGSQL.5432";
  for (int i = 0; i < 300; ++i) {
    // The socket can exist before the server accepts connections, so a refused connection only
    // means another turn: 300 turns of 50 ms make the 15 seconds.
    if (fs::exists(socket)) {
      try {
        inbox::OpenPostgres(UrlOf("postgres"));
        return;
      } catch (const inbox::DatabaseError&) {
      }
    }
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      // The child has been reaped, so its number may be reused; -1 keeps Stop from signalling it.
      pid_ = -1;
      failure_ = "the server stopped at once (see " + (folder_ / "server.log").string() + ")";
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  failure_ = "the server did not answer within 15 seconds";
  Stop();
}

PostgresServer::~PostgresServer() {
  Stop();
  if (!folder_.empty()) {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
}

// Waits up to 10 seconds (200 turns of 50 ms) before SIGKILL. A second call returns at once, so a
// test may stop the server before the destructor does.
void PostgresServer::Stop() {
  if (pid_ <= 0) return;
  // SIGINT: the server's fast shutdown.
  ::kill(-pid_, SIGINT);
  int status = 0;
  for (int i = 0; i < 200 && ::waitpid(pid_, &status, WNOHANG) != pid_; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ::kill(-pid_, SIGKILL);
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

std::string PostgresServer::UrlOf(const std::string& database) const {
  // The URL names no host before the slash; a host parameter that is a folder path makes the
  // client use the Unix socket there.
  return "postgresql://postgres@/" + database + "?host=" + folder_.string();
}

std::string PostgresServer::Unreachable() const {
  return "postgresql://postgres@/kdw?host=" + (folder_ / "nobody-here").string() + "&connect_timeout=2";
}

std::string PostgresServer::NewDatabase() {
  // The counter goes up first, so the names run kdw_1, kdw_2 and do not repeat within one server.
  const std::string name = "kdw_" + std::to_string(++databases_);
  auto db = inbox::OpenPostgres(UrlOf("postgres"));
  db->Execute("CREATE DATABASE " + name);
  return UrlOf(name);
}

}  // namespace kdw::testing
