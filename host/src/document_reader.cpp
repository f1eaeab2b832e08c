// Reading the document file (layout in document_json.cpp) as a stream of parse events from
// RapidJSON's reader: no tree of the whole file is built. Each record of the lists (a layer,
// material, object or shader) is gathered as a small JSON tree and checked and built when it
// ends (document_records.cpp); the geometry of an object (points, polygons) and the
// coordinates of its UVW tags go straight into plain arrays. The top-level lists must come in
// the order the host writes them (layers, materials, objects, shaders): each refers to the
// ones before it.
//
// Every limit holds wherever the text sits in the file: objects and arrays nest at most
// kMaxJsonNesting deep, a number's text is at most kMaxJsonNumberLength characters long, a key
// comes at most once in an object, and nothing but blanks follows the document (a zero byte
// anywhere is refused). Running out of memory, on the host's allocator or the C++ heap, ends the
// reading with "not enough memory" and frees whatever was built.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>

#include <rapidjson/reader.h>

#include "document_format.h"
#include "document_records.h"
#include "host_internal.h"
#include "json_limits.h"

using json = nlohmann::ordered_json;
using host::detail::DocumentBuilder;
using host::detail::GeometryList;
using host::detail::kMaxJsonNesting;
using host::detail::kMaxJsonNumberLength;
using host::detail::Number;
using host::detail::ParseDouble;
using host::detail::ReadInteger;
using host::detail::Record;

namespace
{
constexpr const char* kCannotRead = "the file cannot be read";
constexpr const char* kNotJson = "the file is not JSON";
constexpr const char* kNotADocument = "the file is not a valid document";
constexpr const char* kNotEnoughMemory = "not enough memory";
// Room for the longest reason, taken before the reading starts: setting the reason after a
// failure then takes no memory.
constexpr size_t kReasonRoom = 64;

// The stack on which RapidJSON's reader gathers the text of strings, on the C++ heap. The
// reader does not check the stack's growth for a failed allocation; this allocator reports
// one as the rest of the reading does, with std::bad_alloc.
class ReaderStackAllocator
{
public:
  void* Malloc(size_t size)
  {
    if (size == 0)
      return nullptr;
    return Checked(std::malloc(size));
  }
  void* Realloc(void* block, size_t, size_t size)
  {
    if (size == 0)
    {
      std::free(block);
      return nullptr;
    }
    return Checked(std::realloc(block, size));
  }
  static void Free(void* block) { std::free(block); }

private:
  static void* Checked(void* block)
  {
    if (!block)
      throw std::bad_alloc();
    return block;
  }
};

using DocumentReader = rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, ReaderStackAllocator>;

// The keys of every object the parse stands in, so that a key given twice in one object is
// refused. The first keys of an object are compared one by one; an object with more gets a
// hash set, so that objects of any size are checked in linear time.
class OpenObjectKeys
{
public:
  void Open() { levels_.push_back(Level{keys_.size(), nullptr}); }
  void Close()
  {
    keys_.resize(levels_.back().first);
    levels_.pop_back();
  }
  // False when the innermost open object has the key already.
  bool Add(std::string_view key)
  {
    Level& level = levels_.back();
    if (level.many)
      return level.many->emplace(key).second;
    for (size_t i = level.first; i < keys_.size(); ++i)
    {
      if (keys_[i] == key)
        return false;
    }
    keys_.emplace_back(key);
    if (keys_.size() - level.first > kComparedOneByOne)
    {
      const auto first = keys_.begin() + std::ptrdiff_t(level.first);
      level.many = std::make_unique<std::unordered_set<std::string>>(first, keys_.end());
      keys_.erase(first, keys_.end());
    }
    return true;
  }

private:
  static constexpr size_t kComparedOneByOne = 16;
  struct Level
  {
    size_t first;  // where its keys start in keys_ (while it has few)
    std::unique_ptr<std::unordered_set<std::string>> many;
  };
  std::vector<std::string> keys_;
  std::vector<Level> levels_;
};

// The number as a JSON value of the kind the tree parser makes of it; nothing for a float
// out of range.
std::optional<json> NumberValue(const Number& number)
{
  if (number.kind == Number::Signed)
    return json(number.signedValue);
  if (number.kind == Number::Unsigned)
    return json(number.unsignedValue);
  double value = 0;
  return ParseDouble(number.text, value) ? std::optional<json>(json(value)) : std::nullopt;
}

// Builds the JSON tree of a record from parse events, without recursion, and sends the
// geometry of an object record to lists of its own.
class RecordBuilder
{
public:
  explicit RecordBuilder(bool objectRecord) : objectRecord_(objectRecord) {}

  Record& Result() { return record_; }
  // The geometry list the parse stands in, if any: its numbers go straight there.
  GeometryList* ActiveGeometry() const { return geometry_; }
  bool Finished() const { return started_ && stack_.empty() && !geometry_; }

  bool Value(json value)
  {
    if (geometry_)
      return false;
    return Place(std::move(value)) != nullptr;
  }
  bool Add(const Number& number)
  {
    if (geometry_)
      return geometry_->Add(number);
    std::optional<json> value = NumberValue(number);
    return value && Value(std::move(*value));
  }
  bool Text(std::string_view text)
  {
    if (geometry_)
      return geometry_->Text(text);
    return Value(json(std::string(text)));
  }
  bool StartObject()
  {
    if (geometry_)
      return false;
    json* object = Place(json::object());
    if (!object)
      return false;
    stack_.push_back(object);
    return true;
  }
  bool Key(std::string_view name)
  {
    if (stack_.empty() || !stack_.back()->is_object())
      return false;
    pendingKey_ = std::string(name);
    geometryTarget_ = GeometryTargetFor(name);
    return true;
  }
  bool EndObject()
  {
    if (stack_.empty() || !stack_.back()->is_object())
      return false;
    stack_.pop_back();
    return true;
  }
  bool StartArray()
  {
    if (geometry_)
      return geometry_->StartArray();
    if (geometryTarget_)
    {
      geometry_ = geometryTarget_;
      geometryTarget_ = nullptr;
      return geometry_->StartArray();
    }
    json* array = Place(json::array());
    if (!array)
      return false;
    stack_.push_back(array);
    return true;
  }
  bool EndArray()
  {
    if (geometry_)
    {
      if (!geometry_->EndArray())
        return false;
      if (geometry_->Finished())
        geometry_ = nullptr;
      return true;
    }
    if (stack_.empty() || !stack_.back()->is_array())
      return false;
    stack_.pop_back();
    return true;
  }

private:
  // Where the value of this key goes when it is geometry: "points" and "polygons" of the
  // object, "uvw" of one of its tags. Any other value there is no list of the right shape
  // and rejects the file, as a malformed list of a tree would.
  GeometryList* GeometryTargetFor(std::string_view name)
  {
    if (!objectRecord_)
      return nullptr;
    if (stack_.size() == 1 && (name == "points" || name == "polygons"))
    {
      auto& list = name == "points" ? record_.points : record_.polygons;
      list = std::make_unique<GeometryList>(name == "points" ? GeometryList::Kind::Points : GeometryList::Kind::Polygons);
      return list.get();
    }
    const bool inTag = stack_.size() == 3 && tags_ && stack_[1]->get_ptr<const json::array_t*>() == tags_ &&
                       stack_[2]->is_object();
    if (!inTag || name != "uvw")
      return nullptr;
    const size_t tag = stack_[1]->size() - 1;
    if (record_.tagUvw.size() <= tag)
      record_.tagUvw.resize(tag + 1);
    record_.tagUvw[tag] = std::make_unique<GeometryList>(GeometryList::Kind::Uvw);
    return record_.tagUvw[tag].get();
  }

  // Puts a value where the parse stands: the record itself, the next element of an array or
  // the value of the pending key. The handler refuses a key given twice in an object, so the
  // value is appended to the object without a search.
  json* Place(json value)
  {
    if (geometryTarget_)
    {
      // A geometry key whose value is no list: the record is malformed.
      return nullptr;
    }
    if (stack_.empty())
    {
      if (started_)
        return nullptr;
      started_ = true;
      record_.tree = std::move(value);
      return &record_.tree;
    }
    json& parent = *stack_.back();
    if (parent.is_array())
    {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    json::object_t& object = *parent.get_ptr<json::object_t*>();
    json& slot = object.Container::emplace_back(std::move(pendingKey_), std::move(value)).second;
    if (stack_.size() == 1 && objectRecord_ && object.back().first == "tags")
      tags_ = slot.get_ptr<const json::array_t*>();
    return &slot;
  }

  bool objectRecord_;
  bool started_ = false;
  Record record_;
  std::vector<json*> stack_;
  std::string pendingKey_;
  // The object record's list of tags, once its key came (the list itself stays in place while
  // the record grows).
  const json::array_t* tags_ = nullptr;
  GeometryList* geometryTarget_ = nullptr;
  GeometryList* geometry_ = nullptr;
};

// The file as RapidJSON's reader takes it (its input stream), read in blocks. Before each
// block the last characters of the one before are kept in front of it, so that the text of
// the number the reader has just taken can be read again in one piece: more characters than
// the longest number a file may hold, wherever the number sits against the blocks' borders.
// A zero byte follows the last block; the reader takes it for the end of the text, so
// AtEnd tells the end of the file from a zero byte inside it.
class DocumentInputStream
{
public:
  using Ch = char;

  explicit DocumentInputStream(std::FILE* file) : file_(file), storage_(kKept + kBlock + 1) { Refill(); }

  Ch Peek() const { return *current_; }
  Ch Take()
  {
    const Ch character = *current_;
    if (current_ < last_)
      ++current_;
    else if (!endOfFile_)
      Refill();
    return character;
  }
  size_t Tell() const { return consumed_ + size_t(current_ - Block()); }
  // Whether the reading stands at the end of the file (not at a zero byte of its own).
  bool AtEnd() const { return endOfFile_ && current_ == last_; }

  bool AtBlank() const { return IsBlank(*current_); }
  // Passes blanks block by block (the reader's own loop takes them one by one).
  [[gnu::noinline]] void SkipBlanks()
  {
    for (;;)
    {
      while (current_ < last_ && IsBlank(*current_))
        ++current_;
      if (current_ < last_ || endOfFile_ || !IsBlank(*current_))
        return;
      Take();
    }
  }

  // Only for writing or reading in place, which the reader is not asked to do.
  void Put(Ch) { RAPIDJSON_ASSERT(false); }
  void Flush() { RAPIDJSON_ASSERT(false); }
  Ch* PutBegin()
  {
    RAPIDJSON_ASSERT(false);
    return nullptr;
  }
  size_t PutEnd(Ch*)
  {
    RAPIDJSON_ASSERT(false);
    return 0;
  }

  // The number the reader took last; nothing when it is longer than the characters kept
  // (which are more than kMaxJsonNumberLength).
  std::string_view LastNumber() const
  {
    const char* end = current_;
    const char* start = end;
    while (start > First() && IsNumberCharacter(start[-1]))
      --start;
    if (start == First() || start == end)
      return std::string_view();
    return std::string_view(start, size_t(end - start));
  }

private:
  static constexpr size_t kKept = 4096;
  static constexpr size_t kBlock = host::detail::kDocumentReadBlock;
  static_assert(kKept > kMaxJsonNumberLength && kKept < kBlock);

  static bool IsBlank(char character)
  {
    return character == ' ' || character == '\n' || character == '\r' || character == '\t';
  }

  static bool IsNumberCharacter(char character)
  {
    return (character >= '0' && character <= '9') || character == '.' || character == 'e' || character == 'E' ||
           character == '+' || character == '-';
  }

  const char* First() const { return storage_.data(); }
  char* Block() { return storage_.data() + kKept; }
  const char* Block() const { return storage_.data() + kKept; }

  void Refill()
  {
    // The tail of the block read so far goes in front of the next one.
    const size_t kept = std::min(read_, kKept);
    std::memmove(storage_.data() + kKept - kept, Block() + read_ - kept, kept);
    std::memset(storage_.data(), ' ', kKept - kept);
    consumed_ += read_;
    read_ = std::fread(Block(), 1, kBlock, file_);
    last_ = Block() + read_ - 1;
    current_ = Block();
    if (read_ < kBlock)
    {
      Block()[read_] = '\0';
      ++last_;
      endOfFile_ = true;
    }
  }

  std::FILE* file_;
  std::vector<char> storage_;
  char* current_ = nullptr;
  char* last_ = nullptr;
  size_t read_ = 0;
  size_t consumed_ = 0;
  bool endOfFile_ = false;
};

// Found by the reader for this stream in place of its own loop.
[[gnu::always_inline]] inline void SkipWhitespace(DocumentInputStream& stream)
{
  if (stream.AtBlank())
    stream.SkipBlanks();
}

// The parse events of the whole file. The top level is followed here; the document's
// container and every record of the lists go through a RecordBuilder. Returning false stops
// the parse: the file is not a valid document.
class DocumentHandler
{
public:
  DocumentHandler(BaseDocument* document, const DocumentInputStream& stream) : builder_(document), stream_(stream) {}

  // Whether everything the file must hold was there, once the parse ended.
  bool Complete() const
  {
    return formatSeen_ && versionSeen_ && name_ && path_ && containerSeen_ && listSeen_[kLayers] &&
           listSeen_[kMaterials] && listSeen_[kObjects];
  }
  bool ResolveLinks() { return builder_.ResolveLinks(); }
  const std::string& Name() const { return *name_; }
  const std::string& Path() const { return *path_; }

  // RapidJSON's handler. Objects and arrays nest at most kMaxJsonNesting deep (the reader
  // descends into them by recursion); a document needs far fewer levels.
  bool Null() { return Scalar(json(nullptr)); }
  bool Bool(bool value) { return Scalar(json(value)); }
  bool Int(int value) { return Signed(value); }
  bool Uint(unsigned value) { return Unsigned(value); }
  bool Int64(std::int64_t value) { return Signed(value); }
  bool Uint64(std::uint64_t value) { return Unsigned(value); }
  // Any other number is read again from its text: the reader's own conversion is not exact
  // for every double. (An integer that fits 64 bits has at most 20 characters.)
  bool Double(double)
  {
    const std::string_view text = stream_.LastNumber();
    if (text.empty() || text.size() > kMaxJsonNumberLength)
      return false;
    if (geometry_)
      return geometry_->AddText(text);
    return Add(Number{Number::Text, 0, 0, text});
  }
  // Only with the flag that reports numbers as text, which the reader is not given.
  bool RawNumber(const char*, rapidjson::SizeType, bool) { return false; }
  bool String(const char* text, rapidjson::SizeType length, bool)
  {
    const std::string_view value(text, length);
    if (record_)
      return Ended(record_->Text(value));
    if (skipDepth_ > 0 || state_ == State::SkipValue)
      return SkipScalar();
    if (state_ != State::RootValue)
      return false;
    state_ = State::RootKey;
    switch (key_)
    {
      case Field::Format:
        formatSeen_ = value == host::detail::kDocumentFormat;
        return formatSeen_;
      case Field::Name: name_ = std::string(value); return true;
      case Field::Path: path_ = std::string(value); return true;
      default: return false;
    }
  }
  bool StartObject()
  {
    if (++depth_ > kMaxJsonNesting)
      return false;
    keys_.Open();
    if (record_)
      return record_->StartObject();
    if (skipDepth_ > 0 || state_ == State::SkipValue)
      return Skip(+1);
    if (state_ == State::Start)
    {
      state_ = State::RootKey;
      return true;
    }
    if (state_ == State::RootValue && key_ == Field::Container)
      return StartRecord(false) && record_->StartObject();
    if (state_ == State::InList)
      return StartRecord(list_ == kObjects) && record_->StartObject();
    return false;
  }
  bool Key(const char* text, rapidjson::SizeType length, bool)
  {
    const std::string_view name(text, length);
    if (!keys_.Add(name))
      return false;
    if (record_)
      return record_->Key(name);
    if (skipDepth_ > 0)
      return true;
    if (state_ != State::RootKey)
      return false;
    return RootKey(name);
  }
  bool EndObject(rapidjson::SizeType)
  {
    --depth_;
    keys_.Close();
    if (record_)
      return Ended(record_->EndObject());
    if (skipDepth_ > 0)
      return Skip(-1);
    if (state_ != State::RootKey)
      return false;
    state_ = State::Done;
    return true;
  }
  bool StartArray()
  {
    if (++depth_ > kMaxJsonNesting)
      return false;
    if (record_)
    {
      const bool accepted = record_->StartArray();
      geometry_ = record_->ActiveGeometry();
      return accepted;
    }
    if (skipDepth_ > 0 || state_ == State::SkipValue)
      return Skip(+1);
    if (state_ == State::RootValue && key_ == Field::List)
    {
      state_ = State::InList;
      return true;
    }
    return false;
  }
  bool EndArray(rapidjson::SizeType)
  {
    --depth_;
    if (record_)
    {
      const bool accepted = record_->EndArray();
      geometry_ = record_->ActiveGeometry();
      return Ended(accepted);
    }
    if (skipDepth_ > 0)
      return Skip(-1);
    if (state_ != State::InList)
      return false;
    state_ = State::RootKey;
    return true;
  }

private:
  enum class State
  {
    Start,      // before the top-level object
    RootKey,    // a key of the top-level object, or its end
    RootValue,  // the value of a known top-level key
    SkipValue,  // the value of an unknown top-level key
    InList,     // the next record of a list, or its end
    Done,
  };
  enum class Field
  {
    Format,
    Version,
    Name,
    Path,
    Container,
    List,
  };
  static constexpr int kLayers = 0;
  static constexpr int kMaterials = 1;
  static constexpr int kObjects = 2;
  static constexpr int kListCount = 4;

  // The integers of a geometry list go straight there (a number of a geometry list never
  // ends the record).
  bool Signed(std::int64_t value)
  {
    if (geometry_)
      return geometry_->AddSigned(value);
    return Add(Number{Number::Signed, value, 0, {}});
  }
  bool Unsigned(std::uint64_t value)
  {
    if (geometry_)
      return geometry_->AddUnsigned(value);
    return Add(Number{Number::Unsigned, 0, value, {}});
  }

  bool Add(const Number& number)
  {
    if (record_)
      return Ended(record_->Add(number));
    if (skipDepth_ > 0 || state_ == State::SkipValue)
      return SkipScalar();
    if (state_ != State::RootValue || key_ != Field::Version)
      return false;
    // The version: an integer that is the only version there is.
    std::optional<json> value = NumberValue(number);
    versionSeen_ = value && ReadInteger(&*value, host::detail::kDocumentVersion, host::detail::kDocumentVersion);
    state_ = State::RootKey;
    return versionSeen_;
  }

  bool RootKey(std::string_view name)
  {
    static constexpr std::pair<std::string_view, Field> kKeys[] = {{"format", Field::Format}, {"version", Field::Version},
                                                                 {"name", Field::Name},     {"path", Field::Path},
                                                                 {"container", Field::Container}};
    static constexpr std::string_view kLists[kListCount] = {"layers", "materials", "objects", "shaders"};
    state_ = State::RootValue;
    for (const auto& [text, key] : kKeys)
    {
      if (name != text)
        continue;
      key_ = key;
      return true;
    }
    for (int list = 0; list < kListCount; ++list)
    {
      if (name != kLists[list])
        continue;
      // Each list refers to the ones before it, so they come in their order, each once.
      if (list <= lastList_)
        return false;
      lastList_ = list;
      list_ = list;
      listSeen_[list] = true;
      key_ = Field::List;
      return true;
    }
    state_ = State::SkipValue;
    return true;
  }

  bool StartRecord(bool objectRecord)
  {
    record_ = std::make_unique<RecordBuilder>(objectRecord);
    return true;
  }

  // After each event of a record: a complete record is checked and built.
  bool Ended(bool accepted)
  {
    if (!accepted)
      return false;
    if (!record_->Finished())
      return true;
    Record& record = record_->Result();
    bool built = false;
    if (state_ == State::RootValue)
    {
      built = builder_.DocumentContainer(record.tree);
      containerSeen_ = true;
      state_ = State::RootKey;
    }
    else if (list_ == kLayers)
      built = builder_.Layer(record.tree);
    else if (list_ == kMaterials)
      built = builder_.Material(record.tree);
    else if (list_ == kObjects)
      built = builder_.Object(record);
    else
      built = builder_.Shader(record.tree);
    record_.reset();
    geometry_ = nullptr;
    return built;
  }

  // A value the top level does not take (a record that is no object, a scalar where a list
  // or the container belongs) rejects the file, unless it is the value of an unknown key.
  bool Scalar(json value)
  {
    if (record_)
      return Ended(record_->Value(std::move(value)));
    return (skipDepth_ > 0 || state_ == State::SkipValue) && SkipScalar();
  }
  bool SkipScalar()
  {
    if (skipDepth_ == 0)
      state_ = State::RootKey;
    return true;
  }
  bool Skip(int step)
  {
    skipDepth_ += step;
    if (skipDepth_ == 0)
      state_ = State::RootKey;
    return true;
  }

  DocumentBuilder builder_;
  const DocumentInputStream& stream_;
  int depth_ = 0;
  std::unique_ptr<RecordBuilder> record_;
  // The geometry list of the record that the parse stands in, if any.
  GeometryList* geometry_ = nullptr;
  State state_ = State::Start;
  Field key_ = Field::Format;
  OpenObjectKeys keys_;
  int list_ = -1;
  int lastList_ = -1;
  bool listSeen_[kListCount] = {false, false, false, false};
  long long skipDepth_ = 0;
  bool formatSeen_ = false;
  bool versionSeen_ = false;
  bool containerSeen_ = false;
  std::optional<std::string> name_;
  std::optional<std::string> path_;
};

struct FileCloser
{
  void operator()(std::FILE* file) const { std::fclose(file); }
};

struct DocumentFreer
{
  void operator()(BaseDocument* document) const { BaseDocument::Free(document); }
};
using DocumentHolder = std::unique_ptr<BaseDocument, DocumentFreer>;

// Parses the open file into the document; the reason when it fails.
const char* ReadInto(std::FILE* file, BaseDocument* document)
{
  DocumentInputStream stream(file);
  DocumentHandler handler(document, stream);
  DocumentReader reader;
  constexpr unsigned kFlags = rapidjson::kParseValidateEncodingFlag;
  const rapidjson::ParseResult result = reader.Parse<kFlags>(stream, handler);
  if (std::ferror(file))
    return kCannotRead;
  // A number beyond the range of a double is JSON, but no number a document holds.
  const bool documentError =
      result.Code() == rapidjson::kParseErrorTermination || result.Code() == rapidjson::kParseErrorNumberTooBig;
  if (result.IsError() ? !documentError : !stream.AtEnd())
    return kNotJson;
  if (result.IsError() || !handler.Complete() || !handler.ResolveLinks())
    return kNotADocument;
  document->SetDocumentName(Filename(String(handler.Name())));
  document->SetDocumentPath(Filename(String(handler.Path())));
  return nullptr;
}

// The document of the file, or null with the reason. Running out of memory on the C++ heap
// ends it with std::bad_alloc; everything made so far is freed on the way.
BaseDocument* ReadDocument(const std::string& path, const char*& failure)
{
  std::error_code error;
  std::unique_ptr<std::FILE, FileCloser> file(std::filesystem::is_regular_file(path, error) ? std::fopen(path.c_str(), "rb")
                                                                                           : nullptr);
  if (!file)
  {
    failure = kCannotRead;
    return nullptr;
  }
  DocumentHolder document(BaseDocument::Alloc());
  if (!document)
  {
    failure = kNotEnoughMemory;
    return nullptr;
  }
  failure = ReadInto(file.get(), document.get());
  return failure ? nullptr : document.release();
}

// Sets the reason without letting a failure out (its room was taken before the reading).
void SetReason(std::string& reason, const char* text) noexcept
{
  try
  {
    reason = text;
  }
  catch (...)
  {
    reason.clear();
  }
}
}  // namespace

namespace host
{
BaseDocument* LoadDocument(const std::string& path)
{
  std::string ignored;
  return LoadDocument(path, ignored);
}

// An allocation of the host that failed while the file was read fails the whole reading, also
// when the reading went on: a part of the document may be missing. (The host's count of
// out-of-memory errors tells; every failed allocation of its allocator adds one.)
BaseDocument* LoadDocument(const std::string& path, std::string& reason)
{
  const Int64 memoryErrorsBefore = OutOfMemoryErrors();
  const char* failure = nullptr;
  BaseDocument* document = nullptr;
  try
  {
    reason.reserve(kReasonRoom);
    document = ReadDocument(path, failure);
  }
  catch (const std::bad_alloc&)
  {
    failure = kNotEnoughMemory;
  }
  catch (const std::length_error&)
  {
    // A list longer than the C++ heap's containers can hold.
    failure = kNotEnoughMemory;
  }
  if (OutOfMemoryErrors() != memoryErrorsBefore && failure != kCannotRead)
  {
    BaseDocument::Free(document);
    failure = kNotEnoughMemory;
  }
  if (failure)
    SetReason(reason, failure);
  return document;
}
}  // namespace host
