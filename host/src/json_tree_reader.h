// Reading a JSON text into a tree held to the limits of json_limits.h, letting such a tree go
// again without allocating, and finding values in a text so read as they are written there (the
// text of its members' values, of its numbers).
//
// The text is read by nlohmann's SAX parser, which does not recurse; the limits are checked as
// each value arrives, so a text beyond them is never held as a whole. Every tree read here is at
// most kMaxJsonNesting deep, which bounds whatever later walks it recursively (copying, dumping).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace host::detail
{
enum class JsonProblem
{
  None,
  NotJson,           // not well formed (also invalid UTF-8 in a string)
  EndsEarly,         // well formed as far as it goes, but a value is not complete (also empty)
  TooDeep,           // objects and arrays nested deeper than kMaxJsonNesting
  NumberTooLong,     // a number whose text is longer than kMaxJsonNumberLength characters
  NumberOutOfRange,  // a number too large for a double
  RepeatedKey,       // one key twice in an object
};

struct JsonReadResult
{
  JsonProblem problem = JsonProblem::None;
  std::size_t byte = 0;  // NotJson: the offset of the byte where the text stops being JSON
};

// A short reason for a message ("nested deeper than 1000 levels"); empty for None.
std::string DescribeJsonProblem(const JsonReadResult& result);

// Empties a value from its leaves up, without recursion and without allocating. nlohmann's own
// destructor takes a heap block for each container it frees, which fails when memory is short
// and then ends the program; a value emptied here is freed without one. Levels deeper than
// kMaxJsonNesting (no tree read here has them) go through the tree's own destructor.
void EmptyJsonTree(nlohmann::ordered_json& value) noexcept;

// A tree that is emptied by EmptyJsonTree before it is freed, also while an exception unwinds.
struct JsonTree
{
  nlohmann::ordered_json root;

  JsonTree() = default;
  JsonTree(const JsonTree&) = delete;
  JsonTree& operator=(const JsonTree&) = delete;
  ~JsonTree() { EmptyJsonTree(root); }
};

// Reads the text into tree.root (which must be empty: null). A UTF-8 byte order mark and blanks
// may come before and blanks after the value; anything else after it, and a zero byte
// anywhere, is not JSON. On a problem tree.root is null again. Throws std::bad_alloc when
// memory runs out; everything read so far is freed then.
JsonReadResult ReadLimitedJson(std::string_view text, JsonTree& tree);

// For a text ReadLimitedJson read whole: the text of each member's value of the object it
// holds, in their order, exactly as it stands in the text (nothing when it holds no object).
std::vector<std::string_view> ObjectMemberTexts(std::string_view text);

// In the text of JSON values (from outside a string on): where the next number starts at or
// after `from`, strings passed over; npos when none follows.
std::size_t FindNumber(std::string_view text, std::size_t from);
// One past the last character of the number that starts at `start`.
std::size_t NumberEnd(std::string_view text, std::size_t start);
}  // namespace host::detail
