// The document reader's limits and checks, wherever the text sits in the file: numbers up to
// the longest text a file may hold read exactly and longer ones are refused, the nesting limit
// holds, a zero byte or anything but blanks after the document is refused, a key given twice
// in any object is refused, and containers and records of any size read whole and in order.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "../../host/src/document_records.h"
#include "../../host/src/json_limits.h"
#include "c4d.h"
#include "fresh_host.h"
#include "host_testing.h"

namespace
{
using json = nlohmann::ordered_json;
using host::detail::kDocumentReadBlock;
using host::detail::kMaxJsonNesting;
using host::detail::kMaxJsonNumberLength;

constexpr size_t kBlock = kDocumentReadBlock;

// A small document with one of everything a key can be repeated in: a layer, a material, a
// polygon object with a tag, a shader, and links and entries in containers.
const std::string kSmallDocument =
    R"({"format":"c4dhost-document","version":1,"name":"n","path":"",)"
    R"("container":{"id":0,"entries":[{"id":1,"type":"float","value":0.5},{"id":2,"type":"link","value":{"object":0}}]},)"
    R"("layers":[{"parent":-1,"name":"L","bits":0,"container":{"id":0,"entries":[]}}],)"
    R"("materials":[{"type":5703,"name":"M","bits":0,"layer":0,"container":{"id":0,"entries":[]}}],)"
    R"("objects":[{"parent":-1,"type":5100,"name":"P","bits":0,"layer":-1,"position":[0,0,0],"rotation":[0,0,0],)"
    R"("scale":[1,1,1],"container":{"id":0,"entries":[]},)"
    R"("tags":[{"type":5612,"name":"T","bits":0,"container":{"id":0,"entries":[]}}],)"
    R"("points":[[0,0,0],[1,0,0],[1,1,0]],"polygons":[[0,1,2,2]]}],)"
    R"("shaders":[{"owner":{"material":0},"parent":-1,"type":5833,"name":"S","bits":0,"container":{"id":0,"entries":[]}}]})";

class DocumentReaderTest : public FreshHost
{
protected:
  // Opens the text as a document file; null with the reason when it is refused.
  BaseDocument* Open(const std::string& text, std::string& reason)
  {
    const std::string path = folder_ / "document.json";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    reason.clear();
    return host::LoadDocument(path, reason);
  }

  // The reason the text is refused; nothing when it opens (the document is freed again).
  std::optional<std::string> Refusal(const std::string& text)
  {
    std::string reason;
    BaseDocument* document = Open(text, reason);
    if (!document)
      return reason;
    BaseDocument::Free(document);
    return std::nullopt;
  }

  TempFolder folder_{"varko_document_reader"};
};

// The document with `value` as the value of a float entry of its container, or as the first
// coordinate of a point, preceded by as many blanks as put the value's first character at
// `offset` of the file (at least the text that must come before it).
struct NumberPlace
{
  const char* name;
  std::string before;
  std::string after;
};

const NumberPlace kNumberPlaces[] = {
    {"a float entry", R"({"format":"c4dhost-document","version":1,"name":"n","path":"","container":{"id":0,"entries":[{"id":7,"type":"float","value":)",
     R"(}]},"layers":[],"materials":[],"objects":[],"shaders":[]})"},
    {"a point coordinate",
     R"({"format":"c4dhost-document","version":1,"name":"n","path":"","container":{"id":0,"entries":[]},"layers":[],"materials":[],)"
     R"("objects":[{"parent":-1,"type":5100,"name":"P","bits":0,"layer":-1,"position":[0,0,0],"rotation":[0,0,0],"scale":[1,1,1],)"
     R"("container":{"id":0,"entries":[]},"tags":[],"points":[[)",
     R"(,0,0]],"polygons":[]}],"shaders":[]})"},
};

std::string Placed(const NumberPlace& place, const std::string& value, size_t offset)
{
  return place.before + std::string(offset - place.before.size(), ' ') + value + place.after;
}

double ReadValue(BaseDocument* document, const NumberPlace& place)
{
  if (place.before.find("\"points\"") == std::string::npos)
    return document->GetDataInstance()->GetFloat(7);
  const auto* object = static_cast<const PolygonObject*>(document->GetFirstObject());
  return object->GetPointR()[0].x;
}

// 2^53 + 1 with a fraction whose last digit decides the rounding: read whole, the number is
// just above the midpoint between two doubles and rounds up; without its last digit it would
// round to even, down.
std::string NumberOfLength(size_t length)
{
  const std::string head = "9007199254740993.";
  return head + std::string(length - head.size() - 1, '0') + "1";
}

// A number's text may be kMaxJsonNumberLength characters long: one that long reads exactly and
// one a character longer is refused, whether it lies before a border of the reader's blocks,
// across it at any character, or after it; so for a short number. (The text is read again by
// one path for every place; the point coordinate takes every few offsets.)
TEST_F(DocumentReaderTest, NumbersReadExactlyOrAreRefusedWhereverTheySit)
{
  const struct
  {
    std::string text;
    bool accepted;
  } numbers[] = {
      {"-2.5e-3", true},
      {NumberOfLength(kMaxJsonNumberLength), true},
      {NumberOfLength(kMaxJsonNumberLength + 1), false},
  };
  for (const NumberPlace& place : kNumberPlaces)
  {
    const size_t step = &place == &kNumberPlaces[0] ? 1 : 37;
    for (const auto& number : numbers)
    {
      SCOPED_TRACE(std::string(place.name) + ", " + std::to_string(number.text.size()) + " characters");
      const double expected = std::strtod(number.text.c_str(), nullptr);
      // From wholly after the first border to wholly before it.
      for (size_t before = 0; before <= number.text.size() + 2; before += step)
      {
        const size_t offset = kBlock - before;
        std::string reason;
        BaseDocument* document = Open(Placed(place, number.text, offset), reason);
        if (!number.accepted)
        {
          ASSERT_EQ(document, nullptr) << "at offset " << offset;
          ASSERT_EQ(reason, "the file is not a valid document") << "at offset " << offset;
          continue;
        }
        ASSERT_NE(document, nullptr) << "at offset " << offset << ": " << reason;
        const double value = ReadValue(document, place);
        BaseDocument::Free(document);
        ASSERT_EQ(std::memcmp(&value, &expected, sizeof(double)), 0)
            << "at offset " << offset << ": " << value << " instead of " << expected;
      }
    }
  }
  EXPECT_EQ(std::strtod(NumberOfLength(kMaxJsonNumberLength).c_str(), nullptr), 9007199254740994.0);
}

// A number beyond the range of a double is JSON but no value of a document; one below the
// smallest double reads as zero.
TEST_F(DocumentReaderTest, NumbersBeyondTheRangeOfADoubleAreNoDocument)
{
  for (const NumberPlace& place : kNumberPlaces)
  {
    SCOPED_TRACE(place.name);
    for (const std::string& number : {std::string("1e309"), std::string("-1.8e308"), "1" + std::string(400, '0')})
    {
      EXPECT_EQ(Refusal(Placed(place, number, place.before.size())), "the file is not a valid document") << number;
    }
    std::string reason;
    BaseDocument* document = Open(Placed(place, "1e-400", place.before.size()), reason);
    ASSERT_NE(document, nullptr) << reason;
    EXPECT_EQ(ReadValue(document, place), 0.0);
    BaseDocument::Free(document);
  }
}

// Arrays nested kMaxJsonNesting deep in all (the document's own object counting as one) open,
// one level more is refused, wherever the brackets sit against a block border: in the value of
// a key the reader passes over, and in a record, whose whole tree it builds.
TEST_F(DocumentReaderTest, TheNestingLimitHoldsWhereverTheBracketsSit)
{
  const std::string head = R"({"format":"c4dhost-document","version":1,"name":"n","path":"","container":{"id":0,"entries":[]},)";
  const std::string tail = R"("materials":[],"objects":[],"shaders":[]})";
  const struct
  {
    const char* name;
    std::string before;  // up to the nested value
    std::string after;
    int levelsAround;  // levels the nested value lies in
  } places[] = {
      {"an unknown key", head + R"("layers":[],"note":)", "," + tail, 1},
      {"a record", head + R"("layers":[{"parent":-1,"name":"L","bits":0,"container":{"id":0,"entries":[]},"note":)", "}]," + tail,
       3},
  };
  for (const auto& place : places)
  {
    for (const int extra : {0, 1})
    {
      const size_t levels = size_t(kMaxJsonNesting - place.levelsAround + extra);
      SCOPED_TRACE(std::string(place.name) + (extra ? ", one level too deep" : ", as deep as allowed"));
      const std::string nested = std::string(levels, '[') + std::string(levels, ']');
      // The first bracket from well before the border to right after it, every few characters.
      for (size_t before = 0; before <= nested.size() + 1; before += 29)
      {
        const size_t offset = kBlock - before;
        const std::string text = place.before + std::string(offset - place.before.size(), ' ') + nested + place.after;
        const std::optional<std::string> refusal = Refusal(text);
        if (extra)
        {
          ASSERT_EQ(refusal, "the file is not a valid document") << "at offset " << offset;
        }
        else
        {
          ASSERT_EQ(refusal, std::nullopt) << "at offset " << offset;
        }
      }
    }
  }
}

// The reading ends only at the end of the file: a zero byte anywhere, also after the document
// and at a block's last or first byte, and anything but blanks after it are refused.
TEST_F(DocumentReaderTest, AZeroByteAnywhereOrTextAfterTheDocumentIsRefused)
{
  ASSERT_EQ(Refusal(kSmallDocument), std::nullopt);
  ASSERT_EQ(Refusal(kSmallDocument + " \n\t\r\n"), std::nullopt);
  for (size_t at = 0; at <= kSmallDocument.size(); ++at)
  {
    std::string text = kSmallDocument;
    text.insert(at, 1, '\0');
    ASSERT_EQ(Refusal(text), "the file is not JSON") << "a zero byte at " << at;
  }
  const std::string trailing[] = {
      std::string("\0", 1),
      std::string("\n\0{\"garbage\": true}", 19),
      "x",
      "{}",
      "\n" + kSmallDocument,
  };
  for (const std::string& after : trailing)
  {
    SCOPED_TRACE(after.size());
    EXPECT_EQ(Refusal(kSmallDocument + after), "the file is not JSON");
  }
  // Blanks up to a block border, then the end of the file or a zero byte at the border.
  for (const size_t size : {kBlock - 1, kBlock, kBlock + 1, 2 * kBlock})
  {
    SCOPED_TRACE(size);
    const std::string padded = kSmallDocument + std::string(size - kSmallDocument.size(), ' ');
    EXPECT_EQ(Refusal(padded), std::nullopt);
    EXPECT_EQ(Refusal(padded.substr(0, size - 1) + std::string("\0", 1)), "the file is not JSON");
    EXPECT_EQ(Refusal(padded + std::string("\0 ", 2)), "the file is not JSON");
  }
}

// A key given twice is refused in every object of the file: the top level, each kind of record
// and tag, containers, their entries and values, and values the reader passes over; also in
// an object with more keys than are compared one by one.
TEST_F(DocumentReaderTest, AKeyGivenTwiceInAnyObjectIsRefused)
{
  std::string manyKeys;
  for (int key = 0; key < 40; ++key)
    manyKeys += "\"k" + std::to_string(key) + "\":" + std::to_string(key) + ",";
  const struct
  {
    const char* name;
    const char* find;
    std::string insert;  // put right after `find`
  } cases[] = {
      {"a known top-level key", R"("path":"",)", R"("path":"",)"},
      {"an unknown top-level key", R"("path":"",)", R"("note":1,"note":2,)"},
      {"in the value of an unknown key", R"("path":"",)", R"("note":{"a":1,"b":{"c":1,"c":1}},)"},
      {"the document's container", R"("container":{)", R"("id":0,)"},
      {"a container entry", R"({"id":1,)", R"("id":1,)"},
      {"a link's value", R"("value":{"object":0)", R"(,"object":0)"},
      {"a layer", R"({"parent":-1,"name":"L",)", R"("name":"L",)"},
      {"a material", R"({"type":5703,)", R"("type":5703,)"},
      {"an object", R"("name":"P",)", R"("bits":0,)"},
      {"an object's points", R"("polygons":[[0,1,2,2]])", R"(,"points":[])"},
      {"a tag", R"({"type":5612,)", R"("type":5612,)"},
      {"a tag's container", R"("name":"T","bits":0,"container":{"id":0,)", R"("id":0,)"},
      {"a shader's owner", R"("owner":{"material":0)", R"(,"material":0)"},
      {"an object with many keys", R"({"parent":-1,"name":"L",)", manyKeys + R"("k3":0,)"},
      {"an unknown value with many keys", R"("path":"",)", "\"note\":{" + manyKeys + R"("k39":0},)"},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    std::string text = kSmallDocument;
    const size_t at = text.find(c.find);
    ASSERT_NE(at, std::string::npos);
    text.insert(at + std::strlen(c.find), c.insert);
    EXPECT_EQ(Refusal(text), "the file is not a valid document");
  }
  std::string distinct = kSmallDocument;
  distinct.insert(distinct.find(R"("name":"L",)"), manyKeys);
  distinct.insert(distinct.find(R"("path":"",)"), "\"note\":{" + manyKeys + R"("last":0},)");
  EXPECT_EQ(Refusal(distinct), std::nullopt) << "many distinct keys";
}

// A container of many entries of every kind and a record of many keys read whole: every entry
// in the file's order, each link to its node.
TEST_F(DocumentReaderTest, ContainersAndRecordsOfManyEntriesReadWhole)
{
  constexpr int kEntries = 20000;
  json entries = json::array();
  for (int i = 0; i < kEntries; ++i)
  {
    const Int32 id = (i * 7919) % kEntries - 5000;  // every id once, not in order
    switch (i % 5)
    {
      case 0: entries.push_back({{"id", id}, {"type", "float"}, {"value", i + 0.25}}); break;
      case 1: entries.push_back({{"id", id}, {"type", "string"}, {"value", "entry " + std::to_string(i)}}); break;
      case 2: entries.push_back({{"id", id}, {"type", "link"}, {"value", {{"layer", i % 3}}}}); break;
      case 3:
        entries.push_back({{"id", id}, {"type", "container"}, {"value", {{"id", i}, {"entries", {{{"id", 1}, {"type", "int32"}, {"value", i}}}}}}});
        break;
      default: entries.push_back({{"id", id}, {"type", "int64"}, {"value", Int64(i) << 33}}); break;
    }
  }
  json file = json::parse(kSmallDocument);
  file["container"]["entries"] = entries;
  file["materials"][0]["layer"] = 2;
  std::string layers;
  for (int i = 0; i < 3; ++i)
  {
    layers += std::string(i ? "," : "") + R"({"parent":-1,"name":"L)" + std::to_string(i) + R"(","bits":0,)";
    for (int key = 0; key < 2000; ++key)
      layers += "\"unknown " + std::to_string(key) + "\":" + std::to_string(key) + ",";
    layers += R"("container":{"id":0,"entries":[]}})";
  }
  std::string text = file.dump();
  const std::string noLayers = R"("layers":[{"parent":-1,"name":"L","bits":0,"container":{"id":0,"entries":[]}}])";
  ASSERT_NE(text.find(noLayers), std::string::npos);
  text.replace(text.find(noLayers), noLayers.size(), "\"layers\":[" + layers + "]");

  std::string reason;
  BaseDocument* document = Open(text, reason);
  ASSERT_NE(document, nullptr) << reason;
  const BaseContainer* container = document->GetDataInstance();
  ASSERT_EQ(container->GetCount(), kEntries);
  const LayerObject* layerNodes[3] = {document->GetFirstLayer(), nullptr, nullptr};
  layerNodes[1] = static_cast<const LayerObject*>(layerNodes[0]->GetNext());
  layerNodes[2] = static_cast<const LayerObject*>(layerNodes[1]->GetNext());
  for (int i = 0; i < kEntries; ++i)
  {
    SCOPED_TRACE(i);
    ASSERT_EQ(container->GetIndexId(i), entries[size_t(i)]["id"].get<Int32>());
    const GeData& value = *container->GetIndexData(i);
    switch (i % 5)
    {
      case 0: ASSERT_EQ(value.GetFloat(), i + 0.25); break;
      case 1: ASSERT_EQ(value.GetString().ToUtf8(), "entry " + std::to_string(i)); break;
      case 2: ASSERT_EQ(value.GetLink(), layerNodes[i % 3]); break;
      case 3: ASSERT_EQ(value.GetContainer()->GetInt32(1), i); break;
      default: ASSERT_EQ(value.GetInt64(), Int64(i) << 33); break;
    }
  }
  EXPECT_EQ(layerNodes[2]->GetName().ToUtf8(), "L2");
  EXPECT_EQ(document->GetFirstMaterial()->GetLayerObject(), layerNodes[2]);
  BaseDocument::Free(document);
}
}  // namespace
