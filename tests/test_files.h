#pragma once
// Temporary folders and whole-file reads and writes, shared by the tests that touch real files.

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace vh::test {

// A new, empty folder in the system's temporary directory, named `prefix` and six random
// characters. mkdtemp makes the name unique across calls and across test programs run side by
// side. Throws when the folder cannot be made, so no test writes into the working directory.
inline std::filesystem::path MakeTempDir(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    if (!mkdtemp(pattern.data()))
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    return pattern;
}

// A fresh folder (see MakeTempDir) removed with all it holds when this goes out of scope.
class TempDir {
  public:
    explicit TempDir(const std::string& prefix) : path_(MakeTempDir(prefix)) {}
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// The file's bytes as they are; empty when it cannot be read.
inline std::string ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Replaces the file with exactly `bytes`, making its parent folders first.
inline void WriteAll(const std::filesystem::path& file, const std::string& bytes) {
    std::error_code ec;
    if (file.has_parent_path())
        std::filesystem::create_directories(file.parent_path(), ec);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// The start of a shell command line that stops the program after it once `seconds` have
// passed (TERM, then KILL 5 s later): a program a test runs that hangs then fails its test at
// this deadline, with exit status 124, instead of holding the test to the suite's timeout.
// Variable settings may follow it ("NAME=value 'program' ...").
//   std::system(("cd dir && " + test::Deadline() + "'varnhold' --script walk.txt").c_str());
inline std::string Deadline(int seconds = 300) {
    return "timeout -k 5 " + std::to_string(seconds) + " env ";
}

}  // namespace vh::test
