/*
 * Reads the ostrel.* settings once into a map and interprets them on request. from_git runs git
 * and passes its output to from_listing, which stores each value as unparsed text under a
 * lower-case key. boolean and size look a key up through find and parse it then, so a bad value
 * costs one warning and the fallback rather than a failure.
 */
#include "git/repo/config_values.hpp"

#include <charconv>

#include "git/repo/run_git.hpp"
#include "git/report.hpp"

namespace ostrel::git {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Only ASCII letters change, whatever the locale.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// "256m" for a size that is a whole number of MiB, else the bytes.
std::string size_text(std::uint64_t bytes) {
  // Zero is excluded because it divides evenly too and would read "0m".
  if (bytes != 0 && bytes % (std::uint64_t{1} << 20) == 0) return std::to_string(bytes >> 20) + "m";
  return std::to_string(bytes);
}

// Keeps a key without "=" apart from an empty value, which shows as two backticks.
std::string shown_value(const std::optional<std::string>& value) {
  return value ? joined({"`", *value, "`"}) : std::string("no value");
}

}  // namespace

std::optional<bool> parse_config_bool(const std::optional<std::string>& value) {
  if (!value) return true;
  const std::string text = lower(*value);
  if (text == "true" || text == "yes" || text == "on") return true;
  if (text.empty() || text == "false" || text == "no" || text == "off") return false;
  std::int64_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // The number must fill the whole text: "-1" is true, but "1k" and a number beyond 64 bits are
  // refused.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number != 0;
}

std::optional<std::uint64_t> parse_config_size(std::string_view value) {
  const bool negative = value.starts_with('-');
  // from_chars takes no minus sign for an unsigned type, so it is removed first; the rest is still
  // checked, and "-5x" is refused although "-5" gives 0.
  if (negative) value.remove_prefix(1);
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (error != std::errc() || end == value.data()) return std::nullopt;
  const std::string_view unit = value.substr(static_cast<std::size_t>(end - value.data()));
  int shift = 0;
  if (unit == "k" || unit == "K") {
    shift = 10;
  } else if (unit == "m" || unit == "M") {
    shift = 20;
  } else if (unit == "g" || unit == "G") {
    shift = 30;
  } else if (!unit.empty()) {
    return std::nullopt;
  }
  // The limit is the largest signed 64-bit value, tested before shifting so that the shift cannot
  // overflow: "8589934591g" passes and "8589934592g" is refused.
  if (number > (UINT64_MAX >> 1 >> shift)) return std::nullopt;
  return negative ? 0 : number << shift;
}

OstrelConfig OstrelConfig::from_git() {
  auto listed = run_git({"config", "-z", "--get-regexp", "^ostrel\\."}, true);
  // git config also ends with a nonzero status when no key matches, so having no settings takes
  // this path too.
  if (!listed || listed->status != 0) return {};
  return from_listing(listed->out);
}

OstrelConfig OstrelConfig::from_listing(std::string_view listing) {
  OstrelConfig config;
  while (!listing.empty()) {
    const std::size_t end = listing.find('\0');
    const std::string_view item = listing.substr(0, end);
    listing.remove_prefix(end == std::string_view::npos ? listing.size() : end + 1);
    // Only the first line feed separates key from value; later ones belong to the value. An item
    // without one is a key without "=".
    const std::size_t line_feed = item.find('\n');
    // A repeated key reuses its slot, which is how the last value wins.
    auto& slot = config.values_[lower(item.substr(0, line_feed))];
    slot = line_feed == std::string_view::npos
               ? std::nullopt
               : std::optional<std::string>(item.substr(line_feed + 1));
  }
  return config;
}

// Null means the key is not set; a pointer to an empty optional means it is set without "=". The
// pointer leads into values_.
const std::optional<std::string>* OstrelConfig::find(std::string_view key) const {
  const auto found = values_.find(lower(key));
  return found == values_.end() ? nullptr : &found->second;
}

bool OstrelConfig::boolean(std::string_view key, bool fallback,
                           std::vector<std::string>& warnings) const {
  const auto* value = find(key);
  if (value == nullptr) return fallback;
  if (auto parsed = parse_config_bool(*value)) return *parsed;
  warnings.push_back(
      joined({key, ": ", shown_value(*value), " is not a boolean (true or false); the default, ",
              fallback ? "true" : "false", ", is used"}));
  return fallback;
}

std::uint64_t OstrelConfig::size(std::string_view key, std::uint64_t fallback,
                                 std::vector<std::string>& warnings) const {
  const auto* value = find(key);
  if (value == nullptr) return fallback;
  // A key without "=" counts as true for a boolean but is no size, so it falls through to the
  // warning.
  if (*value) {
    if (auto parsed = parse_config_size(**value)) return *parsed;
  }
  warnings.push_back(joined({key, ": ", shown_value(*value),
                             " is not a size (a number of bytes, with k, m or g); the default, ",
                             size_text(fallback), ", is used"}));
  return fallback;
}

}  // namespace ostrel::git
