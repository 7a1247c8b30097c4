// Files carried inside the executable: the HTML templates and the browser
// files served under /static/. Both lists are sorted by name.
//
//   for (const auto& f : embedded::staticFiles()) serve(f.name, f.data);
#pragma once

#include <span>
#include <string_view>

namespace brindlow::embedded {

struct File {
  std::string_view name;  // base name, e.g. "app.css" or "main.html"
  std::string_view data;  // the file's bytes, unchanged
};

std::span<const File> staticFiles();
std::span<const File> templateFiles();

}  // namespace brindlow::embedded
