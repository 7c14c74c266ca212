// The page's own files (inbox/web/) and the chart library, built into the
// program: the page needs nothing from outside the machine.
#pragma once

#include <cstddef>
#include <string_view>

namespace kdw::inbox {

struct WebAsset {
  std::string_view path;  // as requested: "/index.html", "/uplot/uPlot.iife.min.js"
  std::string_view bytes;
};

extern const WebAsset kWebAssets[];
extern const std::size_t kWebAssetCount;

}  // namespace kdw::inbox
