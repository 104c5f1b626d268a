/*
 * Collects a report line by line and lays it out only when it is printed. Section, Row and Note
 * append tagged lines to one list, whose order is the order of the output. Print cuts that list at
 * the title lines and goes over each piece twice, first for the column widths, then to write it.
 * Fixed and Verdict make cell texts, with n/a standing for a number that is not finite or not
 * above zero.
 */
#include "ReportTable.h"

#include <algorithm>
#include <cmath>

namespace qelbench {

void ReportTable::Section(const std::string& title, const std::vector<std::string>& columns) {
  fLines.push_back({Kind::kTitle, {title}});
  fLines.push_back({Kind::kColumns, columns});
}

void ReportTable::Row(const std::vector<std::string>& cells) { fLines.push_back({Kind::kRow, cells}); }

void ReportTable::Note(const std::string& text) { fLines.push_back({Kind::kNote, {text}}); }

void ReportTable::Print(std::FILE* out, bool markdown) const {
  // Columns are aligned within a section; every section starts with a rule and its title.
  size_t first = 0;
  while (first < fLines.size()) {
    // Starting one past first means each turn consumes at least one line; lines added before any
    // title form a piece of their own.
    size_t last = first + 1;
    while (last < fLines.size() && fLines[last].kind != Kind::kTitle) ++last;
    size_t columns = 0;
    for (size_t i = first; i < last; ++i)
      if (fLines[i].kind == Kind::kColumns || fLines[i].kind == Kind::kRow)
        columns = std::max(columns, fLines[i].cells.size());
    std::vector<size_t> width(columns, 0);
    for (size_t i = first; i < last; ++i)
      if (fLines[i].kind == Kind::kColumns || fLines[i].kind == Kind::kRow)
        for (size_t c = 0; c < fLines[i].cells.size(); ++c) width[c] = std::max(width[c], fLines[i].cells[c].size());
    // Two spaces part the columns: widths of 5 and 8 make 15.
    size_t total = 0;
    for (size_t c = 0; c < columns; ++c) total += width[c] + (c ? 2 : 0);

    auto printCells = [&](const std::vector<std::string>& cells) {
      std::string text = markdown ? "|" : "";
      for (size_t c = 0; c < columns; ++c) {
        std::string cell = c < cells.size() ? cells[c] : "";
        // Widths count bytes, not characters. The min keeps the unsigned subtraction from
        // wrapping.
        std::string pad(width[c] - std::min(width[c], cell.size()), ' ');
        if (markdown)
          text += " " + cell + " |";
        else
          text += (c ? "  " : "") + (c == 0 ? cell + pad : pad + cell);
      }
      while (!text.empty() && text.back() == ' ') text.pop_back();
      std::fprintf(out, "%s\n", text.c_str());
    };
    std::vector<std::string> laterNotes;  // Markdown keeps a section's rows in one table
    for (size_t i = first; i < last; ++i) {
      const TLine& line = fLines[i];
      switch (line.kind) {
        // The index runs over the whole list, so only a title at its very start goes without a
        // blank line before it in Markdown.
        case Kind::kTitle:
          if (markdown)
            std::fprintf(out, "%s**%s**\n\n", i ? "\n" : "", line.cells[0].c_str());
          else
            std::fprintf(out, "%s\n%s\n", std::string(std::max<size_t>(total, 40), '-').c_str(), line.cells[0].c_str());
          break;
        case Kind::kColumns:
          printCells(line.cells);
          if (markdown) {
            std::string rule = "|";
            for (size_t c = 0; c < columns; ++c) rule += c == 0 ? " :--- |" : " ---: |";
            std::fprintf(out, "%s\n", rule.c_str());
          }
          break;
        case Kind::kRow: printCells(line.cells); break;
        case Kind::kNote:
          if (markdown)
            laterNotes.push_back(line.cells[0]);
          else
            std::fprintf(out, "  %s\n", line.cells[0].c_str());
          break;
      }
    }
    for (const std::string& note : laterNotes) std::fprintf(out, "\n%s\n", note.c_str());
    first = last;
  }
}

std::string Fixed(double value, int decimals) {
  if (!std::isfinite(value) || value <= 0) return "n/a";
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string Verdict(double ratio, double floor) {
  if (!std::isfinite(ratio) || ratio <= 0) return "n/a";
  // The unrounded ratio is compared: 0.8996 prints as 0.900 with three decimals and still fails a
  // floor of 0.9.
  return ratio >= floor ? "PASS" : "FAIL";
}

}  // namespace qelbench
