// Outputs that follow the user through git: after each clean, the code cells that cleaning
// changed are recorded in the outputs store as they were; when git writes a notebook into the
// work tree (smudge), each code cell whose clean form, path and place among equal cells match a
// recorded one is given back as it was. What clean produces never depends on any of this.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "git/store/outputs_store.hpp"

namespace ostrel::git {

// Why outputs were lost in one run, each with the notebooks it touched.
enum class Loss {
  no_room,     // not kept: the store's file system is short of its reserve
  unwritable,  // not kept: the store could not be written
  damaged,     // not given back: the notebook's record is damaged
  off,         // not given back: restoring is off
};

class Restorer {
 public:
  // Off: records nothing and gives back nothing, and says nothing of it.
  Restorer() = default;
  explicit Restorer(OutputsStore store) : store_(std::move(store)) {}

  // The restorer of the repository git runs in, from git config: ostrel.restore (a boolean,
  // on when not set) and ostrel.storeSize (bytes, with git's k, m and g; 0 keeps nothing). The
  // store is the folder ostrel/outputs of git's common directory. Off when git cannot say. A bad
  // value gives a warning in warnings (when given), and its default is used.
  // OSTREL_TEST_FREE_SPACE, when set, stands for the free space of the store's file system.
  static Restorer from_git_config(std::vector<std::string>* warnings = nullptr);

  [[nodiscard]] bool on() const { return store_.has_value(); }
  // The store, when on; the setting that turned it off, when one did.
  [[nodiscard]] const OutputsStore* store() const { return store_ ? &*store_ : nullptr; }
  [[nodiscard]] const std::string& off_because() const { return off_because_; }

  // After a successful clean of the notebook original into clean, under the path git named.
  void record(std::string_view path, std::string_view original, std::string_view clean);

  // The notebook to write into the work tree for blob, appended to out, with the blob's line
  // ends (CR LF when git converted them); false (out untouched) when no cell comes back, and
  // the blob goes as it is.
  bool restore(std::string_view path, std::string_view blob, std::string& out);

  // The outputs lost in this run, one sentence for each cause naming its notebooks; empty when
  // none were.
  [[nodiscard]] std::vector<std::string> losses() const;

  // Keeps the losses' sentences as the store's last problem, for `git ostrel status`.
  void remember_losses() const;

 private:
  void lose(Loss why, std::string_view path, int error = 0);

  std::optional<OutputsStore> store_;
  std::string off_because_;  // restoring is off because of this setting: say so on smudge
  std::string problem_file_;
  std::vector<std::string> lost_[4];  // the notebooks of each Loss, in order, once each
  int error_ = 0;                     // the first system error of unwritable
};

// The file, beside the store's folder, that keeps the last problem of the store.
std::string store_problem_file(std::string_view store_folder);

}  // namespace ostrel::git
