// The merge of JSON values, for the notebook merge: values of three trees compared and written in
// compact form, objects merged key by key, and conflicting values recorded.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "git/clean/document.hpp"
#include "git/merge/line_merge.hpp"

namespace ostrel::git {

// A value in one of the trees, or none (the member is absent on that side).
struct Ref {
  const Document* tree = nullptr;
  const Value* value = nullptr;
  explicit operator bool() const { return value != nullptr; }
  [[nodiscard]] bool is(Value::Kind kind) const { return value != nullptr && value->kind == kind; }
  [[nodiscard]] Ref member(std::string_view key) const;
};

// Whether two values are alike (both absent counts as alike), member keys compared decoded.
bool same_value(Ref a, Ref b);

// The three sides of one member; the key as written, from the first side that has it.
struct MemberTriple {
  std::string_view key;
  std::string_view raw_key;
  Ref base, ours, theirs;
};

// Calls f for each key of the three objects (a side that is absent or not an object has none),
// in key order.
void for_each_key(Ref base, Ref ours, Ref theirs,
                  const std::function<void(const MemberTriple&)>& f);

class ValueMerger {
 public:
  explicit ValueMerger(const Markers& markers) : markers_(markers) {}

  [[nodiscard]] std::string& out() { return out_; }
  [[nodiscard]] std::size_t conflicts() const { return conflicts_; }
  void add_conflicts(std::size_t n) { conflicts_ += n; }
  [[nodiscard]] const Markers& markers() const { return markers_; }

  // Appends v in compact form.
  void write(Ref v);
  // Appends `,` unless first, and the key with its colon.
  void open_member(bool& first, std::string_view raw_key);

  // Appends the merged member (nothing when the merge deletes it). path names it in a record.
  void merge_member(bool& first, const MemberTriple& m, std::string_view path);
  // Appends the merged object, with the conflicts recorded since records_from at its end
  // (kNoRecords: none).
  void merge_object(Ref base, Ref ours, Ref theirs, std::string_view path,
                    std::size_t records_from);
  // The metadata member of a cell or the notebook (m may be all absent): it takes the records
  // since records_from, which are then dropped.
  void merge_metadata(bool& first, const MemberTriple& m, std::size_t records_from);

  [[nodiscard]] std::size_t records() const { return records_.size(); }
  static constexpr std::size_t kNoRecords = static_cast<std::size_t>(-1);

 private:
  struct Record {
    std::string path;
    Ref ours, theirs;
  };
  void write_records(std::size_t from);

  const Markers& markers_;
  std::string out_;
  std::size_t conflicts_ = 0;
  std::vector<Record> records_;
};

// The path of key under prefix, for a record.
std::string member_path(std::string_view prefix, std::string_view key);

}  // namespace ostrel::git
