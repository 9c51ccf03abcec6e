// The page, its styles and its script, built into the program from web/assets/ (CMake writes
// web_assets_data.cpp from the files): nothing is fetched when the page runs.
#pragma once

#include <string_view>

namespace radioprog {

struct WebAsset {
  std::string_view path;          // "/", "/app.js" (and its modules), "/style.css"
  std::string_view content_type;  // "text/html; charset=utf-8", ...
  std::string_view body;
};

// The asset served at `path`, or null.
const WebAsset* find_web_asset(std::string_view path);

}  // namespace radioprog
