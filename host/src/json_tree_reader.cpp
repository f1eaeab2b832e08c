#include "json_tree_reader.h"

#include <algorithm>
#include <array>
#include <new>
#include <utility>
#include <vector>

#include "json_limits.h"

namespace
{
using json = nlohmann::ordered_json;

// The last child of an array or object; null for any other value and for an empty one.
json* LastChild(json& value) noexcept
{
  if (auto* array = value.get_ptr<json::array_t*>())
    return array->empty() ? nullptr : &array->back();
  if (auto* object = value.get_ptr<json::object_t*>())
    return object->empty() ? nullptr : &object->back().second;
  return nullptr;
}

void RemoveLastChild(json& value) noexcept
{
  if (auto* array = value.get_ptr<json::array_t*>())
    array->pop_back();
  else if (auto* object = value.get_ptr<json::object_t*>())
    object->pop_back();
}
using host::detail::JsonProblem;
using host::detail::JsonReadResult;

// The members of an object that is still open. They move into the object when it closes, into
// storage reserved for all of them: that storage keeps its keys const, so growing it would
// copy (not move) every value read so far.
using Members = std::vector<std::pair<std::string, json>>;

// Objects with at most this many members are checked for a repeated key pair by pair.
constexpr std::size_t kPairwiseKeyCheck = 16;

bool HasRepeatedKey(const Members& members)
{
  if (members.size() <= kPairwiseKeyCheck)
  {
    for (std::size_t i = 0; i < members.size(); ++i)
    {
      for (std::size_t j = i + 1; j < members.size(); ++j)
      {
        if (members[i].first == members[j].first)
          return true;
      }
    }
    return false;
  }
  std::vector<std::string_view> keys;
  keys.reserve(members.size());
  for (const auto& member : members)
    keys.emplace_back(member.first);
  std::sort(keys.begin(), keys.end());
  return std::adjacent_find(keys.begin(), keys.end()) != keys.end();
}

// The SAX handler that builds the tree. Arrays are filled in place; an object gets a null
// placeholder in its parent when it opens and its members when it closes. Nothing it holds
// outlives it unfreed: the tree belongs to the caller's JsonTree, the open objects' members are
// emptied here.
class LimitedTreeBuilder
{
public:
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;

  explicit LimitedTreeBuilder(json& root) : root_(root) {}
  LimitedTreeBuilder(const LimitedTreeBuilder&) = delete;
  LimitedTreeBuilder& operator=(const LimitedTreeBuilder&) = delete;

  ~LimitedTreeBuilder()
  {
    for (OpenContainer& level : open_)
    {
      for (auto& member : level.members)
        host::detail::EmptyJsonTree(member.second);
    }
  }

  const JsonReadResult& Result() const { return result_; }

  bool null() { return Place(json(nullptr)); }
  bool boolean(bool value) { return Place(json(value)); }
  bool number_integer(number_integer_t value) { return Place(json(value)); }
  bool number_unsigned(number_unsigned_t value) { return Place(json(value)); }

  // Integers that fit 64 bits come as integers, with at most 20 characters; every other number
  // comes here with its text.
  bool number_float(number_float_t value, const string_t& text)
  {
    if (text.size() > host::detail::kMaxJsonNumberLength)
      return Refuse(JsonProblem::NumberTooLong);
    return Place(json(value));
  }

  bool string(string_t& value) { return Place(json(std::move(value))); }

  // Binary values come only from binary formats, never from JSON text.
  bool binary(binary_t&) { return Refuse(JsonProblem::NotJson); }

  bool start_array(std::size_t)
  {
    if (open_.size() >= std::size_t(host::detail::kMaxJsonNesting))
      return Refuse(JsonProblem::TooDeep);
    json& slot = NextSlot();
    open_.push_back({&slot, {}, false});
    slot = json::array();
    return true;
  }

  bool end_array()
  {
    open_.pop_back();
    return true;
  }

  bool start_object(std::size_t)
  {
    if (open_.size() >= std::size_t(host::detail::kMaxJsonNesting))
      return Refuse(JsonProblem::TooDeep);
    json& slot = NextSlot();
    open_.push_back({&slot, {}, true});
    return true;
  }

  bool key(string_t& key)
  {
    open_.back().members.emplace_back(std::move(key), json());
    return true;
  }

  bool end_object()
  {
    OpenContainer& level = open_.back();
    if (HasRepeatedKey(level.members))
      return Refuse(JsonProblem::RepeatedKey);
    json& slot = *level.slot;
    slot = json::object();
    json::object_t& object = *slot.get_ptr<json::object_t*>();
    object.reserve(level.members.size());
    for (auto& [key, value] : level.members)
      object.emplace_back(std::move(key), std::move(value));
    open_.pop_back();
    return true;
  }

  bool parse_error(std::size_t position, const std::string& lastToken, const nlohmann::detail::exception& error)
  {
    // 406: a number beyond the range of a double; its text is the token.
    constexpr int kNumberOverflow = 406;
    if (error.id == kNumberOverflow)
      return Refuse(lastToken.size() > host::detail::kMaxJsonNumberLength ? JsonProblem::NumberTooLong
                                                                            : JsonProblem::NumberOutOfRange);
    // The position counts the characters read, the offending one included.
    result_.byte = position > 0 ? position - 1 : 0;
    return Refuse(JsonProblem::NotJson);
  }

private:
  struct OpenContainer
  {
    json* slot;  // where the container goes; stays put while it is open (its parent does not grow)
    Members members;
    bool isObject;
  };

  // Where the next value goes: the root, the member whose key came last, or a new element.
  json& NextSlot()
  {
    if (open_.empty())
      return root_;
    OpenContainer& parent = open_.back();
    if (parent.isObject)
      return parent.members.back().second;
    json::array_t& elements = *parent.slot->get_ptr<json::array_t*>();
    elements.emplace_back();
    return elements.back();
  }

  bool Place(json&& value)
  {
    NextSlot() = std::move(value);
    return true;
  }

  bool Refuse(JsonProblem problem)
  {
    result_.problem = problem;
    return false;
  }

  json& root_;
  std::vector<OpenContainer> open_;
  JsonReadResult result_;
};

// Reads a text without a zero byte (the parser takes one for the end of the text).
JsonReadResult ReadWholeText(std::string_view text, host::detail::JsonTree& tree)
{
  LimitedTreeBuilder builder(tree.root);
  try
  {
    if (json::sax_parse(text.begin(), text.end(), &builder))
      return JsonReadResult();
  }
  catch (const std::bad_alloc&)
  {
    host::detail::EmptyJsonTree(tree.root);
    tree.root = nullptr;
    throw;
  }
  host::detail::EmptyJsonTree(tree.root);
  tree.root = nullptr;
  JsonReadResult result = builder.Result();
  if (result.problem == JsonProblem::None)
    result.problem = JsonProblem::NotJson;
  // The parser reads one past the end before it finds the text incomplete.
  if (result.problem == JsonProblem::NotJson && result.byte >= text.size())
    result.problem = JsonProblem::EndsEarly;
  return result;
}

// ---- finding values in a text that was read whole ----

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool IsBlank(char c)
{
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool IsNumberCharacter(char c)
{
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

std::size_t SkipBlanks(std::string_view text, std::size_t at)
{
  while (at < text.size() && IsBlank(text[at]))
    ++at;
  return at;
}

// One past the closing quote of the string whose opening quote is at `at`.
std::size_t StringEnd(std::string_view text, std::size_t at)
{
  for (++at; at < text.size(); ++at)
  {
    if (text[at] == '\\')
      ++at;
    else if (text[at] == '"')
      return at + 1;
  }
  return text.size();
}

// One past the last character of the value that starts at `at`. Nested values are passed with
// a count of the open brackets, not by recursion.
std::size_t ValueEnd(std::string_view text, std::size_t at)
{
  if (at >= text.size())
    return text.size();
  if (text[at] == '"')
    return StringEnd(text, at);
  if (text[at] != '{' && text[at] != '[')
  {
    while (at < text.size() && !IsBlank(text[at]) && text[at] != ',' && text[at] != '}' && text[at] != ']')
      ++at;
    return at;
  }
  std::size_t open = 0;
  while (at < text.size())
  {
    const char c = text[at];
    if (c == '"')
    {
      at = StringEnd(text, at);
      continue;
    }
    ++at;
    if (c == '{' || c == '[')
      ++open;
    else if ((c == '}' || c == ']') && --open == 0)
      return at;
  }
  return at;
}
}  // namespace

namespace host::detail
{
std::string DescribeJsonProblem(const JsonReadResult& result)
{
  switch (result.problem)
  {
    case JsonProblem::None: return std::string();
    case JsonProblem::NotJson: return "not JSON (at byte " + std::to_string(result.byte) + ")";
    case JsonProblem::EndsEarly: return "not JSON (it ends too early)";
    case JsonProblem::TooDeep: return "nested deeper than " + std::to_string(kMaxJsonNesting) + " levels";
    case JsonProblem::NumberTooLong:
      return "a number longer than " + std::to_string(kMaxJsonNumberLength) + " characters";
    case JsonProblem::NumberOutOfRange: return "a number out of range";
    case JsonProblem::RepeatedKey: return "a repeated key";
  }
  return "not JSON";
}

void EmptyJsonTree(nlohmann::ordered_json& tree) noexcept
{
  // The path from the root to the value being emptied; only an empty array or object or a
  // scalar is ever destroyed, which takes no memory.
  std::array<json*, size_t(kMaxJsonNesting) + 1> path;
  size_t depth = 0;
  path[0] = &tree;
  for (;;)
  {
    json* last = LastChild(*path[depth]);
    if (last && depth + 1 < path.size())
    {
      path[++depth] = last;
      continue;
    }
    if (last)
    {
      // Deeper than the reader builds a tree: the rest goes through the tree's own destructor.
      RemoveLastChild(*path[depth]);
      continue;
    }
    if (depth == 0)
      return;
    RemoveLastChild(*path[--depth]);
  }
}

JsonReadResult ReadLimitedJson(std::string_view text, JsonTree& tree)
{
  // The parser takes a zero byte for the end of the text and would leave everything after it
  // unread. The text is read up to its first zero byte, and the zero byte is where it stops
  // being JSON: after a complete value, and inside one (a string, between values) as well.
  const std::size_t zeroByte = text.find('\0');
  if (zeroByte == std::string_view::npos)
    return ReadWholeText(text, tree);
  JsonReadResult result = ReadWholeText(text.substr(0, zeroByte), tree);
  if (result.problem != JsonProblem::None && result.problem != JsonProblem::EndsEarly)
    return result;
  EmptyJsonTree(tree.root);
  tree.root = nullptr;
  result.problem = JsonProblem::NotJson;
  result.byte = zeroByte;
  return result;
}

std::vector<std::string_view> ObjectMemberTexts(std::string_view text)
{
  std::vector<std::string_view> members;
  std::size_t at = text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
  at = SkipBlanks(text, at);
  if (at >= text.size() || text[at] != '{')
    return members;
  for (++at;;)
  {
    at = SkipBlanks(text, at);
    if (at >= text.size() || text[at] == '}')
      return members;
    if (text[at] == ',')
    {
      ++at;
      continue;
    }
    at = SkipBlanks(text, StringEnd(text, at));  // the key
    if (at < text.size() && text[at] == ':')
      ++at;
    const std::size_t value = SkipBlanks(text, at);
    at = ValueEnd(text, value);
    members.push_back(text.substr(value, at - value));
  }
}

std::size_t FindNumber(std::string_view text, std::size_t from)
{
  for (std::size_t at = from; at < text.size();)
  {
    const char c = text[at];
    if (c == '"')
      at = StringEnd(text, at);
    else if (c == '-' || (c >= '0' && c <= '9'))
      return at;
    else
      ++at;
  }
  return std::string_view::npos;
}

std::size_t NumberEnd(std::string_view text, std::size_t start)
{
  std::size_t at = start;
  while (at < text.size() && IsNumberCharacter(text[at]))
    ++at;
  return at;
}
}  // namespace host::detail
