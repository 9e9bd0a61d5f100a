#include "git/filter/filter_process.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "git/clean/clean.hpp"
#include "git/clean/leftover_conflicts.hpp"
#include "git/clean/read_failure.hpp"
#include "git/clean/settings.hpp"
#include "sys/error_text.hpp"
#include "sys/output.hpp"

namespace ostrel::git {

namespace {

using Lines = std::vector<std::string>;

std::unexpected<Failure> fail(std::string text) {
  return std::unexpected(Failure{std::move(text)});
}

// Reads one list that must be there.
std::expected<Lines, Failure> required_list(PacketReader& reader, std::string_view what) {
  auto list = reader.text_list();
  if (!list) return fail(std::move(list.error()));
  if (!*list) return fail(joined({"git closed the pipe before the ", what}));
  return std::move(**list);
}

bool contains(const Lines& lines, std::string_view line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::expected<void, Failure> send(ByteOutput& output, std::string& bytes) {
  auto written = output.write(bytes);
  bytes.clear();
  if (!written)
    return fail(joined({"cannot write to git: ", sys::system_error_text(written.error())}));
  return {};
}

// The welcome and version exchange, then the capability exchange; true when smudge was agreed.
std::expected<bool, Failure> handshake(PacketReader& reader, ByteOutput& output) {
  auto welcome = required_list(reader, "handshake");
  if (!welcome) return std::unexpected(welcome.error());
  if (welcome->empty() || welcome->front() != "git-filter-client") {
    return fail("the handshake does not start with git-filter-client");
  }
  for (std::size_t i = 1; i < welcome->size(); ++i) {
    if (!(*welcome)[i].starts_with("version=")) {
      return fail(joined({"unexpected handshake line `", (*welcome)[i], "`"}));
    }
  }
  if (!contains(*welcome, "version=2")) return fail("git does not offer protocol version 2");
  std::string answer;
  append_text_packet(answer, "git-filter-server");
  append_text_packet(answer, "version=2");
  append_flush(answer);
  if (auto sent = send(output, answer); !sent) return std::unexpected(sent.error());

  auto capabilities = required_list(reader, "capabilities");
  if (!capabilities) return std::unexpected(capabilities.error());
  for (const std::string& line : *capabilities) {
    if (!line.starts_with("capability="))
      return fail(joined({"unexpected capability line `", line, "`"}));
  }
  if (!contains(*capabilities, "capability=clean")) {
    return fail("git does not offer the clean capability");
  }
  append_text_packet(answer, "capability=clean");
  // A required filter must also check files out: git fails a checkout through a process that
  // does not take smudge. Notebooks are checked out as stored, with what the store gives back.
  const bool smudge = contains(*capabilities, "capability=smudge");
  if (smudge) append_text_packet(answer, "capability=smudge");
  append_flush(answer);
  if (auto sent = send(output, answer); !sent) return std::unexpected(sent.error());
  return smudge;
}

// Sends the success status and content, in pieces of a few packets: the answer is never a
// second copy of a large notebook.
std::expected<void, Failure> send_success(ByteOutput& output, std::string& answer,
                                          std::string_view content) {
  constexpr std::size_t kPiece = 16 * kMaxPayload;
  append_text_packet(answer, "status=success");
  append_flush(answer);
  while (content.size() > kPiece) {
    append_content(answer, content.substr(0, kPiece));
    content.remove_prefix(kPiece);
    if (auto sent = send(output, answer); !sent) return sent;
  }
  append_content(answer, content);
  append_flush(answer);
  append_flush(answer);  // the status stays success
  return send(output, answer);
}

void append_error(std::string& answer) {
  append_text_packet(answer, "status=error");
  append_flush(answer);
}

// The value of the key=value line for key, or nothing.
std::optional<std::string_view> value_of(const Lines& lines, std::string_view key) {
  for (const std::string& line : lines) {
    if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == '=') {
      return std::string_view(line).substr(key.size() + 1);
    }
  }
  return std::nullopt;
}

// Buffers that grew past this for one large notebook are given back after it.
constexpr std::size_t kKeptCapacity = std::size_t{8} << 20;

void release_if_large(std::string& buffer) {
  if (buffer.capacity() > kKeptCapacity) std::string().swap(buffer);
  buffer.clear();
}

// After smudge wrote path from blob: the record keeps the blob when it is not in its clean form.
void note_smudge(SmudgeRecord& record, SettingsFinder& settings, const std::string& path,
                 std::string_view blob, std::string_view content, std::string& clean) {
  clean.clear();
  if (blob.empty()) {  // git did not say: the path is forgotten
    record.smudged(path, blob, std::nullopt);
    return;
  }
  auto found = settings.for_path(path);
  const bool cleaned = found && clean_notebook(content, &clean, (*found)->settings);
  record.smudged(
      path, blob,
      cleaned && clean != content ? std::optional<std::string_view>(clean) : std::nullopt);
}

}  // namespace

std::expected<void, Failure> serve_filter_process(ByteInput& input, ByteOutput& output,
                                                  Reporter& reporter, Restorer& restorer,
                                                  SmudgeRecord* record) {
  PacketReader reader(input);
  const auto smudge_agreed = handshake(reader, output);
  if (!smudge_agreed) return std::unexpected(smudge_agreed.error());
  std::string content;
  std::string clean;  // also the smudged notebook
  std::string answer;
  // git names paths from the top of the work tree, which is this process's working folder.
  SettingsFinder settings;
  for (;;) {
    auto request = reader.text_list();
    if (!request) return fail(std::move(request.error()));
    if (!*request) {  // git is done
      if (record != nullptr) record->save();
      return {};
    }
    const auto command = value_of(**request, "command");
    if (!command) return fail("a request without a command");
    const bool smudge = *command == "smudge";
    if (*command != "clean" && !(smudge && *smudge_agreed)) {
      return fail(joined({"git asks for `", *command, "`, which was not agreed"}));
    }
    const std::string path(value_of(**request, "pathname").value_or("(no pathname)"));
    if (auto got = reader.content(content); !got) return fail(std::move(got.error()));

    bool recorded = false;
    std::expected<void, Failure> sent;
    if (smudge) {
      sent = send_success(output, answer, restorer.restore(path, content, clean) ? clean : content);
    } else if (auto found = settings.for_path(path); !found) {
      // A settings file that cannot be read fails the file: a typo never commits outputs.
      reporter.file_failed(path, found.error().text);
      append_error(answer);
      sent = send(output, answer);
    } else if (auto cleaned = clean_notebook(content, &clean, (*found)->settings); cleaned) {
      // A notebook as it was checked out from a commit made with its outputs: that commit's blob.
      const auto unchanged = record != nullptr
                                 ? record->unchanged_blob(path, clean, (*found)->settings)
                                 : std::nullopt;
      sent = send_success(output, answer, unchanged ? *unchanged : clean);
      recorded = true;
      const std::string warning = leftover_conflicts_warning(path, content);
      if (!warning.empty()) (void)sys::write_all(sys::Stream::err, warning);
    } else {
      reporter.file_failed(path, read_failure_text(content, cleaned.error()));
      append_error(answer);
      sent = send(output, answer);
    }
    if (!sent) return sent;
    if (recorded) restorer.record(path, content, clean);  // after the answer: git goes on
    if (smudge && record != nullptr)
      note_smudge(*record, settings, path, value_of(**request, "blob").value_or(""), content,
                  clean);
    release_if_large(content);
    release_if_large(clean);
    release_if_large(answer);
  }
}

}  // namespace ostrel::git
