// Texts of a parameter record as host Strings. The fields are fixed-size C strings of the
// scene file; a field is read up to its first zero byte and never beyond its size, so a field
// without a terminating zero cannot be overread.
#pragma once

#include <cstring>

#include "c4d.h"

template <size_t N>
String ParamText(const Char (&field)[N])
{
  String text;
  text.SetCString(field, Int(strnlen(field, N)));
  return text;
}
