// elf_symbols.h - reads the names that an ELF shared object defines in its dynamic symbol table.

#pragma once

#include <string>
#include <vector>

namespace oru_test {

// The defined (not undefined) global, weak and unique symbols of the file's .dynsym, sorted.
// Fails the calling test and returns nothing when the file is not a 64-bit ELF object.
std::vector<std::string> DefinedDynamicSymbols(const std::string& path);

}  // namespace oru_test
