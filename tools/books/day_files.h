// The files that one day's export reads from a books folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace veldra::bookstool {

// The header and switch files, the position files of the documents dated on
// `isoDay`, every product-card file, and the stock cards of the products in
// those documents; only files that exist, each once.
std::vector<std::filesystem::path> FilesOfDay(const std::filesystem::path& folder, const std::string& isoDay);

}  // namespace veldra::bookstool
