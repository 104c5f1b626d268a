// Internal to the platform: the vector row kernels of the fast copy paths, written once over a
// set of vector operations (TOps) so that each instruction set gets the same code: SSE2 in
// QuickDrawCopyFast.cpp, AVX2 in QuickDrawCopyAvx2.cpp. A kernel converts whole groups of
// TOps::kPixels pixels of one row and returns how many pixels it did; the caller finishes the
// row. Everything here has internal linkage, so that the instruction sets never mix.
//
// TOps supplies, on its vector type V: Load, Store, And, Or, AndNot (~k & a), Add16, Sub16,
// MulLo16, MulHiU16, CmpEq16, Slli16<n>, Srli16<n>, Srli32<n>, Set16, Set32, Zero, Packs32,
// UnpackLo16, UnpackHi16, Swap16 (the two bytes of every 16-bit lane exchanged), All (every
// byte set), Any (a byte set), and Order16, which puts 16-bit lanes loaded in pixel order into
// the order that Packs32 gives and back again (nothing for 128-bit vectors; the two middle
// quarters swapped for 256-bit ones, whose packs and unpacks work within halves).
#pragma once

#include <cstddef>
#include <cstdint>

namespace qel::platform {
namespace {

template <class TOps>
struct TVectorKernels {
  using V = typename TOps::V;
  static constexpr std::size_t kPixels = sizeof(V) / 2;  // one 16-bit lane per pixel

  // One vector per channel, a lane per pixel.
  struct TChannels {
    V fR, fG, fB;
  };
  // The stored bytes of a group: one vector at depth 16, two at depth 32.
  struct TStored {
    V fV[2];
  };

  static V Swap16(V v) { return TOps::Swap16(v); }

  template <int Depth>
  static TStored LoadGroup(const uint8_t* p) {
    if constexpr (Depth == 16)
      return TStored{{TOps::Load(p), TOps::Zero()}};
    else
      return TStored{{TOps::Load(p), TOps::Load(p + sizeof(V))}};
  }

  template <int Depth>
  static void StoreGroup(uint8_t* p, const TStored& v) {
    TOps::Store(p, v.fV[0]);
    if constexpr (Depth == 32) TOps::Store(p + sizeof(V), v.fV[1]);
  }

  // 16-bit pixels (stored bytes) as numbers 0RRRRRGGGGGBBBBB in lanes.
  static V Numbers16(V stored) { return TOps::Order16(Swap16(stored)); }

  // Channels of a group at the precision P (8 bits for a 32-bit destination, 5 for 16).
  template <int Depth, int P>
  static TChannels Channels(const TStored& g) {
    if constexpr (Depth == 16) {
      V v = Numbers16(g.fV[0]);
      if constexpr (P == 8) {
        // A 5-bit channel c widens to (c << 3) | (c >> 2), which is c * 33 / 4 rounded down.
        // Where c stands at bit k of the lane, the high half of (c << k) * (33 << (14 - k))
        // is exactly that; for blue (k = 0) the low half of c * 33 shifted by 2.
        return TChannels{TOps::MulHiU16(TOps::And(v, TOps::Set16(0x7C00)), TOps::Set16(33 << 4)),
                         TOps::MulHiU16(TOps::And(v, TOps::Set16(0x03E0)), TOps::Set16(33 << 9)),
                         TOps::template Srli16<2>(TOps::MulLo16(TOps::And(v, TOps::Set16(31)), TOps::Set16(33)))};
      } else {
        const V five = TOps::Set16(31);
        return TChannels{TOps::And(TOps::template Srli16<10>(v), five), TOps::And(TOps::template Srli16<5>(v), five),
                         TOps::And(v, five)};
      }
    } else {
      // Read as little-endian words, a 32-bit pixel is x | R << 8 | G << 16 | B << 24.
      const V byte = TOps::Set32(255);
      const V a = g.fV[0], b = g.fV[1];
      TChannels c{
          TOps::Packs32(TOps::And(TOps::template Srli32<8>(a), byte), TOps::And(TOps::template Srli32<8>(b), byte)),
          TOps::Packs32(TOps::And(TOps::template Srli32<16>(a), byte), TOps::And(TOps::template Srli32<16>(b), byte)),
          TOps::Packs32(TOps::template Srli32<24>(a), TOps::template Srli32<24>(b))};
      if constexpr (P == 5) {
        c.fR = TOps::template Srli16<3>(c.fR);
        c.fG = TOps::template Srli16<3>(c.fG);
        c.fB = TOps::template Srli16<3>(c.fB);
      }
      return c;
    }
  }

  template <int Depth>
  static TStored Pack(const TChannels& c) {
    if constexpr (Depth == 32) {
      V low = TOps::template Slli16<8>(c.fR);                   // bytes x, R
      V high = TOps::Or(c.fG, TOps::template Slli16<8>(c.fB));  // bytes G, B
      return TStored{{TOps::UnpackLo16(low, high), TOps::UnpackHi16(low, high)}};
    } else {
      V v = TOps::Or(TOps::Or(TOps::template Slli16<10>(c.fR), TOps::template Slli16<5>(c.fG)), c.fB);
      return TStored{{Swap16(TOps::Order16(v)), TOps::Zero()}};
    }
  }

  static V Select(V a, V b, V k) { return TOps::Or(TOps::And(k, b), TOps::AndNot(k, a)); }

  // Mine, but theirs where keep (a 16-bit lane per pixel, in channel order) is all ones.
  template <int Depth>
  static TStored Keeping(const TStored& mine, const TStored& theirs, V keep) {
    if constexpr (Depth == 32) {
      return TStored{{Select(mine.fV[0], theirs.fV[0], TOps::UnpackLo16(keep, keep)),
                      Select(mine.fV[1], theirs.fV[1], TOps::UnpackHi16(keep, keep))}};
    } else {
      return TStored{{Select(mine.fV[0], theirs.fV[0], TOps::Order16(keep)), mine.fV[1]}};
    }
  }

  // (s * (31 - m) + d * m + 15) / 31; the sum stays below 7921, where multiplying by 33826 and
  // keeping the top 12 of 32 bits divides by 31 exactly.
  static V Blend(V s, V d, V m) {
    V sum = TOps::Add16(TOps::Add16(TOps::MulLo16(s, TOps::Sub16(TOps::Set16(31), m)), TOps::MulLo16(d, m)),
                        TOps::Set16(15));
    return TOps::template Srli16<4>(TOps::MulHiU16(sum, TOps::Set16(static_cast<short>(33826))));
  }

  template <int Src, int Dst, bool Masked>
  static std::size_t Row(const uint8_t* s, const uint8_t* m, uint8_t* d, std::size_t n) {
    constexpr std::size_t kSrcBytes = Src / 8, kDstBytes = Dst / 8;
    constexpr int kPrecision = Dst == 32 ? 8 : 5;
    std::size_t j = 0;
    for (; j + kPixels <= n; j += kPixels) {
      const uint8_t* sp = s + j * kSrcBytes;
      uint8_t* dp = d + j * kDstBytes;
      if constexpr (!Masked && Src == Dst) {
        // Same depth: the pixels themselves with the bits that carry no colour cleared.
        const V keep = Src == 16 ? TOps::Set16(static_cast<short>(0xFF7F)) : TOps::Set32(static_cast<int>(0xFFFFFF00u));
        for (std::size_t k = 0; k < kPixels * kSrcBytes; k += sizeof(V))
          TOps::Store(dp + k, TOps::And(TOps::Load(sp + k), keep));
      } else if constexpr (!Masked) {
        StoreGroup<Dst>(dp, Pack<Dst>(Channels<Src, kPrecision>(LoadGroup<Src>(sp))));
      } else {
        // A group whose mask is wholly white keeps the destination; a wholly black one shows
        // the source without reading the destination.
        const V white = TOps::Set16(0x7FFF);
        V level = TOps::And(Numbers16(TOps::Load(m + 2 * j)), white);
        V keep = TOps::CmpEq16(level, white);
        if (TOps::All(keep)) continue;
        TChannels c = Channels<Src, kPrecision>(LoadGroup<Src>(sp));
        if (TOps::All(TOps::CmpEq16(level, TOps::Zero()))) {
          StoreGroup<Dst>(dp, Pack<Dst>(c));
          continue;
        }
        const V five = TOps::Set16(31);
        TStored old = LoadGroup<Dst>(dp);
        TChannels under = Channels<Dst, kPrecision>(old);
        c.fR = Blend(c.fR, under.fR, TOps::template Srli16<10>(level));
        c.fG = Blend(c.fG, under.fG, TOps::And(TOps::template Srli16<5>(level), five));
        c.fB = Blend(c.fB, under.fB, TOps::And(level, five));
        TStored out = Pack<Dst>(c);
        StoreGroup<Dst>(dp, TOps::Any(keep) ? Keeping<Dst>(out, old, keep) : out);
      }
    }
    return j;
  }
};

}  // namespace
}  // namespace qel::platform
