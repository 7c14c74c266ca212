#include "inbox/pass.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "inbox/dates.h"
#include "inbox/export_rows.h"
#include "inbox/files.h"
#include "inbox/store.h"
#include "tools/check/check.h"

namespace kdw::inbox {

namespace fs = std::filesystem;

namespace {

void Step(const PassOptions& options, const char* step) {
  if (options.onStep) options.onStep(step);
}

// Where a file goes: the archive (whole files) or the rejected folder, by
// shop and day, under its own name. A shop sends a day again under the same
// name when its run starts at the same time of day; such a file, and the
// same file sent again, go into "2", "3", ... of the day's folder, so that
// every copy keeps the name the checker checks it against.
std::string FreePlace(const fs::path& root, const ExportName& name, const std::string& fileName) {
  const std::string day = name.shop + "/" + name.day + "/";
  std::error_code error;
  if (!fs::exists(root / (day + fileName), error)) return day + fileName;
  for (int n = 2;; ++n) {
    const std::string candidate = day + std::to_string(n) + "/" + fileName;
    if (!fs::exists(root / candidate, error)) return candidate;
  }
}

fs::path PlaceOf(const PassOptions& options, const Delivery& delivery) {
  return (delivery.outcome == kRejected ? options.rejected : options.archive) / delivery.storedAs;
}

bool SameFile(const fs::path& a, const fs::path& b) {
  struct stat x {
  }, y{};
  return ::stat(a.c_str(), &x) == 0 && ::stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

std::string FindingsText(const Delivery& delivery) {
  return delivery.fileName + " was rejected on " + delivery.receivedAt + " UTC (SHA-256 " + delivery.sha256 + "):\n" +
         delivery.findings;
}

// Puts recorded files where their records say, in batches: every file of
// a batch gets its new name, the new names go to the disk in one sync, and
// only then do the old names go. A file is in incoming, in its place, or in
// both (the next pass then removes it from incoming), never in neither.
class Mover {
 public:
  Mover(const PassOptions& options, PassResult& result, std::ostream& err)
      : options_(options), result_(result), err_(err) {}

  // `from` is to be at the record's place; a rejected file gets the text of
  // its findings beside it first. `linked`: it is there already.
  void Add(const Delivery& delivery, const fs::path& from, bool linked = false) {
    pending_.push_back({delivery, from, linked});
    if (pending_.size() >= kBatch) Flush();
  }

  void Flush() {
    std::vector<const Pending*> linked;
    for (const Pending& p : pending_) {
      const fs::path to = PlaceOf(options_, p.delivery);
      try {
        if (p.linked) {
          linked.push_back(&p);
          continue;
        }
        if (p.delivery.outcome == kRejected) {
          fs::create_directories(to.parent_path());
          WriteAside(to.string() + ".txt", FindingsText(p.delivery));
        }
        if (LinkNew(p.from, to))
          linked.push_back(&p);
        else
          MoveFile(p.from, to);  // another file system: copied, synced, removed
      } catch (const std::exception& failure) {
        Failed(p, failure.what());
      }
    }
    if (!linked.empty()) {
      try {
        bool archived = false, rejected = false;
        for (const Pending* p : linked) (p->delivery.outcome == kRejected ? rejected : archived) = true;
        if (archived) SyncFileSystem(options_.archive);
        if (rejected) SyncFileSystem(options_.rejected);
        for (const Pending* p : linked)
          if (::unlink(p->from.c_str()) != 0) Failed(*p, "cannot remove it from incoming");
        SyncFileSystem(options_.incoming);
      } catch (const std::exception& failure) {
        for (const Pending* p : linked) Failed(*p, failure.what());
      }
    }
    pending_.clear();
  }

 private:
  static constexpr std::size_t kBatch = 256;
  struct Pending {
    Delivery delivery;
    fs::path from;
    bool linked;
  };

  void Failed(const Pending& p, const std::string& why) {
    err_ << "kdw-inbox: " << p.from.string() << ": recorded, but not moved (" << why << "); the next pass moves it\n";
    ++result_.left;
  }

  const PassOptions& options_;
  PassResult& result_;
  std::ostream& err_;
  std::vector<Pending> pending_;
};

class Progress {
 public:
  Progress(bool on, std::size_t total, std::ostream& err) : on_(on), total_(total), err_(err) {}
  void Step(std::size_t done) {
    if (!on_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < std::chrono::seconds(2)) return;
    last_ = now;
    err_ << "kdw-inbox: " << done << " of " << total_ << " files\n" << std::flush;
  }

 private:
  bool on_;
  std::size_t total_;
  std::ostream& err_;
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

struct Candidate {
  fs::path path;
  std::string name;
};

// The deliveries recorded under the names of the pass's files when it
// started, by KnownKey.
using KnownFiles = std::map<std::string, Delivery>;

// A file read, hashed, checked and, when whole, split into its rows, ahead
// of the database work: a thread prepares the next files while the pass
// waits for a commit. The rows point into `bytes`, which never moves. A
// file whose name and bytes were recorded before is not checked nor split:
// its outcome is known.
struct Prepared {
  Candidate file;
  std::string readError;  // not empty: the file could not be read
  std::string bytes, sha256, findings;
  int64_t size = 0;
  bool recordable = true;  // the name's shop and day can be recorded
  std::optional<DayFile> rows;
  std::optional<Delivery> known;
};

std::string Findings(const veldra::check::Report& report) {
  std::string findings;
  for (const std::string& line : veldra::check::FormatFindings(report)) findings += line + "\n";
  return findings;
}

std::unique_ptr<Prepared> Prepare(const Candidate& file, const PassOptions& options, const KnownFiles& known) {
  auto p = std::make_unique<Prepared>();
  p->file = file;
  const ExportName name = *ParseExportName(file.name);
  auto read = ReadIncoming(file.path, options.maxFileSize, p->readError);
  if (!read) return p;
  p->sha256 = std::move(read->sha256);
  p->size = read->size;
  const std::string nameFindings = NameFindings(file.name, name);
  p->recordable = nameFindings.empty();
  if (const auto found = known.find(KnownKey(file.name, p->sha256)); p->recordable && found != known.end()) {
    p->known = found->second;
    return p;
  }
  if (read->overLimit) {
    p->findings = nameFindings + file.name + ": the file has " + std::to_string(read->size) +
                  " bytes, more than --max-file-size " + std::to_string(options.maxFileSize) + ": not read\n";
    return p;
  }
  p->bytes = std::move(read->bytes);
  const veldra::check::Report report = veldra::check::CheckExport(p->bytes, file.name, file.name);
  p->findings =
      nameFindings + Findings(report) + ShopCodeFindings(file.name, name, report.summary.shop, options.admission);
  if (p->findings.empty()) {
    try {
      p->rows = ReadDayFile(p->bytes);
      p->findings = ContentFindings(file.name, name, *p->rows, read->modified, options.admission);
    } catch (const std::exception& error) {
      p->findings = file.name + ": " + error.what() + "\n";
    }
  }
  if (!p->findings.empty()) {
    // Only a loaded file's bytes are needed further.
    p->rows.reset();
    std::string().swap(p->bytes);
    // Stored and printed: in UTF-8 whatever bytes the file held.
    p->findings = Utf8Shown(p->findings);
  }
  return p;
}

// The files in their order, a few ahead at most, so that memory stays flat
// however many files a pass takes.
class Preparer {
 public:
  Preparer(const std::vector<Candidate>& files, const PassOptions& options, const KnownFiles& known)
      : files_(files), options_(options), known_(known), thread_([this] { Work(); }) {}
  ~Preparer() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  Preparer(const Preparer&) = delete;
  Preparer& operator=(const Preparer&) = delete;

  // The next file's preparation, in the order of `files`.
  std::unique_ptr<Prepared> Next() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !ready_.empty(); });
    auto next = std::move(ready_.front());
    ready_.pop_front();
    readyBytes_ -= next->bytes.size();
    changed_.notify_all();
    return next;
  }

 private:
  // A few files ahead, and no more than one when they are large.
  static constexpr std::size_t kAhead = 3;
  static constexpr std::size_t kAheadBytes = std::size_t{16} << 20;

  void Work() {
    for (const Candidate& file : files_) {
      std::unique_ptr<Prepared> p;
      try {
        p = Prepare(file, options_, known_);
      } catch (const std::exception& error) {
        p = std::make_unique<Prepared>();
        p->file = file;
        p->readError = error.what();
      }
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] {
        return stopping_ || ready_.empty() || (ready_.size() < kAhead && readyBytes_ < kAheadBytes);
      });
      if (stopping_) return;
      readyBytes_ += p->bytes.size();
      ready_.push_back(std::move(p));
      changed_.notify_all();
    }
  }

  const std::vector<Candidate>& files_;
  const PassOptions& options_;
  const KnownFiles& known_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::unique_ptr<Prepared>> ready_;
  std::size_t readyBytes_ = 0;
  bool stopping_ = false;
  std::thread thread_;  // last: it starts once the rest is made
};

const char* KindOf(fs::file_type type) {
  switch (type) {
    case fs::file_type::directory:
      return "a folder";
    case fs::file_type::symlink:
      return "a symbolic link";
    case fs::file_type::fifo:
      return "a FIFO";
    case fs::file_type::socket:
      return "a socket";
    case fs::file_type::block:
    case fs::file_type::character:
      return "a device";
    default:
      return "not a regular file";
  }
}

// The export files of the incoming folder, as the folder itself says
// (lstat): only regular files are taken, and nothing else is opened.
std::vector<Candidate> ListIncoming(const fs::path& incoming, PassResult& result, std::ostream& err) {
  std::vector<Candidate> files;
  std::error_code error;
  fs::directory_iterator it(incoming, error);
  if (error) throw std::runtime_error("cannot read the incoming folder " + incoming.string() + ": " + error.message());
  for (const auto& entry : it) {
    const std::string name = entry.path().filename().string();
    if (name == kLockName) continue;
    const fs::file_type type = entry.symlink_status(error).type();
    // A file still arriving, or one the server hides while it writes.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".TMP") == 0) continue;
    const bool exportName = MatchesUploadMask(name) && ParseExportName(name);
    // The archive and the rejected folder may lie in incoming.
    if (type == fs::file_type::directory && !exportName) continue;
    if (!exportName) {
      err << "kdw-inbox: " << entry.path().string() << ": not an export file's name; left in incoming\n";
      ++result.left;
      continue;
    }
    if (type != fs::file_type::regular) {
      err << "kdw-inbox: " << entry.path().string() << ": " << KindOf(type)
          << ", not a regular file: not read; left in incoming\n";
      ++result.left;
      continue;
    }
    files.push_back({entry.path(), name});
  }
  std::sort(files.begin(), files.end(), [](const Candidate& a, const Candidate& b) { return a.name < b.name; });
  return files;
}

// Records the delivery and, when it is loaded, the day's rows. `rows`:
// the file is whole; `known`: its bytes were recorded before and the
// delivery's outcome is set.
void Store(Database& db, const PassOptions& options, Delivery& delivery, const DayFile* rows, const ExportName& name,
           bool known, const std::optional<std::optional<Delivery>>& loaded = std::nullopt) {
  std::optional<Delivery> previous;
  if (known) {
    // outcome set by the caller
  } else if (rows == nullptr) {
    delivery.outcome = kRejected;
  } else {
    // The day's loaded delivery, unless read with the file's lookup.
    previous = loaded ? *loaded : LoadedDelivery(db, name.shop, name.day);
    const bool later = !previous || delivery.generatedAt > previous->generatedAt ||
                       (delivery.generatedAt == previous->generatedAt && delivery.fileName >= previous->fileName);
    delivery.outcome = later ? kLoaded : kOlder;
  }
  delivery.storedAs =
      FreePlace(delivery.outcome == kRejected ? options.rejected : options.archive, name, delivery.fileName);
  delivery.id = InsertDelivery(db, delivery);
  if (delivery.outcome == kLoaded) ReplaceDayRows(db, delivery, previous, *rows);
}

// What the database said, without its name.
std::string Refusal(const Database& db, const ValueRefused& refused) {
  std::string reason = refused.what();
  if (reason.rfind(db.Name() + ": ", 0) == 0) reason.erase(0, db.Name().size() + 2);
  return Utf8Shown(reason);
}

// Records and loads one file inside the batch's transaction; returns the
// record (id 0: rejected without a record, as its name cannot be recorded).
// The day is locked first, so that the day's loaded delivery it compares
// with stays the day's until the commit, whatever other passes write. The
// file's work is a savepoint of its own: a value the database refuses
// rejects the file with the database's reason, and the pass goes on.
Delivery RecordFile(Database& db, const PassOptions& options, const Prepared& prepared, const ExportName& name) {
  const Candidate& file = prepared.file;
  Delivery delivery;
  delivery.shop = name.shop;
  delivery.day = name.day;
  delivery.fileName = file.name;
  delivery.sha256 = prepared.sha256;
  delivery.size = prepared.size;
  delivery.receivedAt = UtcNow();
  if (!prepared.recordable) {
    delivery.findings = prepared.findings;
    delivery.outcome = kRejected;
    delivery.storedAs = FreePlace(options.rejected, name, file.name);
    return delivery;
  }
  db.Execute("SAVEPOINT kdw_file");
  try {
    LockDay(db, name.shop, name.day);
    Step(options, "day locked");
    // Another pass may have recorded the same bytes since this one started.
    std::optional<Delivery> known = prepared.known;
    std::optional<std::optional<Delivery>> loaded;
    if (!known) {
      FileAndDay found = FindFileAndDay(db, file.name, prepared.sha256, name.shop, name.day);
      known = std::move(found.known);
      loaded = std::move(found.loaded);
    }
    const std::optional<DayFile>& rows = prepared.rows;
    if (known) {
      // The same bytes as a file taken before: what they hold is known.
      delivery.generatedAt = known->generatedAt;
      delivery.findings = known->findings;
      delivery.outcome = known->outcome == kRejected ? kRejected : kDuplicate;
    } else if (rows) {
      delivery.generatedAt = rows->generatedAt;
    } else {
      delivery.findings = prepared.findings;
    }
    try {
      Store(db, options, delivery, rows && !known ? &*rows : nullptr, name, known.has_value(), loaded);
    } catch (const ValueRefused& refused) {
      db.Execute("ROLLBACK TO SAVEPOINT kdw_file");
      LockDay(db, name.shop, name.day);
      delivery.generatedAt.clear();
      delivery.findings += file.name + ": the database refused a value: " + Refusal(db, refused) + "\n";
      try {
        Store(db, options, delivery, nullptr, name, /*known=*/false);
      } catch (const ValueRefused&) {
        db.Execute("ROLLBACK TO SAVEPOINT kdw_file");
        delivery.id = 0;
      }
    }
    db.Execute("RELEASE SAVEPOINT kdw_file");
  } catch (const std::exception& failure) {
    // A failing database ends the pass and takes the batch back; anything
    // else (a value refused, a folder that cannot be read) takes back only
    // this file's work, and the batch goes on without it.
    if (dynamic_cast<const DatabaseError*>(&failure) != nullptr &&
        dynamic_cast<const ValueRefused*>(&failure) == nullptr)
      throw;
    db.Execute("ROLLBACK TO SAVEPOINT kdw_file");
    db.Execute("RELEASE SAVEPOINT kdw_file");
    throw;
  }
  Step(options, "recorded");
  return delivery;
}

}  // namespace

std::string RequestsFileName(const std::string& shop) {
  char name[64];
  std::snprintf(name, sizeof name, "%6s_braki.kdw", shop.c_str());
  return name;
}

std::vector<std::string> MissingDays(Database& db, const std::string& shop, const std::string& firstDelivery,
                                     const PassOptions& options) {
  // No shop has the default code: its files are refused, nothing is asked of it.
  if (shop == kDefaultShopCode && !options.admission.takeDefaultShopCode) return {};
  const long today = *ParseDay(options.today);
  long from = today - options.window;
  if (options.firstDay) from = std::max(from, *ParseDay(*options.firstDay));
  if (const auto first = ParseDay(firstDelivery)) from = std::max(from, *first);
  const long to = today - 1;
  std::vector<std::string> missing;
  if (from > to) return missing;
  const auto loaded = LoadedDays(db, shop, DayText(from), DayText(to));
  std::size_t next = 0;
  for (long day = from; day <= to; ++day) {
    const std::string text = DayText(day);
    if (next < loaded.size() && loaded[next] == text) {
      ++next;
      continue;
    }
    missing.push_back(text);
  }
  return missing;
}

void WriteRequests(Database& db, const PassOptions& options, PassResult& result, std::ostream& out, std::ostream& err) {
  for (const ShopStart& shop : Shops(db)) {
    const auto missing = MissingDays(db, shop.shop, shop.firstDay, options);
    const fs::path file = options.requests / RequestsFileName(shop.shop);
    try {
      if (missing.empty()) {
        std::error_code error;
        if (fs::remove(file, error)) {
          SyncFolder(options.requests);
          out << "requests: " << file.filename().string() << " removed, nothing missing\n";
        }
        continue;
      }
      std::string text;
      for (const std::string& day : missing) text += day.substr(0, 4) + day.substr(5, 2) + day.substr(8, 2) + "\r\n";
      WriteAside(file, text);
      ++result.requestFiles;
      out << "requests: " << file.filename().string() << " asks for " << missing.size() << " day"
          << (missing.size() == 1 ? "" : "s") << ", " << missing.front()
          << (missing.size() > 1 ? " to " + missing.back() : "") << "\n";
    } catch (const std::exception& error) {
      err << "kdw-inbox: " << error.what() << "\n";
      result.requestsFailed = true;
    }
  }
}

namespace {

// The files of one transaction. Many small files cost one commit and one
// sync together, not one each; the batch's files are moved, and their
// outcomes told, only once the batch is committed, so a file is moved only
// after its commit still holds. A failed commit leaves every file of the
// batch in incoming.
class Batch {
 public:
  Batch(Database& db, const PassOptions& options, Mover& mover, PassResult& result, std::ostream& out,
        std::ostream& err)
      : db_(db), options_(options), mover_(mover), result_(result), out_(out), err_(err) {}
  ~Batch() {
    if (open_) db_.Rollback();
  }
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;

  // Records the file in the batch's transaction; a file that fails on its
  // own (not the database) is left in incoming and the batch goes on.
  void Add(const Prepared& prepared, const ExportName& name) {
    if (!open_) {
      Step(options_, "begin");
      db_.Begin();
      open_ = true;
    }
    const Candidate& file = prepared.file;
    try {
      taken_.push_back({RecordFile(db_, options_, prepared, name), file.path, RowCount(prepared.bytes)});
      bytes_ += static_cast<std::size_t>(prepared.size);
    } catch (const ValueRefused& refused) {
      err_ << "kdw-inbox: " << Utf8Shown(file.path.string()) << ": the database refused it (" << Refusal(db_, refused)
           << "); left in incoming\n";
      ++result_.left;
    } catch (const DatabaseError& failure) {
      // The pass ends; the message names the file it was at.
      throw DatabaseError(Utf8Shown(file.path.string()) + ": " + failure.what());
    } catch (const std::exception& failure) {
      err_ << "kdw-inbox: " << file.path.string() << ": " << failure.what() << "\n";
      ++result_.left;
    }
    if (taken_.size() >= kFiles || bytes_ >= kBytes) Commit();
  }

  void Commit() {
    if (!open_) return;
    Step(options_, "commit");
    db_.Commit();
    open_ = false;
    Step(options_, "committed");
    for (const Taken& taken : taken_) Tell(taken);
    taken_.clear();
    bytes_ = 0;
  }

 private:
  // Enough files that a commit's sync is a small part of their cost, few
  // enough that a pass waiting for the write lock (SQLite) waits briefly
  // and a failed commit leaves little to take again.
  static constexpr std::size_t kFiles = 200;
  static constexpr std::size_t kBytes = std::size_t{32} << 20;

  struct Taken {
    Delivery delivery;
    fs::path from;
    std::size_t lines;
  };

  static std::size_t RowCount(const std::string& bytes) {
    return static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
  }

  void Tell(const Taken& taken) {
    const Delivery& delivery = taken.delivery;
    mover_.Add(delivery, taken.from);
    const fs::path place = PlaceOf(options_, delivery);
    if (delivery.outcome == kRejected) {
      ++result_.rejected;
      out_ << Utf8Shown(delivery.fileName) << ": rejected (shop " << Utf8Shown(delivery.shop) << ", day "
           << delivery.day << "); moved to " << Utf8Shown(place.string()) << ", findings in "
           << Utf8Shown(place.string()) << ".txt"
           << (delivery.id == 0 ? "; not recorded, as the database cannot hold its name" : "") << "\n";
      std::string findings = delivery.findings;
      if (!findings.empty() && findings.back() == '\n') findings.pop_back();
      err_ << findings << "\n";
    } else if (delivery.outcome == kLoaded) {
      ++result_.loaded;
      out_ << delivery.fileName << ": loaded (shop " << delivery.shop << ", day " << delivery.day << ", " << taken.lines
           << " lines)\n";
    } else {
      ++result_.recorded;
      out_ << delivery.fileName << ": recorded as " << delivery.outcome << ", the day's rows unchanged\n";
    }
  }

  Database& db_;
  const PassOptions& options_;
  Mover& mover_;
  PassResult& result_;
  std::ostream& out_;
  std::ostream& err_;
  std::vector<Taken> taken_;
  std::size_t bytes_ = 0;
  bool open_ = false;
};

// A file recorded by a pass that ended before it moved the file: it is only
// moved. True when `known` is such a record.
bool FinishEarlierPass(const PassOptions& options, const Delivery& known, const fs::path& file, Mover& mover,
                       PassResult& result, std::ostream& out) {
  const fs::path place = PlaceOf(options, known);
  std::error_code missing;
  const bool filed = fs::exists(place, missing);
  if (filed && !SameFile(place, file)) return false;
  mover.Add(known, file, /*linked=*/filed);
  out << known.fileName << ": recorded before as " << known.outcome << "; moved to " << place.string() << "\n";
  ++result.recovered;
  return true;
}

void TakeFiles(Database& db, const PassOptions& options, const std::vector<Candidate>& files, Mover& mover,
               Progress& progress, PassResult& result, std::ostream& out, std::ostream& err) {
  // What the database knows of these names, in one query for many files;
  // a name that no record can hold is asked of nothing.
  std::vector<std::string> names;
  names.reserve(files.size());
  for (const Candidate& file : files)
    if (NameFindings(file.name, *ParseExportName(file.name)).empty()) names.push_back(file.name);
  const KnownFiles known = KnownDeliveries(db, names);
  Step(options, "listed");
  Preparer preparer(files, options, known);
  Batch batch(db, options, mover, result, out, err);
  for (std::size_t i = 0; i < files.size(); ++i) {
    progress.Step(i);
    const std::unique_ptr<Prepared> prepared = preparer.Next();
    const Candidate& file = prepared->file;
    if (!prepared->readError.empty()) {
      err << "kdw-inbox: " << file.path.string() << ": cannot be read (" << prepared->readError
          << "); left in incoming\n";
      ++result.left;
      continue;
    }
    try {
      if (prepared->known && FinishEarlierPass(options, *prepared->known, file.path, mover, result, out)) continue;
    } catch (const std::exception& failure) {
      err << "kdw-inbox: " << file.path.string() << ": " << failure.what() << "\n";
      ++result.left;
      continue;
    }
    batch.Add(*prepared, *ParseExportName(file.name));
  }
  batch.Commit();
}

}  // namespace

PassResult RunPass(Database& db, const PassOptions& options, std::ostream& out, std::ostream& err) {
  PassResult result;
  const std::vector<Candidate> files = ListIncoming(options.incoming, result, err);
  Progress progress(options.progress && files.size() > 100, files.size(), err);
  Mover mover(options, result, err);
  try {
    TakeFiles(db, options, files, mover, progress, result, out, err);
  } catch (const DatabaseError&) {
    mover.Flush();  // what was committed goes to its place
    throw;
  }
  mover.Flush();
  WriteRequests(db, options, result, out, err);
  return result;
}

}  // namespace kdw::inbox
