/*
 * Checks the three-way merge of notebooks, with base, ours and theirs mostly written in a short
 * layout that notebook() expands to JSON in its clean form. Expected results go through the same
 * cleaning, so most comparisons are of whole texts, spacing included. A table carries the usual
 * cases of cells, lines and metadata; separate tests cover marker settings, outputs, ids and
 * refused input. The remaining tests take the search for conflicts left in a notebook, alone and
 * on a merge's result, and the common subsequence of two number lists.
 */
#include "git/merge/merge.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "git/clean/clean.hpp"
#include "git/clean/leftover_conflicts.hpp"
#include "git/merge/line_merge.hpp"
#include "json/writer.hpp"

namespace ostrel::git {
namespace {

// A notebook written short: `METADATA## CELL ; CELL ...`, the metadata (a JSON object) optional.
// A cell is `[md:]ID=SOURCE`, a markdown cell with md:, without an id when ID is empty (the
// notebook is then of format 4.4); `|` in SOURCE ends a line.
std::string notebook(std::string_view layout) {
  std::string metadata = "{}";
  if (const std::size_t end = layout.find("##"); end != std::string_view::npos) {
    metadata = layout.substr(0, end);
    layout.remove_prefix(end + 2);
  }
  std::string cells;
  // One cell without an id turns this off for the whole notebook, since the format version belongs
  // to the file: 4.5 requires an id on every cell, 4.4 has none.
  bool ids = true;
  while (!layout.empty()) {
    const std::size_t end = layout.find(" ; ");
    std::string_view cell = layout.substr(0, end);
    layout.remove_prefix(end == std::string_view::npos ? layout.size() : end + 3);
    while (cell.starts_with(' '))
      cell.remove_prefix(1);
    const bool markdown = cell.starts_with("md:");
    if (markdown) cell.remove_prefix(3);
    // The first = ends the id, so later ones belong to the source: a=1|=======|2 has the id a and
    // a line of seven equals signs. A cell needs one, or its whole text would become both id and
    // source.
    const std::size_t eq = cell.find('=');
    const std::string_view id = cell.substr(0, eq);
    std::string source(cell.substr(eq + 1));
    for (char& c : source)
      if (c == '|') c = '\n';
    cells += cells.empty() ? "{" : ",{";
    cells += markdown ? R"("cell_type":"markdown",)"
                      : R"("cell_type":"code","execution_count":null,"outputs":[],)";
    if (id.empty()) {
      ids = false;
    } else {
      cells += "\"id\":";
      json::write_string(cells, id);
      cells += ',';
    }
    cells += R"("metadata":{},"source":[)";
    for (const std::string_view line : split_lines(source)) {
      // A written string ends in a quote, so the last character is [ only before the first line.
      if (cells.back() != '[') cells += ',';
      json::write_string(cells, line);
    }
    cells += "]}";
  }
  std::string text = R"({"cells":[)" + cells + R"(],"metadata":)" + metadata +
                     R"(,"nbformat":4,"nbformat_minor":)" + (ids ? "5" : "4") + "}";
  // The clean form makes notebooks comparable as text. EXPECT is used because ASSERT cannot return
  // from a function that yields a value.
  std::string clean;
  EXPECT_TRUE(clean_notebook(text, &clean).has_value()) << text;
  return clean;
}

struct MergeCase {
  const char* name;
  const char* base;
  const char* ours;
  const char* theirs;
  // A | at the end is a final line feed: the closing marker line has one even where the edited
  // last line had none.
  const char* merged;
  // Counts marked regions and metadata values, not cells: one cell with two marked regions gives
  // 2.
  std::size_t conflicts;
};

const std::vector<MergeCase>& merge_cases() {
  // A metadata conflict cannot use marker lines, so ours stays in place and the values are
  // recorded under ostrel_conflicts, keyed by path. A side that deleted the key has no value to
  // record: the entry then holds the other side alone, and the changed value is kept. A cell
  // deleted on one side and edited on the other also stays, with a single marker line at its top
  // and no closing one.
  static const std::vector<MergeCase> cases = {
      {"edits of different cells", "a=x ; b=y", "a=x1 ; b=y", "a=x ; b=y1", "a=x1 ; b=y1", 0},
      {"edits of different lines of one cell", "a=1|2|3", "a=1o|2|3", "a=1|2|3t", "a=1o|2|3t", 0},
      {"the same change on both sides, once", "a=1 ; b=2", "a=1 ; b=3", "a=1 ; b=3", "a=1 ; b=3",
       0},
      {"two edits of one line, between markers in the cell", "a=1|2|3", "a=1|2o|3", "a=1|2t|3",
       "a=1|<<<<<<< ours|2o|=======|2t|>>>>>>> theirs|3", 1},
      {"edits of neighbouring lines touch, as in git", "a=1|2|3", "a=1o|2|3", "a=1|2t|3",
       "a=<<<<<<< ours|1o|2|=======|1|2t|>>>>>>> theirs|3", 1},
      {"a conflict on a last line without a line feed", "a=1|2", "a=1|2o", "a=1|2t",
       "a=1|<<<<<<< ours|2o|=======|2t|>>>>>>> theirs|", 1},
      {"lines alike at both ends of a conflict stay outside it", "a=1", "a=x|2o|y", "a=x|2t|y",
       "a=x|<<<<<<< ours|2o|=======|2t|>>>>>>> theirs|y", 1},
      {"conflicts three lines apart are one", "a=1|x|y|z|2", "a=1o|x|y|z|2o", "a=1t|x|y|z|2t",
       "a=<<<<<<< ours|1o|x|y|z|2o|=======|1t|x|y|z|2t|>>>>>>> theirs|", 1},
      {"conflicts four lines apart are two", "a=1|w|x|y|z|2", "a=1o|w|x|y|z|2o", "a=1t|w|x|y|z|2t",
       "a=<<<<<<< ours|1o|=======|1t|>>>>>>> theirs|w|x|y|z|<<<<<<< ours|2o|=======|2t|>>>>>>> "
       "theirs|",
       2},
      {"cells appended on both sides, ours first", "a=x", "a=x ; b=o", "a=x ; c=t",
       "a=x ; b=o ; c=t", 0},
      {"cells inserted at one place on both sides, ours first", "a=x ; z=z", "a=x ; b=o ; z=z",
       "a=x ; c=t ; z=z", "a=x ; b=o ; c=t ; z=z", 0},
      {"one cell inserted on both sides, once", "a=x", "n=new ; a=x", "n=new ; a=x", "n=new ; a=x",
       0},
      {"inserts at different places", "a=x ; b=y", "o=o ; a=x ; b=y", "a=x ; b=y ; t=t",
       "o=o ; a=x ; b=y ; t=t", 0},
      {"a cell deleted on one side, unchanged on the other", "a=x ; b=y ; c=z", "a=x ; c=z",
       "a=x ; b=y ; c=z1", "a=x ; c=z1", 0},
      {"a cell deleted on both sides", "a=x ; b=y", "a=x", "a=x", "a=x", 0},
      {"a cell deleted on one side and edited on the other is kept, marked", "a=x ; b=y", "a=x",
       "a=x ; b=y1", "a=x ; b=<<<<<<< deleted in ours, changed in theirs|y1", 1},
      {"the same, the other way round", "a=x ; b=y ; c=z", "a=x ; b=y1 ; c=z", "a=x ; c=z",
       "a=x ; b=<<<<<<< deleted in theirs, changed in ours|y1 ; c=z", 1},
      {"a deleted cell and an insert beside it", "a=x ; b=y", "a=x", "a=x ; b=y ; c=t", "a=x ; c=t",
       0},
      {"a cell's type changed on one side", "a=x", "md:a=x", "a=x|y", "md:a=x|y", 0},
      {"notebook metadata: different keys on both sides", R"({"k":1}## a=x)",
       R"({"k":1,"o":2}## a=x)", R"({"k":1,"t":3}## a=x)", R"({"k":1,"o":2,"t":3}## a=x)", 0},
      {"notebook metadata: nested keys merge one by one",
       R"({"kernelspec":{"name":"p","display_name":"P"}}## a=x)",
       R"({"kernelspec":{"name":"p2","display_name":"P"}}## a=x)",
       R"({"kernelspec":{"name":"p","display_name":"P3"}}## a=x)",
       R"({"kernelspec":{"name":"p2","display_name":"P3"}}## a=x)", 0},
      {"notebook metadata: one value changed two ways keeps ours, theirs recorded",
       R"({"k":1}## a=x)", R"({"k":2}## a=x)", R"({"k":3}## a=x)",
       R"({"k":2,"ostrel_conflicts":{"metadata/k":{"ours":2,"theirs":3}}}## a=x)", 1},
      {"notebook metadata: changed against deleted keeps the change", R"({"k":1}## a=x)",
       R"({}## a=x)", R"({"k":3}## a=x)",
       R"({"k":3,"ostrel_conflicts":{"metadata/k":{"theirs":3}}}## a=x)", 1},
      {"without ids: cells aligned on content", "=x ; =y ; =z", "=x1 ; =y ; =z ; =new",
       "=x ; =y ; =z1", "=x1 ; =y ; =z1 ; =new", 0},
      {"without ids: lines of one cell edited on both sides", "=keep ; =1|2|3|4",
       "=keep ; =1o|2|3|4", "=keep ; =1|2|3|4t", "=keep ; =1o|2|3|4t", 0},
      {"without ids: an insert before an edited cell", "=1|2|3", "=new ; =1o|2|3", "=1|2|3t",
       "=new ; =1o|2|3t", 0},
      {"without ids: the same cell added on both sides, once", "=x", "=x ; =n", "=x ; =n",
       "=x ; =n", 0},
      {"an empty base: the file added on both sides alike", "", "a=x ; b=y", "a=x ; b=y",
       "a=x ; b=y", 0},
      {"an empty base: two different additions of one cell", "", "a=x|o", "a=x|t",
       "a=x|<<<<<<< ours|o|=======|t|>>>>>>> theirs|", 1},
  };
  return cases;
}

TEST(Merge, TableOfThreeWayCases) {
  for (const MergeCase& c : merge_cases()) {
    SCOPED_TRACE(c.name);
    // notebook() would turn an empty layout into a valid notebook with no cells, so a base that
    // does not exist is passed as an empty string instead.
    const std::string base = *c.base == '\0' ? std::string() : notebook(c.base);
    auto got = merge_notebooks(base, notebook(c.ours), notebook(c.theirs), Markers{});
    ASSERT_TRUE(got.has_value()) << got.error().shown();
    EXPECT_EQ(got->text, notebook(c.merged));
    EXPECT_EQ(got->conflicts, c.conflicts);
  }
}

TEST(Merge, MarkersTakeTheirSizeAndLabels) {
  // Size 3 replaces the default seven characters. The base label o appears nowhere in the result,
  // as a conflict shows the two sides without the base text.
  const Markers m{.size = 3, .ours = "HEAD", .base = "o", .theirs = "feature"};
  auto got = merge_notebooks(notebook("a=1"), notebook("a=2"), notebook("a=3"), m);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->text, notebook("a=<<< HEAD|2|===|3|>>> feature|"));
}

TEST(Merge, CellMetadataConflictIsRecordedInTheCell) {
  const auto cell = [](std::string_view tags, std::string_view source) {
    return R"({"cells":[{"cell_type":"code","execution_count":null,"id":"a","metadata":{"tags":)" +
           std::string(tags) + R"(},"outputs":[],"source":[")" + std::string(source) +
           R"("]}],"metadata":{},"nbformat":4,"nbformat_minor":5})";
  };
  // The tags go from [] to ["o"] and to ["t"], while only theirs changes the source, so y is taken
  // and the one conflict is that of the tags.
  auto got =
      merge_notebooks(cell("[]", "x"), cell(R"(["o"])", "x"), cell(R"(["t"])", "y"), Markers{});
  ASSERT_TRUE(got.has_value());
  std::string want;
  ASSERT_TRUE(clean_notebook(
      R"({"cells":[{"cell_type":"code","execution_count":null,"id":"a","metadata":{)"
      R"("ostrel_conflicts":{"metadata/tags":{"ours":["o"],"theirs":["t"]}},"tags":["o"]},)"
      R"("outputs":[],"source":["y"]}],"metadata":{},"nbformat":4,"nbformat_minor":5})",
      &want));
  EXPECT_EQ(got->text, want);
  EXPECT_EQ(got->conflicts, 1U);
}

TEST(Merge, OutputsAndCountsAreClearedFirst) {
  // Not passed through notebook(), whose cleaning would drop the outputs. Once the merge clears
  // the count 7 and the stream, ours equals the base, and the result is theirs with its added
  // cell.
  const std::string with_outputs =
      R"({"cells":[{"cell_type":"code","execution_count":7,"id":"a","metadata":{},"outputs":[)"
      R"({"output_type":"stream","name":"stdout","text":["hi\n"]}],"source":["x"]}],)"
      R"("metadata":{},"nbformat":4,"nbformat_minor":5})";
  auto got = merge_notebooks(notebook("a=x"), with_outputs, notebook("a=x ; b=y"), Markers{});
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->text, notebook("a=x ; b=y"));
  EXPECT_EQ(got->conflicts, 0U);
}

TEST(Merge, FailsOnWhatIsNotANotebookWithCells) {
  const std::string nb = notebook("a=x");
  // The four inputs fail at different depths: no JSON, a root that is no object, no cells member,
  // and cells that are no array. An empty base is accepted in the table above, but a base with
  // text must be a notebook.
  for (const char* other : {"not json", "[1]", R"({"worksheets":[]})", R"({"cells":{}})"}) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(merge_notebooks(nb, other, nb, Markers{}).has_value());
    EXPECT_FALSE(merge_notebooks(other, nb, nb, Markers{}).has_value());
  }
}

// The cells' ids of a merged notebook, in order ("-" for a cell without one).
std::vector<std::string> ids_of(std::string_view text) {
  std::vector<std::string> ids;
  auto tree = Document::read(text);
  EXPECT_TRUE(tree.has_value());
  const Value& root = tree->root();
  const Member* cells = tree->find(root, "cells");
  for (const Value& cell : tree->elements(cells->value)) {
    const Member* id = tree->find(cell, "id");
    ids.push_back(id != nullptr ? tree->decoded(id->value) : "-");
  }
  return ids;
}

TEST(Merge, EveryCellOfAFormatWithIdsGetsOneOfItsOwn) {
  // Ours gives both cells one id, theirs gives one cell an id the schema refuses and inserts a
  // cell without any: the result of format 4.5 needs an id on every cell, unique, valid.
  const std::string base = notebook("a=x ; b=y");
  const std::string ours = notebook("a=x ; a=y");
  std::string theirs = notebook("a=x ; bad id!=y ; n=new");
  // notebook() leaves out an empty id and lowers the format to 4.4, so the empty id is put into
  // the finished text. The searched string has the space that the clean form writes after a colon.
  const std::string id_n = "\"id\": \"n\"";
  theirs.replace(theirs.find(id_n), id_n.size(), "\"id\": \"\"");
  auto got = merge_notebooks(base, ours, theirs, Markers{});
  ASSERT_TRUE(got.has_value()) << got.error().shown();
  const auto ids = ids_of(got->text);
  ASSERT_EQ(ids.size(), 3U) << got->text;
  EXPECT_EQ(ids[0], "a");
  // The first cell keeps a. The second has that id again in ours and an invalid one in theirs, the
  // third an empty one, so both get new ids of eight hex digits.
  for (const std::string& id : {ids[1], ids[2]}) {
    EXPECT_EQ(id.size(), 8U) << got->text;
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << got->text;
  }
  EXPECT_NE(ids[1], ids[2]);
  // Made from content: the same merge gives the same ids.
  EXPECT_EQ(merge_notebooks(base, ours, theirs, Markers{})->text, got->text);
}

TEST(Merge, NoIdsBeforeFormat4Point5) {
  // All three of format 4.4, one side with ids all the same: the result has none.
  std::string with_ids = notebook("a=x ; b=y");
  // notebook() writes minor version 5 when all cells have ids, so the version is lowered in the
  // text while the ids stay.
  const std::string minor = "\"nbformat_minor\": 5";
  with_ids.replace(with_ids.find(minor), minor.size(), "\"nbformat_minor\": 4");
  auto got = merge_notebooks(notebook("=x ; =y"), with_ids, notebook("=x ; =y1"), Markers{});
  ASSERT_TRUE(got.has_value()) << got.error().shown();
  EXPECT_EQ(got->text, notebook("=x ; =y1"));
}

TEST(LeftoverConflicts, FoundInSourcesAndRecords) {
  struct Case {
    const char* name;
    const char* notebook;
    const char* found;
  };
  // A marker starts its line with at least seven < or >, then a space or the line's end. A line of
  // = is not enough, since it also underlines a markdown title. The items of a source list are
  // searched as one text: >>>> ending one item and >>> b starting the next make the seven of
  // >>>>>>> b. Cells are numbered from 1, and an id is named only where there is one.
  const Case cases[] = {
      {"markers in a list of lines", R"({"cells":[{"id":"c1","source":["x\n","<<<<<<< ours\n"]}]})",
       "n.ipynb: cell 1 (id c1): conflict markers left in its source\n"},
      {"a marker line cut over two items, in a string, longer, at the end",
       R"({"cells":[{"source":"ok"},{"source":["a\n>>>>",">>> b"]},{"source":"<<<<<<<<"}]})",
       "n.ipynb: cell 2: conflict markers left in its source\n"
       "n.ipynb: cell 3: conflict markers left in its source\n"},
      {"a format 3 code cell",
       R"({"nbformat":3,"worksheets":[{"cells":[{"input":"x\n>>>>>>> theirs"}]}]})",
       "n.ipynb: cell 1: conflict markers left in its source\n"},
      {"records in a cell and in the notebook",
       R"({"cells":[{"metadata":{"ostrel_conflicts":{}},"source":[]}],)"
       R"("metadata":{"ostrel_conflicts":{}}})",
       "n.ipynb: cell 1: a merge conflict left unresolved in its metadata (ostrel_conflicts)\n"
       "n.ipynb: a merge conflict left unresolved in the notebook's metadata (ostrel_conflicts)\n"},
      {"look-alikes are not markers",
       R"({"cells":[{"source":["Title\n","=======\n","<<<<<<<x\n"," <<<<<<< \n","<<<<<< six"]}]})",
       ""},
      {"a record's name in a source is not a record",
       R"({"cells":[{"source":"ostrel_conflicts"}]})", ""},
      {"not a notebook", "<<<<<<< ours", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(leftover_conflicts_text("n.ipynb", c.notebook), c.found);
  }
}

TEST(Merge, ConflictsLeftByTheMergeAreFound) {
  // Ties the merge to the search: if the form of the markers changed in one of them alone, a
  // conflict could be committed unnoticed, and this test would fail.
  auto got = merge_notebooks(notebook("a=1 ; b=x"), notebook("a=2 ; b=x"), notebook("a=3 ; b=x"),
                             Markers{});
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(leftover_conflicts_text("n.ipynb", got->text),
            "n.ipynb: cell 1 (id a): conflict markers left in its source\n");
  EXPECT_EQ(leftover_conflicts_text("n.ipynb", notebook("a=1 ; b=x")), "");
}

TEST(LineMerge, LongestCommonSubsequence) {
  const std::vector<std::uint32_t> a{1, 2, 3, 4, 5, 6};
  const std::vector<std::uint32_t> b{0, 2, 4, 3, 5, 7, 6};
  const auto pairs = common_subsequence(a, b);
  // 2, 5 and 6 are common in order, and either 3 or 4 fits between them, as b has these two
  // swapped. Two answers of length 4 are right, so the pairs of indices are checked by their
  // properties and not by value.
  ASSERT_EQ(pairs.size(), 4U);
  for (const auto& [i, j] : pairs)
    EXPECT_EQ(a[i], b[j]);
  // Both indices must rise strictly, which keeps the order and uses no element twice.
  for (std::size_t k = 1; k < pairs.size(); ++k) {
    EXPECT_LT(pairs[k - 1].first, pairs[k].first);
    EXPECT_LT(pairs[k - 1].second, pairs[k].second);
  }
}

// A source with a lone surrogate escape, which git-ostrel reads as the notebook application does,
// merges line by line and keeps the escape as written.
TEST(Merge, LoneSurrogatesInASourceStayEscapes) {
  // notebook() would escape the backslash and so lose the surrogate escape. Here lines is a
  // finished JSON array, pasted in as it is.
  const auto cell = [](std::string_view lines) {
    return joined({R"({"cells":[{"cell_type":"code","execution_count":null,"id":"a",)",
                   R"("metadata":{},"outputs":[],"source":)", lines,
                   R"(}],"metadata":{},"nbformat":4,"nbformat_minor":5})"});
  };
  auto got = merge_notebooks(cell(R"(["s = '\ud800'\n", "x\n", "m\n", "n\n", "y"])"),
                             cell(R"(["s = '\ud800'\n", "x1\n", "m\n", "n\n", "y"])"),
                             cell(R"(["s = '\ud800'\n", "x\n", "m\n", "n\n", "y1"])"), Markers{});
  ASSERT_TRUE(got.has_value()) << got.error().shown();
  EXPECT_EQ(got->conflicts, 0U);
  EXPECT_NE(got->text.find(R"("s = '\ud800'\n")"), std::string::npos) << got->text;
  EXPECT_NE(got->text.find(R"("x1\n")"), std::string::npos) << got->text;
}

}  // namespace
}  // namespace ostrel::git
