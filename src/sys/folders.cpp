/*
 * Collects the paths of files with a given suffix from a folder tree, with one implementation for
 * Windows and one for POSIX systems. files_below hands an empty list to walk, which lists one
 * folder, sorts its names and calls itself for the folders among them, appending matches to that
 * same list. A folder's listing is closed before the descent, so deep trees do not pile up open
 * handles. The first error ends the whole walk, and the matches gathered so far are dropped.
 */
#include "sys/folders.hpp"

#include <cerrno>

#include "sys/platform.hpp"

#if defined(OSTREL_SYS_WINDOWS)

#include <windows.h>

#include <algorithm>

#include "sys/windows_text.hpp"

namespace ostrel::sys {

namespace {

using windows::errno_from;

// Closes a search handle.
class Search {
 public:
  Search(const std::wstring& pattern, WIN32_FIND_DATAW& data)
      : h_(::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                              nullptr, 0)) {}
  Search(const Search&) = delete;
  Search& operator=(const Search&) = delete;
  ~Search() {
    if (h_ != INVALID_HANDLE_VALUE) ::FindClose(h_);
  }
  [[nodiscard]] HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

// Both flags stay false for a link, so walk neither enters nor reports it.
struct Item {
  std::string name;
  bool folder = false;
  bool file = false;
};

// The items of the folder at path (its wide form), without "." and "..".
int list(const std::wstring& path, std::vector<Item>& items) {
  std::wstring pattern = path;
  if (!pattern.empty() && pattern.back() != L'/' && pattern.back() != L'\\') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW data{};
  const Search search(pattern, data);
  if (search.get() == INVALID_HANDLE_VALUE) return errno_from(::GetLastError());
  // Opening the search has already filled data with the first item, so the body runs before
  // FindNextFileW is asked for another.
  do {
    const std::wstring_view name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    const DWORD a = data.dwFileAttributes;
    // A link or junction to a folder is not followed, as on POSIX systems.
    const bool link = (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    const bool folder = (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
    items.push_back(Item{windows::narrow(name), folder && !link, !folder && !link});
  } while (::FindNextFileW(search.get(), &data) != 0);
  // Read before search is destroyed, since FindClose could change the last error. Running out of
  // items is the normal end.
  const DWORD code = ::GetLastError();
  return code == ERROR_NO_MORE_FILES ? 0 : errno_from(code);
}

int walk(const std::string& path, std::string_view suffix, std::string_view skip,
         std::vector<std::string>& found) {
  const std::optional<std::wstring> wide = windows::widen(path);
  if (!wide) return EINVAL;
  std::vector<Item> items;
  if (const int error = list(*wide, items); error != 0) return error;
  // Plain byte order of the names, so the result does not depend on the order in which the file
  // system lists them.
  std::sort(items.begin(), items.end(),
            [](const Item& a, const Item& b) { return a.name < b.name; });
  const bool ends = path.ends_with('/') || path.ends_with('\\');
  const std::string prefix = path == "." ? "" : ends ? path : path + "/";
  for (const Item& item : items) {
    // The test comes before the kind is looked at, so a file called skip is left out as well.
    if (item.name == skip) continue;
    const std::string child = prefix + item.name;
    if (item.folder) {
      // The matches below a folder land at that folder's place in the order: a.txt, then b/x.txt,
      // then c.txt.
      if (const int error = walk(child, suffix, skip, found); error != 0) return error;
    } else if (item.file && item.name.ends_with(suffix)) {
      found.push_back(child);
    }
  }
  return 0;
}

}  // namespace

bool is_folder(const std::string& path) {
  const std::optional<std::wstring> wide = windows::widen(path);
  if (!wide) return false;
  const DWORD a = ::GetFileAttributesW(wide->c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::expected<std::vector<std::string>, int> files_below(const std::string& path,
                                                         std::string_view suffix,
                                                         std::string_view skip) {
  std::vector<std::string> found;
  if (const int error = walk(path, suffix, skip, found); error != 0) return std::unexpected(error);
  return found;
}

}  // namespace ostrel::sys

#else

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

namespace ostrel::sys {

namespace {

class Folder {
 public:
  explicit Folder(const std::string& path) : dir_(::opendir(path.c_str())) {}
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder() {
    // opendir gives null when it fails, and there is then nothing to close.
    if (dir_ != nullptr) ::closedir(dir_);
  }
  [[nodiscard]] DIR* get() const { return dir_; }

 private:
  DIR* dir_;
};

int walk(const std::string& path, std::string_view suffix, std::string_view skip,
         std::vector<std::string>& found) {
  std::vector<std::string> names;
  {
    const Folder folder(path);
    if (folder.get() == nullptr) return errno;
    // readdir returns null both at the end and on an error. Only errno tells them apart, so it
    // must be zero before the loop starts.
    errno = 0;
    while (const dirent* entry = ::readdir(folder.get())) {
      const std::string_view name = entry->d_name;
      if (name != "." && name != ".." && name != skip) names.emplace_back(name);
    }
    if (errno != 0) return errno;
  }
  std::sort(names.begin(), names.end());
  // The current folder's files are named as they are, without "./" in front.
  const std::string prefix = path == "." ? "" : path.ends_with('/') ? path : path + "/";
  for (const std::string& name : names) {
    const std::string child = prefix + name;
    struct stat st {};
    // lstat describes a link itself, which is neither a folder nor a regular file, so links are
    // passed over and cannot lead the walk in circles. An entry that vanished since the listing
    // ends the walk with its error.
    if (::lstat(child.c_str(), &st) != 0) return errno;
    if (S_ISDIR(st.st_mode)) {
      if (const int error = walk(child, suffix, skip, found); error != 0) return error;
    } else if (S_ISREG(st.st_mode) && name.ends_with(suffix)) {
      found.push_back(child);
    }
  }
  return 0;
}

}  // namespace

bool is_folder(const std::string& path) {
  struct stat st {};
  // Unlike the lstat in walk, stat follows links, so a link to a folder counts here.
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::expected<std::vector<std::string>, int> files_below(const std::string& path,
                                                         std::string_view suffix,
                                                         std::string_view skip) {
  std::vector<std::string> found;
  if (const int error = walk(path, suffix, skip, found); error != 0) return std::unexpected(error);
  return found;
}

}  // namespace ostrel::sys

#endif
