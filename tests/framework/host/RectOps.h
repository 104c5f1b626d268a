// Rectangles compared and printed in test failures as top, left, bottom, right.
#pragma once

#include <ostream>

#include <qelplatform/MacTypes.h>

inline bool operator==(const Rect& a, const Rect& b) {
  return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

inline void PrintTo(const Rect& r, std::ostream* out) {
  *out << "{" << r.top << ", " << r.left << ", " << r.bottom << ", " << r.right << "}";
}
