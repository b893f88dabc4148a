// Fixed-width integers of Limbs x 64 bits in two's complement, for the report's
// exact sums: squared errors, weighted distance moments and the products formed
// from them. Arithmetic wraps modulo 2^(64 x Limbs), like the hardware integers;
// every caller sizes its type so that its values never come near the limit.
#pragma once

#include <cmath>
#include <cstdint>

// 128-bit integers of the compiler (__extension__ keeps -Wpedantic quiet).
__extension__ typedef __int128 Int128;
__extension__ typedef unsigned __int128 UInt128;

template <int Limbs>
struct WideInt {
  std::uint64_t Limb[Limbs] = {};  // least significant first

  static WideInt Of(Int128 value) {
    WideInt w;
    const auto bits = static_cast<UInt128>(value);
    w.Limb[0] = static_cast<std::uint64_t>(bits);
    if constexpr (Limbs > 1) w.Limb[1] = static_cast<std::uint64_t>(bits >> 64);
    const std::uint64_t extension = value < 0 ? ~std::uint64_t{0} : 0;
    for (int i = 2; i < Limbs; i++) w.Limb[i] = extension;
    return w;
  }

  // The same value in another width; a narrower one keeps the low limbs.
  template <int Other>
  WideInt<Other> As() const {
    WideInt<Other> w;
    const std::uint64_t extension = IsNegative() ? ~std::uint64_t{0} : 0;
    for (int i = 0; i < Other; i++) w.Limb[i] = i < Limbs ? Limb[i] : extension;
    return w;
  }

  bool IsNegative() const { return (Limb[Limbs - 1] >> 63) != 0; }
  bool IsZero() const {
    for (std::uint64_t l : Limb) {
      if (l != 0) return false;
    }
    return true;
  }

  WideInt& operator+=(const WideInt& other) {
    unsigned carry = 0;
    for (int i = 0; i < Limbs; i++) {
      const UInt128 sum = static_cast<UInt128>(Limb[i]) + other.Limb[i] + carry;
      Limb[i] = static_cast<std::uint64_t>(sum);
      carry = static_cast<unsigned>(sum >> 64);
    }
    return *this;
  }

  WideInt& operator-=(const WideInt& other) {
    unsigned borrow = 0;
    for (int i = 0; i < Limbs; i++) {
      const UInt128 difference = static_cast<UInt128>(Limb[i]) - other.Limb[i] - borrow;
      Limb[i] = static_cast<std::uint64_t>(difference);
      borrow = static_cast<unsigned>(difference >> 64) & 1;
    }
    return *this;
  }

  WideInt& operator+=(Int128 value) { return *this += Of(value); }

  WideInt Negated() const {
    WideInt zero;
    zero -= *this;
    return zero;
  }

  // Shifted left by 0 <= bits < 64 x Limbs.
  WideInt ShiftedLeft(int bits) const {
    WideInt w;
    const int limbs = bits / 64;
    const int rest = bits % 64;
    for (int i = Limbs - 1; i >= limbs; i--) {
      std::uint64_t l = Limb[i - limbs] << rest;
      if (rest != 0 && i - limbs > 0) l |= Limb[i - limbs - 1] >> (64 - rest);
      w.Limb[i] = l;
    }
    return w;
  }

  friend WideInt operator+(WideInt a, const WideInt& b) { return a += b; }
  friend WideInt operator-(WideInt a, const WideInt& b) { return a -= b; }

  // The product modulo 2^(64 x Limbs), which is the signed product whenever that fits.
  friend WideInt operator*(const WideInt& a, const WideInt& b) {
    WideInt product;
    for (int i = 0; i < Limbs; i++) {
      std::uint64_t carry = 0;
      for (int j = 0; i + j < Limbs; j++) {
        const UInt128 term =
            static_cast<UInt128>(a.Limb[i]) * b.Limb[j] + product.Limb[i + j] + carry;
        product.Limb[i + j] = static_cast<std::uint64_t>(term);
        carry = static_cast<std::uint64_t>(term >> 64);
      }
    }
    return product;
  }

  friend bool operator==(const WideInt& a, const WideInt& b) {
    for (int i = 0; i < Limbs; i++) {
      if (a.Limb[i] != b.Limb[i]) return false;
    }
    return true;
  }
};

namespace wideint_detail {

// Magnitude of a value as unsigned limbs (the most negative value included).
template <int Limbs>
WideInt<Limbs> Magnitude(const WideInt<Limbs>& value) {
  return value.IsNegative() ? value.Negated() : value;
}

}  // namespace wideint_detail

// The double nearest to the value, ties to even.
template <int Limbs>
double ToDouble(const WideInt<Limbs>& value) {
  const WideInt<Limbs> m = wideint_detail::Magnitude(value);
  int top = Limbs - 1;
  while (top > 0 && m.Limb[top] == 0) top--;
  double magnitude;
  if (top == 0) {
    magnitude = static_cast<double>(m.Limb[0]);
  } else {
    // The 64 bits below the leading one's position, with every bit further
    // down folded into the lowest as a sticky bit; one conversion then rounds
    // as the whole value would.
    const int lead = 63 - __builtin_clzll(m.Limb[top]);  // bit within the top limb
    std::uint64_t window = m.Limb[top];
    bool sticky = false;
    if (lead != 63) {
      window = (window << (63 - lead)) | (m.Limb[top - 1] >> (lead + 1));
      sticky = (m.Limb[top - 1] << (63 - lead)) != 0;
    } else {
      sticky = m.Limb[top - 1] != 0;
    }
    for (int i = top - 2; i >= 0 && !sticky; i--) sticky = m.Limb[i] != 0;
    if (sticky) window |= 1;
    magnitude = std::ldexp(static_cast<double>(window), 64 * top + lead - 63);
  }
  return value.IsNegative() ? -magnitude : magnitude;
}

// Characters of the longest decimal text of a width, terminator included.
template <int Limbs>
constexpr int WideTextSize() {
  return 20 * Limbs + 2;
}

// Writes the value in decimal, a minus sign before a negative one, and a
// terminator into text, which must hold WideTextSize<Limbs>() characters.
// Returns the number of characters written before
// the terminator.
template <int Limbs>
int DecimalText(const WideInt<Limbs>& value, char* text) {
  constexpr std::uint64_t kChunk = 10000000000000000000ULL;  // 10^19
  WideInt<Limbs> m = wideint_detail::Magnitude(value);
  // Chunks of 19 digits, least significant first.
  std::uint64_t chunks[Limbs * 64 / 63 + 1];
  int count = 0;
  do {
    UInt128 remainder = 0;
    for (int i = Limbs - 1; i >= 0; i--) {
      const UInt128 part = (remainder << 64) | m.Limb[i];
      m.Limb[i] = static_cast<std::uint64_t>(part / kChunk);
      remainder = part % kChunk;
    }
    chunks[count++] = static_cast<std::uint64_t>(remainder);
  } while (!m.IsZero());

  int length = 0;
  if (value.IsNegative()) text[length++] = '-';
  for (int c = count - 1; c >= 0; c--) {
    char digits[19];
    int n = 0;
    std::uint64_t chunk = chunks[c];
    do {
      digits[n++] = static_cast<char>('0' + chunk % 10);
      chunk /= 10;
    } while (chunk != 0);
    if (c != count - 1) {
      while (n < 19) digits[n++] = '0';  // inner chunks keep their leading zeros
    }
    while (n > 0) text[length++] = digits[--n];
  }
  text[length] = '\0';
  return length;
}

// Decimal text of a 128-bit integer; text holds WideTextSize<2>() characters.
inline int DecimalText(Int128 value, char* text) {
  return DecimalText(WideInt<2>::Of(value), text);
}
