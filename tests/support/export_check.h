// Every test that produces export files checks them with the export file
// checker (tools/check), which knows the file format but none of the
// module's code:
//
//   testing::ExpectWholeExports(folder);          // each ".DAT" in folder
//   testing::ExpectWholeExports(folder, 3);       // ... and there are 3 of them
//
// Each finding fails the calling test with "FILE:LINE: what is wrong". The
// answer is the number of files checked. The test's target links
// veldra_check (target_link_libraries(... veldra_check)). A test that only
// has a folder on another machine's side, or a shell script, runs the
// program instead: `veldra-check FOLDER/*.DAT` exits 0 when every file is
// whole.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/check/check.h"

namespace veldra::testing {

// The export files of a folder: every regular file whose name ends in
// ".DAT" (an unfinished "<name>.DAT.part" is none), sorted.
inline std::vector<std::filesystem::path> DatFilesIn(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && name.size() > 4 && name.compare(name.size() - 4, 4, ".DAT") == 0)
      files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Checks one export file; a finding fails the test.
inline void ExpectWholeExport(const std::filesystem::path& file) {
  const check::Report report = check::CheckExportFile(file);
  std::string findings;
  for (const std::string& line : check::FormatFindings(report)) findings += line + "\n";
  EXPECT_TRUE(report.whole()) << "the export file is not whole:\n" << findings;
}

// Checks every ".DAT" file of the folder; a finding fails the test. With
// `expected` not negative, the folder must hold that many files.
inline int ExpectWholeExports(const std::filesystem::path& folder, int expected = -1) {
  const std::vector<std::filesystem::path> files = DatFilesIn(folder);
  if (expected >= 0) {
    EXPECT_EQ(files.size(), static_cast<std::size_t>(expected)) << "export files in " << folder;
  }
  for (const std::filesystem::path& file : files) ExpectWholeExport(file);
  return static_cast<int>(files.size());
}

}  // namespace veldra::testing
