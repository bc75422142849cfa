// elf_symbols.cpp - walks the section headers to .dynsym and its string table.

#include "tests/support/elf_symbols.h"

#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace oru_test {

std::vector<std::string> DefinedDynamicSymbols(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  // A file that cannot be opened gives no bytes and so fails the size check below.
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> names;
  Elf64_Ehdr header;
  if (bytes.size() < sizeof(header)) {
    ADD_FAILURE() << path << " is too short for an ELF header";
    return names;
  }
  std::memcpy(&header, bytes.data(), sizeof(header));
  // section() steps by sizeof(Elf64_Shdr) and checks no bounds itself, so the entry size and the
  // end of the section table are checked before its first call.
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_shentsize != sizeof(Elf64_Shdr) ||
      header.e_shoff + uint64_t{header.e_shnum} * sizeof(Elf64_Shdr) > bytes.size()) {
    ADD_FAILURE() << path << " is not a 64-bit ELF object";
    return names;
  }
  auto section = [&](size_t index) {
    Elf64_Shdr s;
    // Copied out rather than cast, since the offset in the string need not be aligned for the
    // struct.
    std::memcpy(&s, bytes.data() + header.e_shoff + index * sizeof(Elf64_Shdr), sizeof(s));
    return s;
  };
  for (size_t i = 0; i < header.e_shnum; ++i) {
    const Elf64_Shdr symbols = section(i);
    if (symbols.sh_type != SHT_DYNSYM) continue;
    // For a dynamic symbol table, sh_link is the index of the section that holds its names.
    const Elf64_Shdr strings = section(symbols.sh_link);
    if (symbols.sh_offset + symbols.sh_size > bytes.size() ||
        strings.sh_offset + strings.sh_size > bytes.size()) {
      ADD_FAILURE() << path << ": .dynsym or its strings lie outside the file";
      return names;
    }
    // Entry 0 is the reserved empty symbol. With entries of 24 bytes, an sh_size of 72 gives 3
    // entries, of which 1 and 2 are read.
    for (size_t k = 1; k < symbols.sh_size / sizeof(Elf64_Sym); ++k) {
      Elf64_Sym sym;
      std::memcpy(&sym, bytes.data() + symbols.sh_offset + k * sizeof(Elf64_Sym), sizeof(sym));
      const unsigned binding = ELF64_ST_BIND(sym.st_info);
      // Undefined entries are what the module imports, not what it exports.
      if (sym.st_shndx == SHN_UNDEF || binding == STB_LOCAL) continue;
      if (sym.st_name >= strings.sh_size) continue;
      names.emplace_back(bytes.c_str() + strings.sh_offset + sym.st_name);
    }
  }
  // Table order is up to the linker; sorting lets a caller compare the result with a fixed sorted
  // list.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace oru_test
