#include "sys/folders.hpp"

#include <cerrno>

#include "sys/platform.hpp"

#if defined(OSTREL_SYS_WINDOWS)

namespace ostrel::sys {

// Not done yet on this system.
bool is_folder(const std::string&) {
  return false;
}
std::expected<std::vector<std::string>, int> files_below(const std::string&, std::string_view,
                                                         std::string_view) {
  return std::unexpected(ENOSYS);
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
