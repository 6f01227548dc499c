// SPDX-License-Identifier: MIT
// The library's exports as the dynamic loader sees them.
#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "PluginFixture.h"

using namespace testhost;

// The library's dynamic symbol table holds one defined symbol: main.
TEST(Library, ExportsOnlyMain) {
    // The whole file is read into memory and its ELF headers are parsed by hand rather than
    // loaded.
    std::ifstream file(pluginPath(), std::ios::binary);
    ASSERT_TRUE(file) << pluginPath();
    const std::vector<char> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_GE(image.size(), sizeof(Elf64_Ehdr));
    ASSERT_EQ(std::memcmp(image.data(), ELFMAG, SELFMAG), 0);
    std::vector<std::string> defined;
    // The tag arguments carry only their types, so one walk serves both the 32-bit and 64-bit
    // layouts.
    auto collect = [&](auto ehdrTag, auto shdrTag, auto symTag) {
        using Ehdr = decltype(ehdrTag);
        using Shdr = decltype(shdrTag);
        using Sym = decltype(symTag);
        Ehdr header;
        std::memcpy(&header, image.data(), sizeof header);
        for (int i = 0; i < header.e_shnum; ++i) {
            Shdr section;
            std::memcpy(&section, image.data() + header.e_shoff + static_cast<std::size_t>(i) * header.e_shentsize,
                        sizeof section);
            if (section.sh_type != SHT_DYNSYM) continue;
            // A dynamic symbol table's sh_link is the index of the section holding its names.
            Shdr strings;
            std::memcpy(&strings,
                        image.data() + header.e_shoff + static_cast<std::size_t>(section.sh_link) * header.e_shentsize,
                        sizeof strings);
            for (std::size_t at = 0; at + sizeof(Sym) <= section.sh_size; at += sizeof(Sym)) {
                Sym symbol;
                std::memcpy(&symbol, image.data() + section.sh_offset + at, sizeof symbol);
                // Undefined symbols are imports and st_name 0 marks the unnamed null entry, so
                // neither counts as an export.
                if (symbol.st_shndx == SHN_UNDEF || symbol.st_name == 0) continue;
                defined.emplace_back(image.data() + strings.sh_offset + symbol.st_name);
            }
        }
    };
    // The EI_CLASS byte of the identification picks which header and symbol layout to read.
    if (image[EI_CLASS] == ELFCLASS64)
        collect(Elf64_Ehdr{}, Elf64_Shdr{}, Elf64_Sym{});
    else
        collect(Elf32_Ehdr{}, Elf32_Shdr{}, Elf32_Sym{});
    EXPECT_EQ(defined, std::vector<std::string>{"main"});
}
