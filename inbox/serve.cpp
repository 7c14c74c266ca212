#include "inbox/serve.h"

#include <arpa/inet.h>
#include <httplib.h>

#include <charconv>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "inbox/dates.h"
#include "inbox/store.h"
#include "inbox/web_assets.h"

namespace kdw::inbox {

namespace {

using nlohmann::json;

// Nothing but this program's own files runs in the page, and the page takes
// data only from here; no other site may frame it or learn where it was.
const httplib::Headers kSafetyHeaders = {
    {"Content-Security-Policy",
     "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self';"
     " base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
    {"X-Content-Type-Options", "nosniff"},
    {"Referrer-Policy", "no-referrer"},
    {"X-Frame-Options", "DENY"},
};

std::string_view ContentType(std::string_view path) {
  const auto ends = [&](std::string_view end) {
    return path.size() >= end.size() && path.substr(path.size() - end.size()) == end;
  };
  if (ends(".html")) return "text/html; charset=utf-8";
  if (ends(".js")) return "text/javascript; charset=utf-8";
  if (ends(".css")) return "text/css; charset=utf-8";
  return "text/plain; charset=utf-8";
}

// A route of exactly this path (routes are regular expressions).
std::string Pattern(std::string_view path) {
  std::string pattern;
  for (char c : path) {
    if (c == '.' || c == '+' || c == '(' || c == ')' || c == '[' || c == ']' || c == '?' || c == '*') pattern += '\\';
    pattern += c;
  }
  return pattern;
}

// "localhost", an address 127.x.y.z or ::1 (in brackets too); a name that
// only begins like one ("127.0.0.1.example") is another site's.
bool IsLoopbackName(std::string_view host) {
  if (host == "localhost" || host == "::1" || host == "[::1]") return true;
  in_addr address{};
  const std::string text(host);
  return inet_pton(AF_INET, text.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

// The host part of a Host header: "name:port", "[v6]:port" or "name".
std::string_view HostOf(std::string_view header) {
  if (!header.empty() && header[0] == '[') {
    const std::size_t close = header.find(']');
    return close == std::string_view::npos ? header : header.substr(0, close + 1);
  }
  return header.substr(0, header.find(':'));
}

// The one connection of the server, opened read-only when first needed and
// again after a failure (a database server that was restarted). The
// requests take turns on it: the helpdesk's few browsers need no more.
class Reader {
 public:
  explicit Reader(std::string location) : location_(std::move(location)) {}

  template <typename Read>
  json With(Read read) {
    std::lock_guard<std::mutex> lock(mutex_);
    try {
      if (!db_) db_ = OpenDatabase(location_, Access::kReadOnly);
      return read(*db_);
    } catch (const DatabaseError&) {
      db_.reset();
      throw;
    }
  }

 private:
  std::string location_;
  std::mutex mutex_;
  std::unique_ptr<Database> db_;
};

void SendJson(httplib::Response& response, const json& body, int status = 200) {
  response.status = status;
  response.set_header("Cache-Control", "no-store");
  response.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json; charset=utf-8");
}

std::optional<int64_t> IdOf(const std::string& text) {
  int64_t id = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (error != std::errc() || end != text.data() + text.size() || id <= 0) return std::nullopt;
  return id;
}

class Site {
 public:
  Site(const ServeOptions& options, const ListenAddress& address, std::ostream& err)
      : options_(options), address_(address), reader_(options.db), err_(err) {}

  void Install(httplib::Server& server) {
    server.set_default_headers(kSafetyHeaders);
    if (address_.loopback) {
      // A page of another site that a browser on this machine opens could
      // point its own name at 127.0.0.1 and read these answers: they are
      // given only under a loopback name.
      server.set_pre_routing_handler([](const httplib::Request& request, httplib::Response& response) {
        if (!request.has_header("Host") || IsLoopbackName(HostOf(request.get_header_value("Host"))))
          return httplib::Server::HandlerResponse::Unhandled;
        response.status = 421;
        response.set_content("This page answers only under a loopback address.\n", "text/plain; charset=utf-8");
        return httplib::Server::HandlerResponse::Handled;
      });
    }
    for (std::size_t i = 0; i < kWebAssetCount; ++i) {
      const WebAsset& asset = kWebAssets[i];
      const auto send = [&asset](const httplib::Request&, httplib::Response& response) {
        response.set_header("Cache-Control", "no-cache");
        response.set_content(asset.bytes.data(), asset.bytes.size(), std::string(ContentType(asset.path)).c_str());
      };
      server.Get(Pattern(asset.path), send);
      if (asset.path == "/index.html") server.Get("/", send);
    }
    server.Get("/api/grid", Api([this](Database& db, const httplib::Request&) { return Grid(db); }));
    server.Get("/api/shop", Api([this](Database& db, const httplib::Request& request) { return Shop(db, request); }));
    server.Get("/api/delivery", Api([](Database& db, const httplib::Request& request) {
                 const auto id = IdOf(request.get_param_value("id"));
                 return id ? DeliveryJson(db, *id) : json(nullptr);
               }));
    server.Get("/api/changes", Api([](Database& db, const httplib::Request&) { return ChangesJson(db); }));
  }

 private:
  PageWindow Window() const { return {options_.today.empty() ? LocalToday() : options_.today, options_.window}; }

  json Grid(Database& db) const {
    json grid = GridJson(db, Window());
    grid["refresh_seconds"] = options_.refresh;
    return grid;
  }

  json Shop(Database& db, const httplib::Request& request) const {
    json page = ShopJson(db, request.get_param_value("shop"), Window());
    if (!page.is_null()) page["refresh_seconds"] = options_.refresh;
    return page;
  }

  // An answer of the database as JSON; null is "not found". A failure is
  // told in the server's log, where the database is named (without its
  // password): the page only learns that it cannot be read now.
  template <typename Read>
  httplib::Server::Handler Api(Read read) {
    return [this, read](const httplib::Request& request, httplib::Response& response) {
      try {
        const json body = reader_.With([&](Database& db) { return read(db, request); });
        if (body.is_null())
          SendJson(response, {{"error", "not found"}}, 404);
        else
          SendJson(response, body);
      } catch (const std::exception& error) {
        {
          std::lock_guard<std::mutex> lock(logMutex_);
          err_ << "kdw-inbox serve: " << request.path << ": " << error.what() << "\n" << std::flush;
        }
        SendJson(response, {{"error", "the inbox's database cannot be read now; the server's log says why"}}, 503);
      }
    };
  }

  const ServeOptions& options_;
  const ListenAddress address_;
  Reader reader_;
  std::ostream& err_;
  std::mutex logMutex_;
};

// The database must be an inbox's, of a version this program reads, before
// the page is offered.
void CheckDatabase(const std::string& location) {
  auto db = OpenDatabase(location, Access::kReadOnly);
  if (!HasSchema(*db)) throw DatabaseError(db->Name() + " holds no kdw-inbox tables yet: no pass has run on it");
  CheckSchema(*db);
}

}  // namespace

std::optional<ListenAddress> ParseListen(const std::string& text) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return std::nullopt;
  ListenAddress address;
  address.host = text.substr(0, colon);
  if (address.host.front() == '[') {
    if (address.host.size() < 3 || address.host.back() != ']') return std::nullopt;
    address.host = address.host.substr(1, address.host.size() - 2);
  } else if (address.host.find(':') != std::string::npos) {
    return std::nullopt;  // a v6 address goes in brackets
  }
  const std::string port = text.substr(colon + 1);
  const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), address.port);
  if (error != std::errc() || end != port.data() + port.size() || address.port < 0 || address.port > 65535)
    return std::nullopt;
  address.loopback = IsLoopbackName(address.host);
  return address;
}

int Serve(const ServeOptions& options, const std::atomic<bool>& stopping, std::ostream& out, std::ostream& err) {
  const auto address = ParseListen(options.listen);
  if (!address) {
    err << "kdw-inbox: --listen takes HOST:PORT (127.0.0.1:8080, [::1]:8080): " << options.listen << "\n";
    return 2;
  }
  try {
    CheckDatabase(options.db);
  } catch (const DatabaseError& error) {
    err << "kdw-inbox: " << error.what() << "\n";
    return 4;
  }
  httplib::Server server;
  Site site(options, *address, err);
  site.Install(server);
  int port = address->port;
  if (port == 0)
    port = server.bind_to_any_port(address->host);
  else if (!server.bind_to_port(address->host, port))
    port = -1;
  if (port <= 0) {
    err << "kdw-inbox: cannot listen on " << options.listen << "\n";
    return kServeCannotListen;
  }
  const std::string shown = address->host.find(':') != std::string::npos ? "[" + address->host + "]" : address->host;
  out << "kdw-inbox: the helpdesk's page is on http://" << shown << ":" << port << "/ (read-only";
  if (!address->loopback) out << "; listening beyond this machine, as --listen asks";
  out << ")\n" << std::flush;
  std::atomic<bool> ended{false};
  std::thread stopper([&] {
    while (!stopping && !ended) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    server.stop();
  });
  const bool listened = server.listen_after_bind();
  ended = true;
  stopper.join();
  if (!listened && !stopping) {
    err << "kdw-inbox: stopped listening on " << options.listen << "\n";
    return kServeCannotListen;
  }
  return 0;
}

}  // namespace kdw::inbox
