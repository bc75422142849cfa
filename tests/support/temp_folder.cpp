/*
 * Makes a uniquely named folder for a test and removes it with all its contents in the destructor.
 * Files are named relative to that folder, and Wide gives the same paths with backslashes in
 * UTF-16 form.
 */
#include "tests/support/temp_folder.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace oru_test {

TempFolder::TempFolder() : TempFolder(std::filesystem::temp_directory_path().string()) {}

TempFolder::TempFolder(const std::string& parent) {
  std::string pattern = (std::filesystem::path(parent) / "oru-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern holds the real name afterwards.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed in " + parent);
  native_ = pattern;
}

TempFolder::~TempFolder() {
  // Passing an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(native_, ignored);
}

std::u16string TempFolder::Wide(const std::string& name) const {
  // An empty name means the folder itself, without a trailing separator; "a/b" in /tmp/x becomes
  // \tmp\x\a\b.
  std::string path = name.empty() ? native_ : native_ + "/" + name;
  std::u16string wide;
  for (char c : path) wide.push_back(c == '/' ? u'\\' : static_cast<char16_t>(c));
  return wide;
}

void TempFolder::WriteFile(const std::string& name, const std::string& bytes) const {
  // Replaces an existing file; folders within name must already exist, as the stream creates none.
  std::ofstream out(native_ + "/" + name, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string TempFolder::ReadFile(const std::string& name) const {
  // A missing file reads as an empty string, just like an empty one.
  std::ifstream in(native_ + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace oru_test
