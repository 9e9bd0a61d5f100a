// The values of git config under "ostrel.", read as text by one `git config --get-regexp` and
// understood here: a value git itself would refuse (`ostrel.storeSize 5x`) never makes git print
// its fatal error in the middle of another command. A bad value gets a warning that names the
// key and the value, and the default is used.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::git {

// A boolean as git writes it: true, yes, on or a number but 0; false, no, off or 0 (any case);
// a key without "=" is true, an empty value false.
std::optional<bool> parse_config_bool(const std::optional<std::string>& value);

// A size in bytes as git writes a number: digits with an optional k, m or g (any case) for 1024,
// 1024² or 1024³; a negative number is 0.
std::optional<std::uint64_t> parse_config_size(std::string_view value);

class OstrelConfig {
 public:
  OstrelConfig() = default;
  // The ostrel.* values in effect where git runs (none when git cannot say); of a key set more
  // than once, the last value.
  static OstrelConfig from_git();
  // The values of the output of `git config -z --get-regexp`.
  static OstrelConfig from_listing(std::string_view listing);

  // key as the help spells it ("ostrel.storeSize"); a bad value adds a warning to warnings.
  bool boolean(std::string_view key, bool fallback, std::vector<std::string>& warnings) const;
  std::uint64_t size(std::string_view key, std::uint64_t fallback,
                     std::vector<std::string>& warnings) const;

 private:
  // Whether key is set, and its value (nothing for a key without "=").
  const std::optional<std::string>* find(std::string_view key) const;

  std::map<std::string, std::optional<std::string>, std::less<>> values_;  // keys in lower case
};

}  // namespace ostrel::git
