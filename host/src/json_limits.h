// The limits every JSON file the host reads is held to (documents and preferences), wherever
// the text sits in the file. Files the host writes stay far below them; a file beyond any of
// them is refused as a whole.
#pragma once

#include <cstddef>

namespace host::detail
{
// Objects and arrays inside each other, the outermost counting as one.
constexpr int kMaxJsonNesting = 1000;
// Characters of one number's text (sign, digits, point and exponent).
constexpr std::size_t kMaxJsonNumberLength = 1000;
}  // namespace host::detail
