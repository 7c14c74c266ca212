// A full disk under the Windows build: veldra-host.exe and the DLL under
// Wine, its work folder a small file system of its own filled up but for a
// few pages, and thirty days to catch up. No truncated file gets an export
// name, the message names the file the disk ran full at, the run says it is
// incomplete, and once there is room again the next run completes the
// catch-up.
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/faults/shop_runs.h"
#include "tests/support/mounts.h"

namespace veldra::testing {
namespace {

constexpr char kIncomplete[] =
    "Eksport niekompletny! Dni, ktorych nie udalo sie wyeksportowac, zostana wyeksportowane przy nastepnym eksporcie.";
constexpr char kDone[] = "Eksport zakonczono.";
constexpr char kNotWritten[] = "Nie udalo sie zapisac zbioru do eksportu danych QTRW_305120_TW0001_";

class FullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    books_ = folder_.path() / "books";
    const CommandRun built =
        RunCommand(Quoted(fs::path(VELDRA_BIN_DIR) / "veldra-books") + " build " +
                   Quoted(fs::path(VELDRA_SOURCE_DIR) / "examples" / "sample-shop.json") + " " + Quoted(books_));
    ASSERT_EQ(built.status, 0) << built.output;
    disk_ = folder_.path() / "disk";
    fs::create_directory(disk_);
    if (::mount("tmpfs", disk_.c_str(), "tmpfs", 0, "size=2m") != 0)
      GTEST_SKIP() << "no small file system can be mounted here (needs the right to mount): full disk not tried";
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) Unmount(disk_);
  }

  // Empties the disk and leaves the settings of a shop whose last report is
  // thirty days before yesterday; no server is set, so the files stay.
  void Prepare() {
    for (const auto& entry : fs::directory_iterator(disk_)) fs::remove_all(entry.path());
    WriteFile(disk_ / "KDW.ini", std::string("[NazwaPliku]\r\nkod_KDW_sklepu=") + kShopCode + "\r\nkodSklepu=" +
                                     kShopCode + "\r\n[OstatniRaport]\r\nDataRaportu=07.12.2023\r\n");
  }
  // Fills the disk but for `left` bytes.
  void Fill(uint64_t left) {
    struct statvfs info {};
    ASSERT_EQ(::statvfs(disk_.c_str(), &info), 0);
    const uint64_t free = static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
    ASSERT_GT(free, left);
    WriteFile(disk_ / "filler", std::string(free - left, 'x'));
  }
  CommandRun Run() const {
    return RunCommand("timeout -s KILL 60 " + ShopRuns::HostProgram() + " --books " + Quoted(books_) + " --work " +
                      Quoted(disk_) + " --now '" + kNow + "' -- -wh=exp_korvalen");
  }
  // The days of the export files on the disk, from their names.
  std::vector<std::string> ExportedDays() const {
    std::vector<std::string> days;
    for (const std::string& name : FilesStartingWith(disk_, "QTRW")) days.push_back(name.substr(19, 8));
    return days;
  }
  std::string StoredReportDay() const {
    for (const std::string& line : ReadLines(disk_ / "KDW.ini"))
      if (line.rfind("DataRaportu=", 0) == 0) return line.substr(12);
    return "";
  }

  TempFolder folder_{"veldra-full-disk"};
  fs::path books_;
  fs::path disk_;
  bool mounted_ = false;
};

// The room left decides which file meets the full disk (each day's file
// takes a page, and each recorded day rewrites the settings beside them):
// a spread of rooms from none to a few pages, one case each so that they
// run side by side.
class FullDiskRoom : public FullDisk, public ::testing::WithParamInterface<uint64_t> {};

TEST_P(FullDiskRoom, NoTruncatedFileGetsAnExportNameAndNoDayIsLost) {
  {
    const uint64_t pagesLeft = GetParam();
    Prepare();
    Fill(pagesLeft * 4096);
    const CommandRun full = Run();
    EXPECT_LT(ExportedDays().size(), 30u) << "the disk was meant to run full\n" << full.output;
    for (const std::string& name : FilesStartingWith(disk_, "QTRW")) {
      EXPECT_EQ(fs::path(name).extension(), ".DAT") << "no unfinished file is left";
      ExpectWholeExport(disk_ / name);
    }
    EXPECT_NE(full.output.find(kNotWritten), std::string::npos) << "the disk ran full at an export file\n"
                                                                << full.output;
    EXPECT_NE(full.output.find(kIncomplete), std::string::npos) << full.output;
    // When the disk ran full at a write of KDW.ini, the message says that
    // the disk is full, not that the file is read-only.
    const std::string settingsNotWritten = "Nie udalo sie zapisac ustawien w pliku KDW.ini (";
    if (const std::size_t at = full.output.find(settingsNotWritten); at != std::string::npos) {
      EXPECT_EQ(full.output.compare(at + settingsNotWritten.size(), 16, "dysk jest pelny)"), 0) << full.output;
    }
    EXPECT_EQ(full.output.find(kDone), std::string::npos) << full.output;

    fs::remove(disk_ / "filler");
    const CommandRun after = Run();
    EXPECT_EQ(after.status, 0) << after.output;
    const std::vector<std::string> all = ExportedDays();
    EXPECT_EQ(all.size(), 30u) << after.output;
    if (all.empty()) return;
    EXPECT_EQ(all.front(), "20231207");
    EXPECT_EQ(all.back(), "20240105");
    for (const std::string& name : FilesStartingWith(disk_, "QTRW")) ExpectWholeExport(disk_ / name);
    EXPECT_EQ(StoredReportDay(), "05.01.2024");
    EXPECT_NE(after.output.find(kDone), std::string::npos) << after.output;
    EXPECT_EQ(after.output.find(kIncomplete), std::string::npos) << after.output;
  }
}

INSTANTIATE_TEST_SUITE_P(PagesLeft, FullDiskRoom, ::testing::Values(0u, 1u, 2u, 3u, 6u),
                         [](const auto& info) { return std::to_string(info.param); });

}  // namespace
}  // namespace veldra::testing
