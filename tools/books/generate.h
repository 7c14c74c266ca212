// Generated books of a busy shop: deterministic for a seed, written straight
// into the books' files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace veldra::bookstool {

struct GenerateOptions {
  int days = 365;
  int warehouses = 2;
  int products = 1000;        // per warehouse
  int documentsPerDay = 550;  // receipts a day
  int positions = 10;         // positions of a receipt, on average
  uint64_t seed = 1;
  std::string startDate = "2024-01-01";
};

struct GenerateSummary {
  long purchases = 0, invoices = 0, receipts = 0, corrections = 0, returns = 0;
  long positions = 0, stockEntries = 0;
  std::string lastDay;  // YYYY-MM-DD
};

// Writes the books into `folder` (prepared by PrepareBooksFolder).
GenerateSummary GenerateBooks(const GenerateOptions& options, const std::filesystem::path& folder);

}  // namespace veldra::bookstool
