/*
 * Reads an ELF file's dynamic dependencies and symbol versions through bounds-checked byte reads.
 * readElfDeps checks the identification bytes and picks the 32- or 64-bit Parser from the class
 * byte. The parser reads the section header table in one block. It then walks the sections and
 * fills one ElfDeps from the dynamic, version-needed and version-defined sections. Every offset
 * found in the file goes through Reader::bytes, at or stringAt, and each of them throws ElfError
 * naming the file when a range leaves its bounds.
 */
#include "ElfDeps.h"

#include <elf.h>

#include <cstring>
#include <fstream>

namespace fs = std::filesystem;

namespace publish {

namespace {

// Reads byte ranges of one file; every range is checked against the file's size.
class Reader
{
public:
    explicit Reader(const fs::path& file) : file_(file), in_(file, std::ios::binary)
    {
        if (!in_)
            throw ElfError("cannot read " + file.string());
        in_.seekg(0, std::ios::end);
        size_ = static_cast<uint64_t>(in_.tellg());
    }

    std::string bytes(uint64_t offset, uint64_t count)
    {
        // The test never adds offset and count, so huge values cannot wrap. For a 100-byte file,
        // offset 90 with count 20 fails because 20 > 100 - 90. Requests above 1 GiB are refused
        // before anything is allocated.
        if (offset > size_ || count > size_ - offset || count > (uint64_t{1} << 30))
            fail("points outside the file");
        std::string data(count, '\0');
        in_.seekg(static_cast<std::streamoff>(offset));
        if (!in_.read(data.data(), static_cast<std::streamsize>(count)))
            throw ElfError("cannot read " + file_.string());
        return data;
    }

    template<typename T>
    T value(uint64_t offset)
    {
        const std::string data = bytes(offset, sizeof(T));
        T v;
        std::memcpy(&v, data.data(), sizeof v);
        return v;
    }

    [[noreturn]] void fail(const std::string& why) const
    {
        throw ElfError(file_.string() + " is not a valid ELF file: " + why);
    }

private:
    fs::path file_;
    std::ifstream in_;
    uint64_t size_ = 0;
};

template<typename T>
T at(const std::string& data, uint64_t offset, Reader& reader)
{
    // Applies the same non-wrapping bounds test as Reader::bytes to section data already in
    // memory; errors go through the reader so they name the file.
    if (offset > data.size() || sizeof(T) > data.size() - offset)
        reader.fail("a record runs past its section");
    T v;
    std::memcpy(&v, data.data() + offset, sizeof v);
    return v;
}

std::string stringAt(const std::string& table, uint64_t offset, Reader& reader)
{
    // A name must start inside the table and end at a NUL within it.
    if (offset >= table.size())
        reader.fail("a name lies outside its string table");
    const size_t end = table.find('\0', offset);
    if (end == std::string::npos)
        reader.fail("a name is not terminated");
    return table.substr(offset, end - offset);
}

struct Elf32Types
{
    using Ehdr = Elf32_Ehdr;
    using Shdr = Elf32_Shdr;
    using Dyn = Elf32_Dyn;
};
struct Elf64Types
{
    using Ehdr = Elf64_Ehdr;
    using Shdr = Elf64_Shdr;
    using Dyn = Elf64_Dyn;
};

template<typename E>
class Parser
{
public:
    explicit Parser(Reader& reader) : r_(reader) { }

    ElfDeps parse()
    {
        const auto header = r_.value<typename E::Ehdr>(0);
        deps_.machine = header.e_machine;
        // The entry size must match the structure copied below, and a file without section headers
        // is refused because every result comes from them.
        if (header.e_shentsize != sizeof(typename E::Shdr) || header.e_shnum == 0)
            r_.fail("no section headers");
        // The count is widened to 64 bits before multiplying, and the whole table comes in one
        // checked read.
        const std::string table = r_.bytes(header.e_shoff, uint64_t{header.e_shnum} * sizeof(typename E::Shdr));
        for (uint16_t i = 0; i < header.e_shnum; ++i)
            sections_.push_back(at<typename E::Shdr>(table, uint64_t{i} * sizeof(typename E::Shdr), r_));
        // Sections are handled in header order, and each adds to deps_, so a later DT_SONAME
        // overwrites an earlier one.
        for (const auto& s : sections_) {
            if (s.sh_type == SHT_DYNAMIC)
                readDynamic(s);
            else if (s.sh_type == SHT_GNU_verneed)
                readVersionsNeeded(s);
            else if (s.sh_type == SHT_GNU_verdef)
                readVersionsDefined(s);
        }
        return deps_;
    }

private:
    std::string contents(const typename E::Shdr& s)
    {
        // NOBITS sections occupy no bytes in the file, so their offset and size are not read.
        if (s.sh_type == SHT_NOBITS)
            return {};
        return r_.bytes(s.sh_offset, s.sh_size);
    }

    std::string linkedStrings(const typename E::Shdr& s)
    {
        if (s.sh_link >= sections_.size())
            r_.fail("a section links to no string table");
        return contents(sections_[s.sh_link]);
    }

    void readDynamic(const typename E::Shdr& s)
    {
        const std::string data = contents(s);
        const std::string strings = linkedStrings(s);
        // A trailing partial record is ignored, and the first DT_NULL ends the array early.
        for (uint64_t off = 0; off + sizeof(typename E::Dyn) <= data.size(); off += sizeof(typename E::Dyn)) {
            const auto d = at<typename E::Dyn>(data, off, r_);
            if (d.d_tag == DT_NULL)
                break;
            const uint64_t value = d.d_un.d_val;
            switch (d.d_tag) {
            case DT_NEEDED: deps_.needed.push_back(stringAt(strings, value, r_)); break;
            case DT_SONAME: deps_.soname = stringAt(strings, value, r_); break;
            case DT_RPATH: deps_.rpath = stringAt(strings, value, r_); break;
            case DT_RUNPATH: deps_.runpath = stringAt(strings, value, r_); break;
            default: break;
            }
        }
    }

    // The version records have the same layout in both classes; sh_info counts them.
    void readVersionsNeeded(const typename E::Shdr& s)
    {
        const std::string data = contents(s);
        const std::string strings = linkedStrings(s);
        uint64_t off = 0;
        // vn_next and vn_aux are offsets from the current Verneed record, and vna_next is an
        // offset from the current Vernaux. A zero ends a chain before the count runs out.
        for (uint32_t i = 0; i < s.sh_info; ++i) {
            const auto need = at<Elf64_Verneed>(data, off, r_);
            // operator[] creates the library's entry even when it lists no versions.
            auto& versions = deps_.versionsNeeded[stringAt(strings, need.vn_file, r_)];
            uint64_t aux = off + need.vn_aux;
            for (uint16_t k = 0; k < need.vn_cnt; ++k) {
                const auto a = at<Elf64_Vernaux>(data, aux, r_);
                versions.insert(stringAt(strings, a.vna_name, r_));
                if (a.vna_next == 0)
                    break;
                aux += a.vna_next;
            }
            if (need.vn_next == 0)
                break;
            off += need.vn_next;
        }
    }

    void readVersionsDefined(const typename E::Shdr& s)
    {
        const std::string data = contents(s);
        const std::string strings = linkedStrings(s);
        uint64_t off = 0;
        for (uint32_t i = 0; i < s.sh_info; ++i) {
            const auto def = at<Elf64_Verdef>(data, off, r_);
            // Only the first Verdaux is taken: it names the definition itself, while later ones
            // name the versions it follows.
            if (def.vd_cnt > 0)
                deps_.versionsDefined.insert(
                    stringAt(strings, at<Elf64_Verdaux>(data, off + def.vd_aux, r_).vda_name, r_));
            if (def.vd_next == 0)
                break;
            off += def.vd_next;
        }
    }

    Reader& r_;
    std::vector<typename E::Shdr> sections_;
    ElfDeps deps_;
};

// Backs the use of the Elf64 version records for 32-bit files.
static_assert(sizeof(Elf32_Verneed) == sizeof(Elf64_Verneed) && sizeof(Elf32_Vernaux) == sizeof(Elf64_Vernaux)
    && sizeof(Elf32_Verdef) == sizeof(Elf64_Verdef) && sizeof(Elf32_Verdaux) == sizeof(Elf64_Verdaux));

} // namespace

bool isElf(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    char magic[SELFMAG] = {};
    // A missing file, or one shorter than the magic, fails the read and gives false.
    return in.read(magic, SELFMAG) && std::memcmp(magic, ELFMAG, SELFMAG) == 0;
}

ElfDeps readElfDeps(const fs::path& file)
{
    Reader reader(file);
    const std::string ident = reader.bytes(0, EI_NIDENT);
    if (std::memcmp(ident.data(), ELFMAG, SELFMAG) != 0)
        reader.fail("no ELF magic");
    // Values are copied from the file as raw bytes, so only little-endian files are accepted.
    if (ident[EI_DATA] != ELFDATA2LSB)
        reader.fail("not little-endian");
    if (ident[EI_CLASS] == ELFCLASS64)
        return Parser<Elf64Types>(reader).parse();
    if (ident[EI_CLASS] == ELFCLASS32)
        return Parser<Elf32Types>(reader).parse();
    reader.fail("unknown class");
}

} // namespace publish
