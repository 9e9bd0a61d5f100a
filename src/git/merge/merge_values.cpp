/*
 * Merges JSON values from three parsed trees straight into one output string, without building a
 * result tree. for_each_key lines up the members of base, ours and theirs, and merge_object passes
 * each key to merge_member, which keeps one side, descends into objects, or keeps a side and
 * records the conflict. Records gather in records_ until merge_metadata writes those from a given
 * index on and drops them, so the other members of a cell or notebook have to be merged before its
 * metadata. Values are held as pointers into the trees, which must outlive the merge.
 */
#include "git/merge/merge_values.hpp"

#include <algorithm>
#include <array>

#include "git/merge/merge.hpp"
#include "json/writer.hpp"

namespace ostrel::git {

namespace {

// The quotes are included because open_member appends a raw key as it stands; the assertion ties
// the name inside them to kConflictsKey.
constexpr std::string_view kQuotedConflictsKey = "\"ostrel_conflicts\"";
static_assert(kQuotedConflictsKey.substr(1, kQuotedConflictsKey.size() - 2) == kConflictsKey);

}  // namespace

Ref Ref::member(std::string_view key) const {
  if (!is(Value::Kind::object)) return {};
  const Member* m = tree->find(*value, key);
  return m != nullptr ? Ref{tree, &m->value} : Ref{};
}

bool same_value(Ref a, Ref b) {
  if (!a || !b) return !a && !b;
  const Value& x = *a.value;
  const Value& y = *b.value;
  if (x.kind != y.kind) return false;
  switch (x.kind) {
    // Spelling is compared, not numeric value: the texts 1 and 1.0 differ.
    case Value::Kind::number:
    case Value::Kind::string:
      return a.tree->text(x) == b.tree->text(y);
    case Value::Kind::array: {
      if (x.size != y.size) return false;
      const auto xs = a.tree->elements(x);
      const auto ys = b.tree->elements(y);
      for (std::size_t i = 0; i < xs.size(); ++i) {
        if (!same_value({a.tree, &xs[i]}, {b.tree, &ys[i]})) return false;
      }
      return true;
    }
    case Value::Kind::object: {
      if (x.size != y.size) return false;
      const auto xs = a.tree->members(x);
      const auto ys = b.tree->members(y);
      // Members are paired by position, so equal objects are recognised only when both trees hold
      // their members in the same key order.
      for (std::size_t i = 0; i < xs.size(); ++i) {
        if (a.tree->key(xs[i]) != b.tree->key(ys[i]) ||
            !same_value({a.tree, &xs[i].value}, {b.tree, &ys[i].value})) {
          return false;
        }
      }
      return true;
    }
    default:
      return true;
  }
}

// Walks three sorted member lists in step, one index per side. With keys a, c in base, b, c in
// ours and a in theirs, f gets a (base, theirs), then b (ours), then c (base, ours). A list out of
// key order would split one key over several calls.
void for_each_key(Ref base, Ref ours, Ref theirs,
                  const std::function<void(const MemberTriple&)>& f) {
  const std::array<Ref, 3> sides{base, ours, theirs};
  std::array<std::span<const Member>, 3> members;
  for (std::size_t s = 0; s < 3; ++s) {
    if (sides[s].is(Value::Kind::object)) members[s] = sides[s].tree->members(*sides[s].value);
  }
  std::array<std::size_t, 3> at{};
  for (;;) {
    const Member* least = nullptr;
    std::size_t least_side = 0;
    for (std::size_t s = 0; s < 3; ++s) {
      if (at[s] == members[s].size()) continue;
      const Member& m = members[s][at[s]];
      // The strict comparison leaves a tie with the earlier side, so base's spelling of the key is
      // preferred, then ours.
      if (least == nullptr || sides[s].tree->key(m) < sides[least_side].tree->key(*least)) {
        least = &m;
        least_side = s;
      }
    }
    if (least == nullptr) return;
    MemberTriple triple;
    triple.key = sides[least_side].tree->key(*least);
    triple.raw_key = sides[least_side].tree->raw_key(*least);
    std::array<Ref*, 3> into{&triple.base, &triple.ours, &triple.theirs};
    for (std::size_t s = 0; s < 3; ++s) {
      if (at[s] == members[s].size()) continue;
      const Member& m = members[s][at[s]];
      if (sides[s].tree->key(m) != triple.key) continue;
      *into[s] = Ref{sides[s].tree, &m.value};
      // Only sides that hold this key move on; the side that supplied it is among them, so the
      // loop ends.
      ++at[s];
    }
    f(triple);
  }
}

std::string member_path(std::string_view prefix, std::string_view key) {
  std::string path(prefix);
  if (!path.empty()) path += '/';
  path += key;
  return path;
}

// v must hold a value, since both pointers are followed unchecked; merge_member returns before
// calling this for a deleted member.
void ValueMerger::write(Ref v) {
  const Document& tree = *v.tree;
  switch (v.value->kind) {
    case Value::Kind::null:
      out_ += "null";
      return;
    case Value::Kind::yes:
      out_ += "true";
      return;
    case Value::Kind::no:
      out_ += "false";
      return;
    case Value::Kind::number:
    case Value::Kind::string:
      out_ += tree.text(*v.value);
      return;
    case Value::Kind::array: {
      out_ += '[';
      bool first = true;
      for (const Value& item : tree.elements(*v.value)) {
        if (!first) out_ += ',';
        first = false;
        write({v.tree, &item});
      }
      out_ += ']';
      return;
    }
    case Value::Kind::object: {
      out_ += '{';
      bool first = true;
      for (const Member& m : tree.members(*v.value)) {
        open_member(first, tree.raw_key(m));
        write({v.tree, &m.value});
      }
      out_ += '}';
      return;
    }
  }
}

void ValueMerger::open_member(bool& first, std::string_view raw_key) {
  if (!first) out_ += ',';
  first = false;
  out_ += raw_key;
  out_ += ':';
}

void ValueMerger::merge_member(bool& first, const MemberTriple& m, std::string_view path) {
  Ref kept;
  // An absent side takes part like a value. With base 1, ours 2, theirs 1, ours is kept; with ours
  // absent and theirs equal to base, kept is empty and the deletion stands.
  if (same_value(m.ours, m.theirs) || same_value(m.base, m.theirs)) {
    kept = m.ours;
  } else if (same_value(m.base, m.ours)) {
    kept = m.theirs;
  } else if (m.ours.is(Value::Kind::object) && m.theirs.is(Value::Kind::object) &&
             (!m.base || m.base.is(Value::Kind::object))) {
    // Conflicts found deeper only join records_; kNoRecords stops the nested object from writing
    // them itself.
    open_member(first, m.raw_key);
    merge_object(m.base, m.ours, m.theirs, path, kNoRecords);
    return;
  } else {
    ++conflicts_;
    records_.push_back({std::string(path), m.ours, m.theirs});
    kept = m.ours ? m.ours : m.theirs;
  }
  if (!kept) return;
  open_member(first, m.raw_key);
  write(kept);
}

void ValueMerger::merge_object(Ref base, Ref ours, Ref theirs, std::string_view path,
                               std::size_t records_from) {
  out_ += '{';
  bool first = true;
  for_each_key(base, ours, theirs,
               [&](const MemberTriple& m) { merge_member(first, m, member_path(path, m.key)); });
  // This has to follow the walk, because the walk itself may add records.
  if (records_from != kNoRecords && records_.size() > records_from) {
    open_member(first, kQuotedConflictsKey);
    write_records(records_from);
  }
  out_ += '}';
}

void ValueMerger::merge_metadata(bool& first, const MemberTriple& m, std::size_t records_from) {
  const bool objects = (!m.ours || m.ours.is(Value::Kind::object)) &&
                       (!m.theirs || m.theirs.is(Value::Kind::object)) &&
                       (!m.base || m.base.is(Value::Kind::object));
  const bool settled =
      same_value(m.ours, m.theirs) || same_value(m.base, m.ours) || same_value(m.base, m.theirs);
  // Pending records force the object form even when the metadata is settled: if ours deleted it
  // and theirs left it unchanged, the object written holds only the conflicts.
  if (!objects || (settled && records_.size() == records_from)) {
    merge_member(first, m, "metadata");
  } else {
    // The raw key is empty when no side has metadata, and the object is then created to carry the
    // records.
    open_member(first, m.raw_key.empty() ? "\"metadata\"" : m.raw_key);
    merge_object(m.base, m.ours, m.theirs, "metadata", records_from);
  }
  // min keeps resize from ever growing the list.
  records_.resize(std::min(records_.size(), records_from));
}

void ValueMerger::write_records(std::size_t from) {
  out_ += '{';
  for (std::size_t i = from; i < records_.size(); ++i) {
    const Record& r = records_[i];
    if (i != from) out_ += ',';
    // The path is built from decoded keys and needs escaping again, while the values are copied as
    // written.
    json::write_string(out_, r.path);
    out_ += ":{";
    if (r.ours) {
      out_ += "\"ours\":";
      write(r.ours);
    }
    if (r.theirs) {
      out_ += r.ours ? ",\"theirs\":" : "\"theirs\":";
      write(r.theirs);
    }
    out_ += '}';
  }
  out_ += '}';
}

}  // namespace ostrel::git
