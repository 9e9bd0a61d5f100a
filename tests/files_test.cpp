// Whole files through the system layer: read, replaced at once, removed, and their folders made,
// with names beyond ASCII and bytes that a text mode would change (CR LF, Ctrl+Z, NUL).
#include "sys/files.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "support/temp_dir.hpp"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace ostrel::sys {
namespace {

using Files = testing::TempDir;

// The error number of a failure; 0 for a success.
template <class T>
int error_of(const std::expected<T, int>& result) {
  return result ? 0 : result.error();
}

// The length is spelled out because a string made from the bare literal would end at the inner
// NUL, after 12 bytes. The 19 takes in the 18 characters written here and the literal's closing
// NUL.
const std::string kBytes = std::string("{\r\n \"a\": 1\x1a\n\0 end\r", 19);

// How many entries the folder has, to see that no temporary file stays behind.
std::size_t entries_in(const std::filesystem::path& dir) {
  // The iterator does not descend, so a subfolder or a symbolic link counts as one entry.
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir))
    ++count;
  return count;
}

TEST_F(Files, ReplaceCreatesAndReplacesByteForByteAndLeavesNothingBehind) {
  const std::string file = path("caf\xc3\xa9 \xe6\x97\xa5.ipynb");
  ASSERT_TRUE(replace_file(file, "old"));
  EXPECT_EQ(read_file(file), "old");
  // The name goes through u8string, so the check reads it as UTF-8 on its own, without the
  // conversion that replace_file and read_file might share.
  EXPECT_TRUE(std::filesystem::is_regular_file(std::u8string(file.begin(), file.end())));
  ASSERT_TRUE(replace_file(file, kBytes));
  EXPECT_EQ(read_file(file), kBytes);
  // Empty content must leave an empty file, not a missing one.
  ASSERT_TRUE(replace_file(file, ""));
  EXPECT_EQ(read_file(file), "");
  EXPECT_EQ(entries_in(dir_), 1u);
  ASSERT_TRUE(remove_file(file));
  EXPECT_EQ(error_of(read_file(file)), ENOENT);
  EXPECT_EQ(error_of(remove_file(file)), ENOENT);
  EXPECT_EQ(entries_in(dir_), 0u);
}

TEST_F(Files, ErrorsReadAsOnPosixSystems) {
  EXPECT_EQ(error_of(read_file(path("missing"))), ENOENT);
  // The empty name is expected to lead to the folder itself, hence EISDIR rather than ENOENT.
  EXPECT_EQ(error_of(read_file(path(""))), EISDIR);
  // replace_file does not make folders; that is left to make_parent_folders, which has to run
  // first.
  EXPECT_EQ(error_of(replace_file(path("no folder/file"), "x")), ENOENT);
  EXPECT_EQ(entries_in(dir_), 0u);
}

TEST_F(Files, MakesTheMissingParentFolders) {
  const std::string file = path("a/b\xc3\xa9/c/file");
  // Three levels are missing here. The last part of the path must not become a folder, or the
  // replace_file below would fail.
  ASSERT_TRUE(make_parent_folders(file));
  ASSERT_TRUE(make_parent_folders(file));  // already there
  ASSERT_TRUE(replace_file(file, "x"));
  EXPECT_EQ(read_file(file), "x");
#if defined(_WIN32)
  const std::string backslashed = path("d\\e\\file");
  ASSERT_TRUE(make_parent_folders(backslashed));
  ASSERT_TRUE(replace_file(backslashed, "y"));
  // Reading back with forward slashes shows that both spellings reach the same file.
  EXPECT_EQ(read_file(path("d/e/file")), "y");
#endif
  ASSERT_TRUE(replace_file(path("plain"), "x"));
  EXPECT_EQ(error_of(make_parent_folders(path("plain/below/file"))), ENOTDIR)
      << "a file stands where a folder should be made";
}

#if defined(_WIN32)
TEST_F(Files, ReplacedReadOnlyFileStaysReadOnly) {
  const std::string file = path("kept.ipynb");
  ASSERT_TRUE(replace_file(file, "old"));
  const std::wstring wide = (dir_ / "kept.ipynb").wstring();
  ASSERT_TRUE(SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  // The read-only attribute must not stop the replacement, and both attributes must be carried
  // over to the new content.
  ASSERT_TRUE(replace_file(file, "new"));
  EXPECT_EQ(read_file(file), "new");
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  EXPECT_NE(attributes & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_NE(attributes & FILE_ATTRIBUTE_HIDDEN, 0u);
  SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);  // so that the folder can go
  EXPECT_EQ(entries_in(dir_), 1u);
}
#else
TEST_F(Files, ReplacedFileKeepsItsModeAndALinkKeepsPointingAtIt) {
  const std::string file = path("kept.ipynb");
  ASSERT_TRUE(replace_file(file, "old"));
  ASSERT_EQ(chmod(file.c_str(), 0640), 0);
  std::filesystem::create_symlink(file, path("link.ipynb"));
  // Renaming a new file over the link would turn the link into a regular file and leave the target
  // old, so the replacement has to act on the file the link points at.
  ASSERT_TRUE(replace_file(path("link.ipynb"), "new"));
  EXPECT_EQ(read_file(file), "new");
  EXPECT_TRUE(std::filesystem::is_symlink(path("link.ipynb")));
  struct stat info {};
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  // The mask drops the file type bits. 0640 differs from the usual 0644 of a new file, so it shows
  // that the old mode was kept.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  // The file and its link.
  EXPECT_EQ(entries_in(dir_), 2u);
}
#endif

TEST_F(Files, OnlyExecutableFilesCount) {
#if defined(_WIN32)
  ASSERT_TRUE(replace_file(path("tool.exe"), "MZ"));
  ASSERT_TRUE(replace_file(path("tool.txt"), "x"));
  EXPECT_TRUE(is_executable_file(path("tool.exe")));
  EXPECT_FALSE(is_executable_file(path("tool.txt")));
#else
  ASSERT_TRUE(replace_file(path("tool"), "#!/bin/sh\n"));
  EXPECT_FALSE(is_executable_file(path("tool")));
  // The content stays the same, so the mode alone turns the answer from false to true.
  ASSERT_EQ(chmod(path("tool").c_str(), 0755), 0);
  EXPECT_TRUE(is_executable_file(path("tool")));
#endif
  // A POSIX folder normally has execute bits too, so the mode alone is not enough to count.
  EXPECT_FALSE(is_executable_file(path("")));
  EXPECT_FALSE(is_executable_file(path("missing")));
}

}  // namespace
}  // namespace ostrel::sys
