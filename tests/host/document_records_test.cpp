// Reading the numbers of a document file: every text reads as the same bits as the C library's
// own reading, whether it takes the short-decimal path or the full one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "../../host/src/document_records.h"

namespace
{
using host::detail::ParseDouble;

void ExpectSameBitsAsStrtod(const std::string& text)
{
  SCOPED_TRACE(text);
  double value = 12345.0;
  ASSERT_TRUE(ParseDouble(text, value));
  const double expected = std::strtod(text.c_str(), nullptr);
  EXPECT_EQ(std::memcmp(&value, &expected, sizeof(double)), 0) << value << " instead of " << expected;
}

// Texts at the edges of the short-decimal path (2^53 is 9007199254740992; a double holds the
// powers of ten up to 10^22 exactly) and texts that only the full reading takes.
TEST(DocumentRecordsTest, NumberTextsReadAsTheNearestDouble)
{
  const char* const texts[] = {
      "0",
      "-0",
      "-0.0",
      "0.5",
      "0.1",
      "4.35",
      "-2.0",
      "123456789.125",
      "9007199254740992",
      "9007199254740.992",
      "9007199254740.993",
      "900719925474099.3",
      "0.9007199254740993",
      "-21.499999999999996",
      "37.605117766515306",
      "0.30000000000000004",
      "1234567890123456789",
      "12345678901234567890",
      "0.0000000000000000000001",
      "0.00000000000000000000001",
      "1.0000000000000000000001",
      "2.5e-1",
      "1E21",
      "1e-7",
      "4.9406564584124654e-324",
      "2.2250738585072014e-308",
      "1.7976931348623157e308",
      "-1.7976931348623157e308",
      "1e-400",
  };
  for (const char* text : texts)
    ExpectSameBitsAsStrtod(text);
}

TEST(DocumentRecordsTest, NumbersBeyondTheLargestDoubleAreRefused)
{
  const std::string texts[] = {"1e309", "-1.8e308", "1.7976931348623159e308", "1" + std::string(309, '0')};
  for (const std::string& text : texts)
  {
    SCOPED_TRACE(text);
    double value = 0;
    EXPECT_FALSE(ParseDouble(text, value));
  }
}

// Random decimals of up to 20 digits with the point anywhere, as a file may spell them.
TEST(DocumentRecordsTest, RandomDecimalsReadAsTheNearestDouble)
{
  std::mt19937_64 random(20261213);
  std::uniform_int_distribution<int> digitCount(1, 20);
  std::uniform_int_distribution<int> digit(0, 9);
  for (int i = 0; i < 200000; ++i)
  {
    std::string digits;
    const int count = digitCount(random);
    for (int d = 0; d < count; ++d)
      digits += char('0' + digit(random));
    const size_t point = size_t(std::uniform_int_distribution<int>(0, count)(random));
    std::string text = random() % 2 ? "-" : "";
    text += point == 0 ? "0" : digits.substr(0, point);
    if (point < digits.size())
      text += "." + digits.substr(point);
    ExpectSameBitsAsStrtod(text);
    if (HasFailure())
      return;
  }
}
}  // namespace
