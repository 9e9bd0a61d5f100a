// Outputs that follow the user through git: after each clean, the code cells that cleaning
// changed are recorded in the outputs store as they were; when git writes a notebook into the
// work tree (smudge), each code cell whose clean form, path and place among equal cells match a
// recorded one is given back as it was. What clean produces never depends on any of this.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "git/store/outputs_store.hpp"

namespace ostrel::git {

class Restorer {
 public:
  // Off: records nothing and gives back nothing.
  Restorer() = default;
  explicit Restorer(OutputsStore store) : store_(std::move(store)) {}

  // The restorer of the repository git runs in, from git config: ostrel.restore (a boolean,
  // on when not set) and ostrel.storeSize (bytes, with git's k, m and g; 0 records nothing). The
  // store is the folder ostrel/outputs of git's common directory. Off when git cannot say.
  static Restorer from_git_config();

  [[nodiscard]] bool on() const { return store_.has_value(); }

  // After a successful clean of the notebook original into clean, under the path git named.
  void record(std::string_view path, std::string_view original, std::string_view clean);

  // The notebook to write into the work tree for blob, appended to out, with the blob's line
  // ends (CR LF when git converted them); false (out untouched) when no cell comes back, and
  // the blob goes as it is.
  bool restore(std::string_view path, std::string_view blob, std::string& out);

 private:
  std::optional<OutputsStore> store_;
};

}  // namespace ostrel::git
