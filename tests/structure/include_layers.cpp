// include_layers.cpp - the scan of the tree and the rules of the layer table.

#include "tests/structure/include_layers.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <regex>

namespace oru_test {

namespace fs = std::filesystem;

namespace {

// The comparison is case-sensitive, and files with other extensions are not scanned.
bool IsSource(const fs::path& file) {
  const std::string extension = file.extension().string();
  return extension == ".h" || extension == ".hpp" || extension == ".cpp" || extension == ".cc" ||
         extension == ".c";
}

// A build tree is recognised by its CMakeCache.txt, whatever the folder is called.
bool IsSkipped(const fs::path& folder) {
  return folder.filename().string().starts_with(".") || fs::exists(folder / "CMakeCache.txt");
}

// The slash check keeps sibling names apart: "src/ab/x.h" is not below "src/a". A path equal to
// the folder is not below it either.
bool IsBelow(std::string_view path, std::string_view folder) {
  return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

// What the table knows of a folder: its rank in the library, or its outside row.
struct Row {
  std::string_view folder;
  // Set for library folders only. A row without a rank has a non-null outside pointer, and Refusal
  // relies on that when it dereferences it.
  std::optional<size_t> rank;
  const OutsideFolder* outside = nullptr;
};

class Table {
 public:
  explicit Table(const Layers& layers) : layers_(layers) {
    // The rank is the index in layers.library, so 0 is the lowest layer and folders listed
    // together share a rank.
    for (size_t rank = 0; rank < layers.library.size(); ++rank) {
      for (std::string_view folder : layers.library[rank]) rows_.push_back({folder, rank});
    }
    for (const OutsideFolder& outside : layers.outside) {
      rows_.push_back({outside.folder, std::nullopt, &outside});
    }
  }

  // The row of the deepest folder that holds the file.
  const Row* Find(std::string_view file) const {
    const Row* found = nullptr;
    for (const Row& row : rows_) {
      // The longest match wins: with rows "a" and "a/b", the file "a/b/x.h" belongs to "a/b".
      if (IsBelow(file, row.folder) && (!found || row.folder.size() > found->folder.size())) {
        found = &row;
      }
    }
    return found;
  }

  // Matches the exact folder name. An unknown folder and an outside folder both give nullopt,
  // which Refusal treats as no access to the library.
  std::optional<size_t> RankOf(std::string_view folder) const {
    for (const Row& row : rows_) {
      if (row.folder == folder) return row.rank;
    }
    return std::nullopt;
  }

  // Why `from` may not include `to`; empty when it may.
  std::string Refusal(const Row& from, const Row& to) const {
    if (from.folder == to.folder) return {};
    if (from.rank) {
      if (!to.rank) return "the library includes nothing outside it";
      // Equal ranks pass, so folders of one layer may include each other: rank 2 may reach ranks 0
      // to 2, but not 3.
      if (*to.rank > *from.rank) return "a folder includes nothing above it";
      return {};
    }
    if (to.rank) {
      const std::optional<size_t> limit = RankOf(from.outside->library_up_to);
      if (!limit || *to.rank > *limit) {
        return "it reaches the library only up to " + std::string(from.outside->library_up_to);
      }
      return {};
    }
    // Permission is not inherited: the target's own folder must be named in this row, even if an
    // allowed folder may include it.
    const auto& allowed = from.outside->outside;
    if (std::find(allowed.begin(), allowed.end(), to.folder) == allowed.end()) {
      return "its row does not name " + std::string(to.folder);
    }
    return {};
  }

  // The folder that the header may also reach, or empty when it has no exception.
  std::string_view ExceptionOf(std::string_view header) const {
    for (const auto& [where, reach] : layers_.include_exceptions) {
      // An entry may name a single header or a whole folder. The first match decides, so order
      // matters when entries overlap.
      if (header == where || IsBelow(header, where)) return reach;
    }
    return {};
  }

  // Why a header under include/ may not include `target`; empty when it may.
  std::string HeaderRefusal(std::string_view header, std::string_view target) const {
    const std::string_view reach = ExceptionOf(header);
    if (IsBelow(target, "include")) {
      // Without this check an ordinary header could gain the exceptional reach indirectly, through
      // the header it includes. A header that has an exception itself may include both kinds.
      if (reach.empty() && !ExceptionOf(target).empty()) {
        return "a header under include/ that stands apart includes none that reaches " +
               std::string(ExceptionOf(target));
      }
      return {};
    }
    if (!reach.empty() && IsBelow(target, reach)) return {};
    return "a header under include/ includes only include/";
  }

 private:
  // Held by reference, and the rows hold views and pointers into the same data, so the Layers
  // object must outlive the table.
  const Layers& layers_;
  std::vector<Row> rows_;
};

std::optional<fs::path> Resolve(const fs::path& root, const fs::path& file,
                                const std::string& include) {
  // The first existing file wins, starting with the including file's own folder. Normalising
  // removes inner ".." steps; otherwise "a/../b/x.h" would be taken as lying below "a".
  for (const fs::path& base : {file.parent_path(), root / "include", root}) {
    const fs::path candidate = (base / include).lexically_normal();
    if (fs::is_regular_file(candidate)) return candidate;
  }
  return std::nullopt;
}

std::vector<std::string> Includes(const fs::path& file) {
  // Only quoted includes are matched; those in angle brackets are ignored. Lines are read without
  // preprocessing, so an include in an inactive #if branch counts too.
  static const std::regex kInclude(R"re(^\s*#\s*include\s*"([^"]+)")re");
  std::vector<std::string> includes;
  std::ifstream in(file);
  std::smatch match;
  for (std::string line; std::getline(in, line);) {
    if (std::regex_search(line, match, kInclude)) includes.push_back(match[1]);
  }
  return includes;
}

}  // namespace

// Returns one message per finding, or an empty list when the tree obeys the table.
std::vector<std::string> FindLayerViolations(const fs::path& root, const Layers& layers) {
  const Table table(layers);
  std::vector<std::string> findings;
  const fs::path base = root.lexically_normal();
  for (auto it = fs::recursive_directory_iterator(base); it != fs::recursive_directory_iterator();
       ++it) {
    if (it->is_directory()) {
      // This has to be called before the iterator advances, which is why the loop handles the
      // iterator itself.
      if (IsSkipped(it->path())) it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file() || !IsSource(it->path())) continue;
    // The generic form uses forward slashes on every platform, as IsBelow and the table's folder
    // names require.
    const std::string file = it->path().lexically_relative(base).generic_string();
    const Row* from = table.Find(file);
    if (!from) {
      findings.push_back(file + ": its folder has no row in the layer table");
      continue;
    }
    for (const std::string& include : Includes(it->path())) {
      const std::string where = file + ": #include \"" + include + "\": ";
      const std::optional<fs::path> resolved = Resolve(base, it->path(), include);
      if (!resolved) {
        findings.push_back(where + "not found in the tree");
        continue;
      }
      const std::string target = resolved->lexically_relative(base).generic_string();
      const Row* to = table.Find(target);
      if (target.starts_with("..") || !to) {
        findings.push_back(where + "reaches " + target + ", which has no row in the layer table");
        continue;
      }
      // The rule for headers is tried only when the folder rule passes, so one include yields at
      // most one finding.
      if (const std::string refusal = table.Refusal(*from, *to); !refusal.empty()) {
        findings.push_back(where + std::string(from->folder) + " may not include " +
                           std::string(to->folder) + ": " + refusal);
      } else if (IsBelow(file, "include")) {
        if (const std::string refusal = table.HeaderRefusal(file, target); !refusal.empty()) {
          findings.push_back(where + refusal);
        }
      }
    }
  }
  // Directory iteration has no specified order; sorting makes the result repeatable.
  std::sort(findings.begin(), findings.end());
  return findings;
}

}  // namespace oru_test
