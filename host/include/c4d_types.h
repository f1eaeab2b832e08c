// Basic value types of the host SDK surface.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

using Int16 = std::int16_t;
using UInt16 = std::uint16_t;
using Int32 = std::int32_t;
using UInt32 = std::uint32_t;
using Int64 = std::int64_t;
using UInt64 = std::uint64_t;
using Int = std::int64_t;
using UInt = std::uint64_t;
using Float = double;
using Float32 = float;
using Float64 = double;
using Bool = bool;
using Char = char;
using UChar = unsigned char;
using Utf32Char = char32_t;

constexpr Int32 LIMIT_MAX_INT32 = 2147483647;
// Written as one less than the negated maximum, so the expression stays in Int32 and never needs
// the literal 2147483648, which does not fit it.
constexpr Int32 LIMIT_MIN_INT32 = -2147483647 - 1;

// Three 64-bit components; the host's position, rotation, scale and colour type.
struct Vector
{
  // All three components start at zero, so a default Vector is the origin.
  Float x = 0.0;
  Float y = 0.0;
  Float z = 0.0;

  constexpr Vector() = default;
  constexpr Vector(Float xIn, Float yIn, Float zIn) : x(xIn), y(yIn), z(zIn) {}
  // Explicit, so a lone Float never turns silently into a Vector; Vector(1.0) is (1, 1, 1).
  constexpr explicit Vector(Float all) : x(all), y(all), z(all) {}

  constexpr Vector operator+(const Vector& o) const { return {x + o.x, y + o.y, z + o.z}; }
  constexpr Vector operator-(const Vector& o) const { return {x - o.x, y - o.y, z - o.z}; }
  constexpr Vector operator-() const { return {-x, -y, -z}; }
  constexpr Vector operator*(Float s) const { return {x * s, y * s, z * s}; }
  constexpr Vector operator/(Float s) const { return {x / s, y / s, z / s}; }
  Vector& operator+=(const Vector& o) { x += o.x; y += o.y; z += o.z; return *this; }
  Vector& operator-=(const Vector& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
  Vector& operator*=(Float s) { x *= s; y *= s; z *= s; return *this; }
  // Compares each component exactly, with no tolerance: -0.0 equals 0.0, and a NaN component never
  // equals itself.
  constexpr bool operator==(const Vector& o) const = default;

  Float GetLength() const { return std::sqrt(x * x + y * y + z * z); }
  Float GetSquaredLength() const { return x * x + y * y + z * z; }
};

// Lets the scalar come first: 2.0 * v gives the same as v * 2.0.
constexpr Vector operator*(Float s, const Vector& v) { return v * s; }
inline Float Dot(const Vector& a, const Vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vector Cross(const Vector& a, const Vector& b)
{
  // Right-handed: Cross((1,0,0), (0,1,0)) gives x = 0*0 - 0*1 = 0, y = 0*0 - 1*0 = 0, z = 1*1 -
  // 0*0 = 1, so (0,0,1).
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Four-character codes as the host writes them ('keyb', 'ipca').
constexpr Int32 FourCC(char a, char b, char c, char d)
{
  // Each char passes through UChar so a byte above 127 is not sign-extended over the higher bytes;
  // a lands in the top byte, so FourCC('a','b','c','d') is 0x61626364.
  return (Int32(UChar(a)) << 24) | (Int32(UChar(b)) << 16) | (Int32(UChar(c)) << 8) | Int32(UChar(d));
}
