// veldra-books: builds a shop's books from their JSON form, dumps books into
// that form, generates the books of a busy shop, and lists the files that
// one day's export reads.
#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "tools/books/books_files.h"
#include "tools/books/books_json.h"
#include "tools/books/day_files.h"
#include "tools/books/generate.h"

namespace {

using namespace veldra::bookstool;
namespace fs = std::filesystem;

// The exit status for everything that fails after the command line has been read, whether books
// are refused or an exception is caught.
constexpr int kRefused = 1;

// Reads, checks and only then writes. The folder is not touched until the whole JSON has been
// accepted, so refused books leave the ones already there as they were, even with --replace.
int Build(const std::string& jsonFile, const fs::path& folder, bool replace) {
  std::ifstream in(jsonFile, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "veldra-books: cannot read %s\n", jsonFile.c_str());
    return kRefused;
  }
  Json books;
  try {
    // A syntax error is caught here to name the JSON file in the message; other exceptions go on
    // to the handler in main.
    books = Json::parse(in);
  } catch (const Json::parse_error& error) {
    std::fprintf(stderr, "veldra-books: %s is no JSON: %s\n", jsonFile.c_str(), error.what());
    return kRefused;
  }
  BooksImage image;
  Refusals refusals;
  // Refusals are collected rather than thrown, so one run lists them together, each with its place
  // in the JSON.
  if (!BuildBooks(books, image, refusals)) {
    for (const std::string& line : refusals.lines()) std::fprintf(stderr, "%s: %s\n", jsonFile.c_str(), line.c_str());
    std::fprintf(stderr, "veldra-books: nothing written\n");
    return kRefused;
  }
  PrepareBooksFolder(folder, replace);
  WriteBooks(image, folder);
  return 0;
}

// The text is complete before any output is opened: if the books cannot be read, an existing
// output file keeps its contents.
int Dump(const fs::path& folder, const std::string& output) {
  const std::string text = PrettyJson(DumpBooks(folder));
  // The text is empty when -o was not given; "-" asks for standard output too.
  if (output.empty() || output == "-") {
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
  }
  WriteWholeFile(output, text);
  return 0;
}

int Generate(const GenerateOptions& options, const fs::path& folder, bool replace) {
  // A steady clock, so that a change of the system time during a long run cannot distort the
  // duration. Preparing the folder is included in it.
  const auto started = std::chrono::steady_clock::now();
  PrepareBooksFolder(folder, replace);
  const GenerateSummary s = GenerateBooks(options, folder);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf(
      "%d days up to %s: %ld receipts, %ld invoices, %ld purchases, %ld corrections, %ld returns, %ld positions, "
      "%ld stock-card entries (%.1f s)\n",
      options.days, s.lastDay.c_str(), s.receipts, s.invoices, s.purchases, s.corrections, s.returns, s.positions,
      s.stockEntries, seconds);
  return 0;
}

// Prints one path a line and nothing else on standard output.
int ListDayFiles(const fs::path& folder, const std::string& day) {
  for (const fs::path& path : FilesOfDay(folder, day)) std::printf("%s\n", path.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"veldra-books: a shop's books for the veldra host, and their JSON form"};
  // Exactly one subcommand has to be named, so one of the tests after parsing applies.
  app.require_subcommand(1);

  // Several subcommands store into the same variables, such as DIR and --replace. That works
  // because a run has just one subcommand.
  std::string jsonFile, folder, output, day;
  bool replace = false;
  // Starts with the defaults of the struct. capture_default_str copies them into the help text, so
  // a changed default shows up there by itself.
  GenerateOptions generate;

  CLI::App* build = app.add_subcommand("build", "build the books folder DIR from BOOKS.json");
  build->add_option("BOOKS.json", jsonFile, "the books in their JSON form")->required();
  build->add_option("DIR", folder, "the books folder to write")->required();
  build->add_flag("--replace", replace, "remove the books files already in DIR first");

  CLI::App* dump = app.add_subcommand("dump", "print the books of DIR in their JSON form");
  // The folder must exist for reading; build and generate leave out this check, as they may be
  // given a new one.
  dump->add_option("DIR", folder, "the books folder")->required()->check(CLI::ExistingDirectory);
  dump->add_option("-o,--output", output, "write to this file instead of standard output");

  CLI::App* gen = app.add_subcommand("generate", "generate the books of a busy shop into DIR (same seed, same books)");
  gen->add_option("--days", generate.days, "days of books")->capture_default_str();
  gen->add_option("--warehouses", generate.warehouses, "warehouses, numbered from 1")->capture_default_str();
  gen->add_option("--products", generate.products, "product cards per warehouse")->capture_default_str();
  gen->add_option("--documents-per-day", generate.documentsPerDay, "receipts a day")->capture_default_str();
  gen->add_option("--positions", generate.positions, "positions of a receipt, on average")->capture_default_str();
  gen->add_option("--seed", generate.seed, "seed of the generated numbers")->capture_default_str();
  gen->add_option("--start-date", generate.startDate, "first day, YYYY-MM-DD")->capture_default_str();
  gen->add_flag("--replace", replace, "remove the books files already in DIR first");
  gen->add_option("DIR", folder, "the books folder to write")->required();

  CLI::App* files = app.add_subcommand("files-of-day", "list the files that the export of one day reads");
  files->add_option("DIR", folder, "the books folder")->required()->check(CLI::ExistingDirectory);
  files->add_option("DAY", day, "the day, YYYY-MM-DD")->required();

  // Returns from main by itself for --help or a wrong command line, with the exit code of CLI11,
  // so nothing below runs then.
  CLI11_PARSE(app, argc, argv);
  try {
    // A subcommand converts to true when it was named on the command line.
    if (*build) return Build(jsonFile, folder, replace);
    if (*dump) return Dump(folder, output);
    if (*gen) return Generate(generate, folder, replace);
    if (*files) return ListDayFiles(folder, day);
  } catch (const std::exception& error) {
    // The one place where exceptions from files, dates or options end up; they become a message
    // and a plain exit status.
    std::fprintf(stderr, "veldra-books: %s\n", error.what());
    return kRefused;
  }
  return 0;
}
