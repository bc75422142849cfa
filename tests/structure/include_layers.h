// include_layers.h - checks every #include "..." of a source tree against a table of layers.
//
// The library's folders form ranks from the bottom up: a file may include its own folder's files
// and those of its rank and of every rank below, never one above. Folders outside the library
// may include the library up to a given folder, and the outside folders they name; the library
// never includes them. Headers under include/ include only include/, except where an exception
// (a header, or a folder of headers) names the folder they may also reach; a header without an
// exception includes none that has one, so what it brings stands apart from the rest of the tree.
// An include is resolved as the compiler does: beside the file, then below include/, then below
// the root. Every finding names the file and the include.

#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace oru_test {

struct OutsideFolder {
  std::string_view folder;
  std::string_view library_up_to;         // the highest library folder it may include
  std::vector<std::string_view> outside;  // other outside folders it may include
};

struct Layers {
  std::vector<std::vector<std::string_view>> library;  // ranks, from the bottom up
  std::vector<OutsideFolder> outside;
  // {header or folder under include/, the folder it may also reach}
  std::vector<std::pair<std::string_view, std::string_view>> include_exceptions;
};

// One line per include that the table refuses, cannot be resolved, or comes from a file whose
// folder has no row. Folders whose names begin with "." and build folders (those that hold a
// CMakeCache.txt) are skipped.
std::vector<std::string> FindLayerViolations(const std::filesystem::path& root,
                                             const Layers& layers);

}  // namespace oru_test
