// The benchmark's one table: sections of rows, each with its own title, column names and
// column alignment, printed as aligned text or as Markdown (one table per section, with the
// notes as paragraphs after it).
#ifndef QELBENCH_REPORTTABLE_H
#define QELBENCH_REPORTTABLE_H

#include <cstdio>
#include <string>
#include <vector>

namespace qelbench {

class ReportTable {
 public:
  // Starts a section: a title line, then a line of column names.
  void Section(const std::string& title, const std::vector<std::string>& columns);
  void Row(const std::vector<std::string>& cells);
  // A line of free text inside the current section (a note, a fixed-cost summary).
  void Note(const std::string& text);
  void Print(std::FILE* out, bool markdown) const;

 private:
  enum class Kind { kTitle, kColumns, kRow, kNote };
  struct TLine {
    Kind kind;
    std::vector<std::string> cells;
  };
  std::vector<TLine> fLines;
};

std::string Fixed(double value, int decimals);
// "PASS" or "FAIL" for a measured ratio against its floor; "n/a" when there is no measurement.
std::string Verdict(double ratio, double floor);

}  // namespace qelbench

#endif
