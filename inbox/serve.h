// kdw-inbox serve: the helpdesk's web page of the night, read-only, from the
// same database as the passes. See docs/inbox.md.
#pragma once

#include <atomic>
#include <optional>
#include <ostream>
#include <string>

#include "inbox/serve_data.h"

namespace kdw::inbox {

struct ServeOptions {
  std::string db;
  std::string listen = "127.0.0.1:8080";  // HOST:PORT ([v6]:PORT); port 0 takes a free one
  std::string today;                      // fixed today, or empty for the machine's local day at each request
  int window = 31;
  int refresh = 10;  // seconds between the page's looks for a new pass or file
};

// A host and port of --listen, when the text is one.
struct ListenAddress {
  std::string host;
  int port = 0;
  bool loopback = false;
};
std::optional<ListenAddress> ParseListen(const std::string& text);

// Exit statuses of serve beside the run's: the address cannot be listened on.
inline constexpr int kServeCannotListen = 6;

// Serves until `stopping` turns true; the exit status.
int Serve(const ServeOptions& options, const std::atomic<bool>& stopping, std::ostream& out, std::ostream& err);

}  // namespace kdw::inbox
