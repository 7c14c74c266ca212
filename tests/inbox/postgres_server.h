// A real PostgreSQL server for the tests: a cluster in a temporary folder,
// listening on a Unix socket there only, started by initdb and postgres of
// Debian's package, and stopped when the object goes. The server will not
// run as root, so when the tests do, it runs as the package's "postgres"
// user.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace kdw::testing {

class PostgresServer {
 public:
  // Where the server programs live; empty when PostgreSQL is not installed.
  static std::filesystem::path Programs();

  PostgresServer();
  ~PostgresServer();
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

  bool running() const { return pid_ > 0; }
  const std::string& failure() const { return failure_; }

  // A new empty database; its URL for --db.
  std::string NewDatabase();
  // The URL of a database on a socket folder where no server listens.
  std::string Unreachable() const;
  std::string UrlOf(const std::string& database) const;

  void Stop();

 private:
  std::filesystem::path folder_;
  pid_t pid_ = -1;
  int databases_ = 0;
  std::string failure_;
};

}  // namespace kdw::testing
