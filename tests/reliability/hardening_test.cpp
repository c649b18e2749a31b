// The built executables carry the hardening that cmake/Hardening.cmake asks for: the linker or
// a toolchain default can silently drop a flag, so the binaries themselves are examined.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// The output of a command, and whether it exited 0.
struct CommandOutput {
    std::string text;
    bool succeeded = false;
};

// Owns one popen stream and closes it exactly once, either in ReadAll, which needs the exit
// status, or in the destructor if ReadAll never ran. Copying is deleted because two owners would
// both pclose the same stream.
class Pipe {
public:
    explicit Pipe(const std::string& command) : pipe_(popen(command.c_str(), "r")) {}
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    ~Pipe() {
        if (pipe_) pclose(pipe_);
    }
    CommandOutput ReadAll() {
        CommandOutput output;
        // A failed popen leaves the pointer null, and a second ReadAll finds it null too; both
        // return empty text with succeeded still false.
        if (!pipe_) return output;
        std::array<char, 4096> buffer{};
        std::size_t got = 0;
        while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe_)) > 0)
            output.text.append(buffer.data(), got);
        // The pointer is nulled before pclose runs, so the destructor cannot close the stream
        // again. pclose gives a wait status, which is 0 only when the command exited normally with
        // 0.
        output.succeeded = pclose(std::exchange(pipe_, nullptr)) == 0;
        return output;
    }

private:
    FILE* pipe_;
};

CommandOutput Readelf(const std::string& options, const std::string& file) {
    // --wide keeps each entry on one line, which the line-by-line parsing below depends on.
    // Folding stderr into the output puts readelf's own error text into the failure message of
    // SetUpTestSuite.
    return Pipe("readelf --wide " + options + " '" + file + "' 2>&1").ReadAll();
}

std::vector<std::string> LinesContaining(const std::string& text, const std::string& what) {
    std::vector<std::string> found;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.find(what) != std::string::npos) found.push_back(line);
    return found;
}

std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

// Compares whole words, so looking for "NOW" does not match "BIND_NOW" as a substring search
// would.
bool HasWord(const std::string& line, const std::string& word) {
    const auto words = Words(line);
    return std::find(words.begin(), words.end(), word) != words.end();
}

// The names of the symbols in `readelf -s` or `--dyn-syms` output, without their version: the
// undefined ones, or the ones it defines.
enum class Symbols { Undefined, Defined };
std::vector<std::string> SymbolNames(const std::string& symbolTables, Symbols which) {
    // "  12: 0000000000000000     0 FUNC    GLOBAL DEFAULT  UND __stack_chk_fail@GLIBC_2.4 (3)"
    // "  96: 0000000000079708     0 NOTYPE  GLOBAL DEFAULT   26 _edata"
    constexpr std::size_t SectionColumn = 6;
    std::vector<std::string> names;
    std::istringstream lines(symbolTables);
    for (std::string line; std::getline(lines, line);) {
        const auto words = Words(line);
        const bool entry = words.size() > SectionColumn + 1 && words[0].ends_with(':') &&
                           std::isdigit(static_cast<unsigned char>(words[0][0]));
        if (!entry) continue; // a table's title or its columns' names
        const bool undefined = words[SectionColumn] == "UND";
        if (undefined == (which == Symbols::Undefined))
            names.push_back(words[SectionColumn + 1].substr(0, words[SectionColumn + 1].find('@')));
    }
    return names;
}

class ProgramHardening : public testing::Test {
protected:
    static void SetUpTestSuite() {
        for (auto [options, output] :
             {std::pair{"-h", &header}, std::pair{"-l", &segments}, std::pair{"-d", &dynamic},
              std::pair{"-s", &symbols}, std::pair{"--dyn-syms", &dynamicSymbols}}) {
            CommandOutput result = Readelf(options, NUBERAPONUKA_PROGRAM);
            ASSERT_TRUE(result.succeeded) << "readelf " << options << " failed:\n" << result.text;
            *output = result.text;
        }
    }
    static inline std::string header, segments, dynamic, symbols, dynamicSymbols;
};

TEST_F(ProgramHardening, IsPositionIndependent) {
    const auto type = LinesContaining(header, "Type:");
    ASSERT_EQ(type.size(), 1u) << header;
    EXPECT_NE(type[0].find("DYN"), std::string::npos) << type[0];
    // A shared object is DYN too; an executable has an interpreter.
    EXPECT_FALSE(LinesContaining(segments, "INTERP").empty()) << segments;
}

TEST_F(ProgramHardening, HasFullRelro) {
    EXPECT_FALSE(LinesContaining(segments, "GNU_RELRO").empty()) << segments;
    bool bindNow = false;
    // The closing parenthesis keeps this from matching FLAGS_1 lines. Immediate binding can be
    // recorded in either entry and under a different word in each, so one hit in either loop is
    // enough.
    for (const auto& line : LinesContaining(dynamic, "(FLAGS)"))
        bindNow = bindNow || HasWord(line, "BIND_NOW");
    for (const auto& line : LinesContaining(dynamic, "(FLAGS_1)"))
        bindNow = bindNow || HasWord(line, "NOW");
    EXPECT_TRUE(bindNow) << "no BIND_NOW: the GOT stays writable after start-up\n" << dynamic;
}

TEST_F(ProgramHardening, StackIsNotExecutable) {
    const auto stack = LinesContaining(segments, "GNU_STACK");
    ASSERT_EQ(stack.size(), 1u) << "no GNU_STACK header: the loader would make the stack "
                                   "executable\n"
                                << segments;
    // "GNU_STACK 0x000000 0x0... 0x0... 0x000000 0x000000 RW  0x10": flags, then alignment.
    const auto words = Words(stack[0]);
    // Guards the subtraction below, which would wrap around for a line of fewer than two words.
    ASSERT_GE(words.size(), 2u) << stack[0];
    // Counting from the end makes the columns before the flags irrelevant. An executable stack
    // would show "RWE" here and fail the exact comparison.
    EXPECT_EQ(words[words.size() - 2], "RW") << stack[0];
}

TEST_F(ProgramHardening, CallsTheStackProtector) {
    const auto undefined = SymbolNames(symbols, Symbols::Undefined);
    EXPECT_NE(std::find(undefined.begin(), undefined.end(), "__stack_chk_fail"), undefined.end())
        << "__stack_chk_fail is not referenced: no function got a canary";
}

TEST_F(ProgramHardening, CallsFortifiedLibcFunctions) {
    if (!NUBERAPONUKA_FORTIFIED)
        GTEST_SKIP() << "this build does not fortify (unoptimised, or sanitized)";
    auto isFortified = [](const std::string& name) {
        return name.starts_with("__") && name.ends_with("_chk") && name != "__stack_chk_fail";
    };
    const auto undefined = SymbolNames(symbols, Symbols::Undefined);
    EXPECT_TRUE(std::any_of(undefined.begin(), undefined.end(), isFortified))
        << "no __*_chk function is referenced: _FORTIFY_SOURCE had no effect";
}

// The libraries the program loads itself are called through forwarders of its own with the
// libraries' names (XOpenDisplay, xcb_flush, XRRGetOutputInfo, wl_display_connect, ...). Exported,
// a forwarder would take the place of the library's own function for every call the library makes
// to it, through the program's table of pointers, which is empty until the library is loaded. The
// program exports no C name at all: only C++ ones that libstdc++ shares, and the linker's marks.
TEST_F(ProgramHardening, ExportsNoFunctionOfTheLibrariesItLoadsItself) {
    // A sanitized build also exports what its sanitizers' runtimes share with the program.
    auto sanitizers = [](const std::string& name) {
        return name.starts_with("__asan_") || name.starts_with("__ubsan_") ||
               name.starts_with("__lsan_") || name.starts_with("__sanitizer_");
    };
    std::vector<std::string> exported;
    for (const std::string& name : SymbolNames(dynamicSymbols, Symbols::Defined))
        if (!name.starts_with("_Z") && name != "_edata" && name != "_end" &&
            name != "__bss_start" && name != "_IO_stdin_used" && !sanitizers(name))
            exported.push_back(name);
    EXPECT_EQ(exported, std::vector<std::string>{}) << dynamicSymbols;
}

// DllCharacteristics of a PE image, read from its optional header.
std::optional<std::uint16_t> DllCharacteristics(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // A file that cannot be opened yields an empty vector, which the size check below turns into
    // nullopt. Unsigned bytes keep values from 0x80 up from being sign-extended when u16 combines
    // them.
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
    // Reads little-endian without a bounds check, so callers must check the size first: bytes 40
    // 01 give 0x40 | 0x01 << 8 = 0x0140.
    auto u16 = [&](std::size_t at) { return std::uint16_t(bytes[at] | bytes[at + 1] << 8); };
    auto u32 = [&](std::size_t at) {
        return std::uint32_t(u16(at) | std::uint32_t(u16(at + 2)) << 16);
    };
    // 0x40 bytes is the length of the DOS header, so the four-byte read at 0x3C below stays in
    // range.
    if (bytes.size() < 0x40 || bytes[0] != 'M' || bytes[1] != 'Z') return std::nullopt;
    const std::size_t pe = u32(0x3C);
    constexpr std::size_t CoffHeaderSize = 20;
    constexpr std::size_t DllCharacteristicsOffset = 70; // the same in PE32 and PE32+
    // The 4 is the "PE\0\0" signature. With pe = 0x80 the optional header starts at 128 + 4 + 20 =
    // 152, and the field is read at 152 + 70 = 222.
    const std::size_t optional = pe + 4 + CoffHeaderSize;
    if (pe > bytes.size() || bytes.size() - optional < DllCharacteristicsOffset + 2 ||
        bytes[pe] != 'P' || bytes[pe + 1] != 'E' || bytes[pe + 2] != 0 || bytes[pe + 3] != 0)
        return std::nullopt;
    return u16(optional + DllCharacteristicsOffset);
}

TEST(WindowsProgramHardening, HasAslrAndDep) {
    const std::filesystem::path exe = NUBERAPONUKA_WINDOWS_PROGRAM;
    if (!std::filesystem::exists(exe)) GTEST_SKIP() << exe << " is not built";
    const auto characteristics = DllCharacteristics(exe);
    ASSERT_TRUE(characteristics) << exe << " is not a PE image";
    constexpr std::uint16_t DynamicBase = 0x0040;
    constexpr std::uint16_t NxCompat = 0x0100;
    // Each bit is tested separately, so the failure names the missing protection: 0x0140 passes
    // both checks, while 0x0100 fails only this one.
    EXPECT_TRUE(*characteristics & DynamicBase)
        << "no ASLR; DllCharacteristics " << std::hex << *characteristics;
    EXPECT_TRUE(*characteristics & NxCompat)
        << "no DEP; DllCharacteristics " << std::hex << *characteristics;
}

} // namespace
