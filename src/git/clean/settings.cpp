#include "git/clean/settings.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <span>

#if __has_include(<toml++/toml.hpp>)
#include <toml++/toml.hpp>
#else
#include <toml++/toml.h>
#endif

#include "cli/suggest.hpp"
#include "sys/error_text.hpp"
#include "sys/files.hpp"

namespace ostrel::git {

namespace {

constexpr std::array<std::string_view, 6> kKeys = {
    "strip-metadata",   "keep-metadata", "keep-output-tag",
    "drop-empty-cells", "keep-outputs",  "keep-execution-count",
};

std::unexpected<Failure> fail_at(std::string_view name, const toml::source_position& at,
                                 std::string_view what) {
  return std::unexpected(Failure{
      joined({name, ":", std::to_string(at.line), ":", std::to_string(at.column), ": ", what})});
}

// Where text has a byte above ASCII outside strings and comments, which TOML never allows there:
// found here so that the TOML reader, whose version 3.3 meets some of them with undefined
// behaviour, never sees one. A quote opens a string only where one may start (after `=`, `[`, `,`,
// `{` or `.`, or first on its line): elsewhere, as in `1"`, the reader does not take it as one.
// Strings may run on (the reader then reports them).
std::optional<toml::source_position> stray_non_ascii(std::string_view text) {
  toml::source_position at{1, 1};
  std::string_view quote;  // the delimiter of the string we are in, if any
  bool comment = false;
  char last = '\0';  // the last character before here on this line, outside strings and blanks
  std::size_t i = 0;
  const auto skip = [&](std::size_t n) {
    i += n;
    at.column += static_cast<toml::source_index>(n);
  };
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') {
      at = {at.line + 1, 1};
      comment = false;
      last = '\0';
      if (quote.size() == 1) quote = {};
      continue;
    }
    if (quote.empty() && !comment) {
      if (static_cast<unsigned char>(c) >= 0x80) return at;
      if (c == '#') comment = true;
      const bool opens =
          last == '\0' || std::string_view("=[,{.").find(last) != std::string_view::npos;
      if ((c == '"' || c == '\'') && opens) {
        const bool triple = text.substr(i, 3) == std::string_view(c == '"' ? "\"\"\"" : "\'\'\'");
        quote = text.substr(i, triple ? 3 : 1);
        skip(quote.size() - 1);
      }
      if (c != ' ' && c != '\t') last = c;
    } else if (!quote.empty()) {
      if (c == '\\' && quote[0] == '"' && i + 1 < text.size() && text[i + 1] != '\n') {
        skip(1);  // the escaped character, never the end of the string
      } else if (text.substr(i, quote.size()) == quote) {
        skip(quote.size() - 1);
        quote = {};
      }
    }
    // A column counts characters: continuation bytes of UTF-8 do not advance it.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++at.column;
  }
  return std::nullopt;
}

// text with each UTF-8 sequence of a character beyond ASCII replaced by one backtick.
std::string ascii_stand_in(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else if ((byte & 0xC0) != 0x80) {
      out += '`';  // a lead byte (or a stray one); continuation bytes add nothing
    }
  }
  return out;
}

// The key path a settings string names, split at its dots, or why it names none.
std::expected<KeyPath, std::string> split_path(std::string_view text) {
  KeyPath path;
  for (;;) {
    const std::size_t dot = text.find('.');
    path.emplace_back(text.substr(0, dot));
    if (path.back().empty()) break;
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  const bool cell = !path.empty() && path[0] == "cell";
  const std::size_t metadata = cell ? 1 : 0;
  const bool empty_part =
      std::ranges::any_of(path, [](const std::string& part) { return part.empty(); });
  if (empty_part || path.size() < metadata + 2 || path[metadata] != "metadata") {
    return std::unexpected("is not a key path under `metadata.` or `cell.metadata.`");
  }
  return path;
}

struct Reading {
  std::string_view name;
  std::string_view table;  // how the table of settings is named in messages
  CleanSettings& out;

  std::unexpected<Failure> wrong_type(const toml::key& key, const toml::node& node,
                                      std::string_view wanted) const {
    return fail_at(name, node.source().begin,
                   joined({"`", key.str(), "` in ", table, " must be ", wanted}));
  }

  std::expected<void, Failure> paths(const toml::key& key, const toml::node& node,
                                     std::vector<std::string>& into) const {
    const toml::array* items = node.as_array();
    if (items == nullptr) return wrong_type(key, node, "an array of key paths");
    for (const toml::node& item : *items) {
      const auto* text = item.as_string();
      if (text == nullptr) return wrong_type(key, item, "an array of key paths");
      const std::string& path = text->get();
      if (auto split = split_path(path); !split) {
        return fail_at(name, item.source().begin,
                       joined({"`", path, "` in `", key.str(), "` ", split.error()}));
      }
      into.push_back(path);
    }
    return {};
  }

  std::expected<void, Failure> flag(const toml::key& key, const toml::node& node,
                                    bool& into) const {
    const auto* value = node.as_boolean();
    if (value == nullptr) return wrong_type(key, node, "true or false");
    into = value->get();
    return {};
  }

  std::expected<void, Failure> entry(const toml::key& key, const toml::node& node) const {
    const std::string_view k = key.str();
    if (k == "strip-metadata") return paths(key, node, out.strip_metadata);
    if (k == "keep-metadata") return paths(key, node, out.keep_metadata);
    if (k == "drop-empty-cells") return flag(key, node, out.drop_empty_cells);
    if (k == "keep-outputs") return flag(key, node, out.keep_outputs);
    if (k == "keep-execution-count") return flag(key, node, out.keep_execution_count);
    if (k == "keep-output-tag") {
      const auto* text = node.as_string();
      if (text == nullptr) return wrong_type(key, node, "a string");
      out.keep_output_tag = text->get();
      return {};
    }
    std::string what = joined({"unknown key `", k, "` in ", table});
    if (auto near = cli::suggest(k, std::span<const std::string_view>(kKeys))) {
      what += joined({"; did you mean `", kKeys[*near], "`?"});
    }
    return fail_at(name, key.source().begin, what);
  }
};

// The removed paths: the default list less keep-metadata, plus strip-metadata. A kept path
// must be on the default list, so that a misspelt one is not silently without effect.
std::expected<void, std::string> resolve_paths(CleanSettings& s) {
  std::vector<std::string> removed;
  for (std::string_view path : kDefaultStripped) {
    if (std::ranges::find(s.keep_metadata, path) == s.keep_metadata.end())
      removed.emplace_back(path);
  }
  for (const std::string& kept : s.keep_metadata) {
    if (std::ranges::find(kDefaultStripped, kept) == std::end(kDefaultStripped)) {
      return std::unexpected(
          joined({"`", kept, "` in `keep-metadata` is not on the default list"}));
    }
  }
  removed.insert(removed.end(), s.strip_metadata.begin(), s.strip_metadata.end());
  s.notebook_paths.clear();
  s.cell_paths.clear();
  for (const std::string& text : removed) {
    KeyPath path = *split_path(text);
    if (path[0] == "cell") {
      path.erase(path.begin());
      s.cell_paths.push_back(std::move(path));
    } else {
      s.notebook_paths.push_back(std::move(path));
    }
  }
  return {};
}

// Where the keep-metadata array starts, for a message about one of its paths.
toml::source_position keep_position(const toml::table& table) {
  const toml::node* node = table.get("keep-metadata");
  return node != nullptr ? node->source().begin : table.source().begin;
}

}  // namespace

const CleanSettings& CleanSettings::defaults() {
  static const CleanSettings settings = [] {
    CleanSettings s;
    (void)resolve_paths(s);
    return s;
  }();
  return settings;
}

std::expected<std::unique_ptr<CleanSettings>, Failure> parse_settings(std::string_view text,
                                                                      std::string_view name,
                                                                      bool pyproject) {
  if (const auto stray = stray_non_ascii(text)) {
    return fail_at(name, *stray, "a character other than ASCII outside a string or comment");
  }
  // First the text with each character beyond ASCII as a backtick, which TOML takes inside
  // strings and comments and nowhere else: only when that reads does the reader see the text
  // itself, and then it takes the same path, never meeting such a character outside a string.
  if (toml::parse_result ascii = toml::parse(ascii_stand_in(text), name); !ascii) {
    const toml::parse_error& error = ascii.error();
    return fail_at(name, error.source().begin, error.description());
  }
  toml::parse_result parsed = toml::parse(text, name);
  if (!parsed) {
    const toml::parse_error& error = parsed.error();
    return fail_at(name, error.source().begin, error.description());
  }
  const toml::table* table = &parsed.table();
  if (pyproject) {
    const toml::table* tool = table->get_as<toml::table>("tool");
    const toml::node* own = tool != nullptr ? tool->get("ostrel") : nullptr;
    if (own == nullptr) return nullptr;
    table = own->as_table();
    if (table == nullptr) return fail_at(name, own->source().begin, "`tool.ostrel` is not a table");
  }
  auto settings = std::make_unique<CleanSettings>();
  const Reading reading{name, pyproject ? "[tool.ostrel]" : "the settings file", *settings};
  for (const auto& [key, node] : *table) {
    if (auto read = reading.entry(key, node); !read) return std::unexpected(read.error());
  }
  if (auto resolved = resolve_paths(*settings); !resolved) {
    return fail_at(name, keep_position(*table), resolved.error());
  }
  return settings;
}

std::expected<const FoundSettings*, Failure> SettingsFinder::for_path(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return for_folder(slash == std::string_view::npos ? std::string_view() : path.substr(0, slash));
}

std::expected<const FoundSettings*, Failure> SettingsFinder::for_folder(std::string_view folder) {
  auto it = by_folder_.find(folder);
  if (it == by_folder_.end()) {
    Result result = own_settings(std::string(folder));
    if (result && *result == nullptr) {
      if (folder.empty()) {
        result =
            std::make_shared<const FoundSettings>(FoundSettings{CleanSettings::defaults(), {}});
      } else {
        // The parent's settings, found (and kept) first.
        const std::size_t slash = folder.rfind('/');
        const std::string_view parent =
            slash == std::string_view::npos ? std::string_view() : folder.substr(0, slash);
        (void)for_folder(parent);
        result = by_folder_.find(parent)->second;
      }
    }
    it = by_folder_.emplace(std::string(folder), std::move(result)).first;
  }
  if (!it->second) return std::unexpected(it->second.error());
  return it->second->get();
}

// The settings files of folder itself: nullptr when it has none.
SettingsFinder::Result SettingsFinder::own_settings(const std::string& folder) {
  const std::string base = folder.empty() ? top_ : joined({top_, folder, "/"});
  std::shared_ptr<const FoundSettings> found;
  for (const bool pyproject : {true, false}) {
    const std::string path = base + (pyproject ? "pyproject.toml" : ".ostrel.toml");
    auto text = read_ ? read_(path) : sys::read_file(path);
    if (!text) {
      // A missing file holds no settings; so does a system without file reading here.
      if (text.error() == ENOENT || text.error() == ENOTDIR || text.error() == ENOSYS) continue;
      return std::unexpected(Failure{joined({path, ": ", sys::system_error_text(text.error())})});
    }
    auto parsed = parse_settings(*text, path, pyproject);
    if (!parsed) return std::unexpected(parsed.error());
    if (*parsed == nullptr) continue;
    if (found != nullptr) {
      return std::unexpected(Failure{joined(
          {found->source, " and ", path, " both hold settings of git ostrel: keep one of them"})});
    }
    found = std::make_shared<const FoundSettings>(FoundSettings{std::move(**parsed), path});
  }
  return found;
}

}  // namespace ostrel::git
