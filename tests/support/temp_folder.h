// temp_folder.h - a fresh folder under the system's temporary folder (or a given one), removed
// with its contents when the fixture goes. Paths are handed out in the system's wide form ("\"
// separators).

#pragma once

#include <string>

namespace oru_test {

class TempFolder {
 public:
  TempFolder();
  explicit TempFolder(const std::string& parent);
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& native() const { return native_; }
  // The folder, or a name inside it, as a wide Windows-style path.
  std::u16string Wide(const std::string& name = "") const;
  // Writes a file below the folder (native path) with the given bytes.
  void WriteFile(const std::string& name, const std::string& bytes) const;
  std::string ReadFile(const std::string& name) const;

 private:
  std::string native_;
};

}  // namespace oru_test
