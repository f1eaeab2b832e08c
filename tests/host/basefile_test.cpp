/*
 * Checks BaseFile against real files in a temporary folder of its own. Each test lays down bytes
 * with plain streams or with BaseFile, reads them back through BaseFile, and compares values,
 * positions, lengths and the recorded FILEERROR. The tests rely on these rules: an operation
 * records an error only while none is recorded, and SetError or Close replaces it; a failed value
 * read or seek leaves the target and the position as they were; a buffered write that fails is
 * reported no later than Close. The last test checks which files the host's ending-signal handler
 * removes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "c4d_file.h"
#include "c4d_memory.h"
#include "host_testing.h"

namespace
{
class BaseFileTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // A number from std::random_device goes into the folder name, so runs that overlap do not
    // share files; create_directories also accepts a folder that already exists.
    std::random_device seed;
    folder_ = std::filesystem::temp_directory_path() / ("host_basefile_test_" + std::to_string(seed()));
    std::filesystem::create_directories(folder_);
  }
  // TearDown runs even after a failed ASSERT, so remove_all clears every file a test left behind.
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // Path("") names the folder itself, which the open-failure test uses to check that a directory
  // cannot be opened.
  Filename Path(const std::string& name) const { return Filename((folder_ / name).string().c_str()); }

  // WriteRaw writes without BaseFile, so reads are checked against bytes laid down independently;
  // an existing file of that name is truncated.
  void WriteRaw(const std::string& name, const std::vector<UChar>& bytes) const
  {
    std::ofstream out(folder_ / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }

  // A missing file makes the stream fail at once, so ReadRaw returns an empty vector.
  std::vector<UChar> ReadRaw(const std::string& name) const
  {
    std::ifstream in(folder_ / name, std::ios::binary);
    return std::vector<UChar>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::filesystem::path folder_;
};

// OrderCase pairs a byte order with the bytes expected on disk for 0x01020304: V_INTEL stores the
// least significant byte first, V_MOTOROLA the most significant first.
struct OrderCase
{
  BYTEORDER order;
  std::vector<UChar> int32Bytes;  // how 0x01020304 is stored
};

TEST_F(BaseFileTest, EveryTypeRoundTripsInBothByteOrders)
{
  const OrderCase orders[] = {
      {BYTEORDER::V_INTEL, {4, 3, 2, 1}},
      {BYTEORDER::V_MOTOROLA, {1, 2, 3, 4}},
  };
  for (const OrderCase& order : orders)
  {
    // The numeric value of the byte order is printed with any failure, so it shows which of the
    // two passes failed.
    SCOPED_TRACE(int(order.order));
    BaseFile file;
    ASSERT_TRUE(file.Open(Path("types.bin"), FILEOPEN::WRITE, FILEDIALOG::NONE, order.order));
    EXPECT_TRUE(file.WriteInt32(0x01020304));
    EXPECT_TRUE(file.WriteBool(true));
    EXPECT_TRUE(file.WriteBool(false));
    EXPECT_TRUE(file.WriteUChar(7));  // read back as a Bool: any non-zero byte is true
    EXPECT_TRUE(file.WriteChar(-5));
    EXPECT_TRUE(file.WriteUChar(250));
    EXPECT_TRUE(file.WriteInt16(-12345));
    EXPECT_TRUE(file.WriteInt16(Int16(-2)));  // read back as UInt16
    EXPECT_TRUE(file.WriteInt32(LIMIT_MIN_INT32));
    EXPECT_TRUE(file.WriteUInt32(0xDEADBEEFu));
    EXPECT_TRUE(file.WriteInt64(-1234567890123LL));
    EXPECT_TRUE(file.WriteFloat32(1.5f));
    EXPECT_TRUE(file.WriteFloat64(-2.25e300));
    const UChar raw[] = {9, 8, 7};
    EXPECT_TRUE(file.WriteBytes(raw, 3));
    // 4 (Int32) + 5 single bytes + 2 + 2 + 4 + 4 + 8 + 4 + 8 + 3 = 44, so each Bool takes one byte
    // and no padding lies between values.
    EXPECT_EQ(file.GetPosition(), 44);
    EXPECT_EQ(file.GetLength(), 44);
    ASSERT_TRUE(file.Close());

    const std::vector<UChar> stored = ReadRaw("types.bin");
    ASSERT_EQ(stored.size(), 44u);
    // Only the first Int32 is compared byte by byte; it alone shows which order was used on disk.
    EXPECT_EQ(std::vector<UChar>(stored.begin(), stored.begin() + 4), order.int32Bytes);

    // The same BaseFile object is opened again after Close, so a closed file must accept a fresh
    // Open.
    ASSERT_TRUE(file.Open(Path("types.bin"), FILEOPEN::READ, FILEDIALOG::NONE, order.order));
    EXPECT_EQ(file.GetLength(), 44);
    Int32 int32 = 0;
    Bool flag = false;
    Char character = 0;
    UChar byte = 0;
    Int16 int16 = 0;
    UInt16 uint16 = 0;
    UInt32 uint32 = 0;
    Int64 int64 = 0;
    Float32 float32 = 0;
    Float64 float64 = 0;
    UChar bytes[3] = {};
    EXPECT_TRUE(file.ReadInt32(&int32));
    EXPECT_EQ(int32, 0x01020304);
    EXPECT_TRUE(file.ReadBool(&flag));
    EXPECT_TRUE(flag);
    EXPECT_TRUE(file.ReadBool(&flag));
    EXPECT_FALSE(flag);
    EXPECT_TRUE(file.ReadBool(&flag));
    EXPECT_TRUE(flag);
    EXPECT_TRUE(file.ReadChar(&character));
    EXPECT_EQ(character, -5);
    EXPECT_TRUE(file.ReadUChar(&byte));
    EXPECT_EQ(byte, 250);
    EXPECT_TRUE(file.ReadInt16(&int16));
    EXPECT_EQ(int16, -12345);
    EXPECT_TRUE(file.ReadUInt16(&uint16));
    // -2 as an Int16 is 0xFFFE in two's complement, so the UInt16 read yields 65534.
    EXPECT_EQ(uint16, 0xFFFE);
    EXPECT_TRUE(file.ReadInt32(&int32));
    EXPECT_EQ(int32, LIMIT_MIN_INT32);
    EXPECT_TRUE(file.ReadUInt32(&uint32));
    EXPECT_EQ(uint32, 0xDEADBEEFu);
    EXPECT_TRUE(file.ReadInt64(&int64));
    EXPECT_EQ(int64, -1234567890123LL);
    EXPECT_TRUE(file.ReadFloat32(&float32));
    EXPECT_EQ(float32, 1.5f);
    EXPECT_TRUE(file.ReadFloat64(&float64));
    EXPECT_EQ(float64, -2.25e300);
    EXPECT_EQ(file.ReadBytes(bytes, 3), 3);
    EXPECT_EQ(bytes[2], 7);
    // None of the successful reads above may leave an error recorded.
    EXPECT_EQ(file.GetError(), FILEERROR::NONE);
    EXPECT_TRUE(file.Close());
  }
}

// Each entry tries one kind of read with a sentinel target and reports whether the read
// succeeded and whether the target still holds the sentinel.
struct ReadAttempt
{
  // label is printed with failures; size is sizeof the target type and sets the start position.
  const char* label;
  Int size;
  // read returns {whether the read succeeded, whether the target still holds the sentinel}.
  std::function<std::pair<Bool, Bool>(BaseFile&)> read;
};

// Attempt turns a BaseFile reader member into a ReadAttempt: the lambda fills the target with 0x5A
// bytes, calls the reader through the member pointer and compares the target's bytes with a saved
// copy.
template <typename T>
ReadAttempt Attempt(const char* label, Bool (BaseFile::*reader)(T*))
{
  return {label, Int(sizeof(T)), [reader](BaseFile& file) {
            T value;
            std::memset(&value, 0x5A, sizeof(T));
            if constexpr (std::is_same_v<T, Bool>)
              value = true;  // 0x5A is no valid Bool
            const T sentinel = value;
            const Bool ok = (file.*reader)(&value);
            // memcmp compares raw bytes rather than values, so the check does not depend on what
            // the pattern means for floats.
            return std::make_pair(ok, std::memcmp(&value, &sentinel, sizeof(T)) == 0);
          }};
}

TEST_F(BaseFileTest, ReadPastTheEndFailsAndLeavesTheTargetUnchanged)
{
  WriteRaw("short.bin", {1, 2, 3});
  const ReadAttempt attempts[] = {
      Attempt("Bool", &BaseFile::ReadBool),       Attempt("Char", &BaseFile::ReadChar),
      Attempt("UChar", &BaseFile::ReadUChar),     Attempt("Int16", &BaseFile::ReadInt16),
      Attempt("UInt16", &BaseFile::ReadUInt16),   Attempt("Int32", &BaseFile::ReadInt32),
      Attempt("UInt32", &BaseFile::ReadUInt32),   Attempt("Int64", &BaseFile::ReadInt64),
      Attempt("Float32", &BaseFile::ReadFloat32), Attempt("Float64", &BaseFile::ReadFloat64),
  };
  for (const ReadAttempt& attempt : attempts)
  {
    SCOPED_TRACE(attempt.label);
    BaseFile file;
    ASSERT_TRUE(file.Open(Path("short.bin"), FILEOPEN::READ, FILEDIALOG::NONE, BYTEORDER::V_INTEL));
    // Start where fewer bytes are left than the value needs (none for single bytes).
    ASSERT_TRUE(file.Seek(std::max<Int64>(0, 3 - (attempt.size - 1)), FILESEEK::START));
    // With the 3-byte file, an Int16 starts at 2 (1 byte left), an Int32 at 3-3=0 (3 left), an
    // Int64 at max(0,-4)=0 (3 left) and a single byte at 3 (none left); the failed read must leave
    // the position at before.
    const Int64 before = file.GetPosition();
    const auto [ok, unchanged] = attempt.read(file);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(unchanged);
    EXPECT_EQ(file.GetError(), FILEERROR::FILEEND);
    EXPECT_EQ(file.GetPosition(), before);

    // An error recorded earlier stays.
    file.SetError(FILEERROR::WRONG_VALUE);
    // With WRONG_VALUE already recorded, the failing read must not replace it with FILEEND.
    EXPECT_FALSE(attempt.read(file).first);
    EXPECT_EQ(file.GetError(), FILEERROR::WRONG_VALUE);
  }
}

TEST_F(BaseFileTest, ShortByteReadDeliversWhatThereIs)
{
  WriteRaw("short.bin", {1, 2, 3});
  BaseFile file;
  ASSERT_TRUE(file.Open(Path("short.bin"), FILEOPEN::READ, FILEDIALOG::NONE, BYTEORDER::V_INTEL));
  UChar bytes[8] = {};
  // The third argument, justTry, accepts a short read: 3 of 8 bytes come back.
  EXPECT_EQ(file.ReadBytes(bytes, 8, true), 3);
  EXPECT_EQ(bytes[2], 3);
  EXPECT_EQ(file.GetError(), FILEERROR::NONE);  // justTry records nothing
  ASSERT_TRUE(file.Seek(1, FILESEEK::START));
  // From position 1 only 2 bytes remain. Unlike a value read, a plain byte read delivers them,
  // records FILEEND and moves to the end.
  EXPECT_EQ(file.ReadBytes(bytes, 8), 2);
  EXPECT_EQ(file.GetError(), FILEERROR::FILEEND);
  EXPECT_EQ(file.GetPosition(), 3);

  // Clearing the error lets the next call record its own error.
  file.SetError(FILEERROR::NONE);
  // A negative count reads nothing and records INVALID.
  EXPECT_EQ(file.ReadBytes(bytes, -1), 0);
  EXPECT_EQ(file.GetError(), FILEERROR::INVALID);
  file.SetError(FILEERROR::NONE);
  // A zero count is no error.
  EXPECT_EQ(file.ReadBytes(bytes, 0), 0);
  EXPECT_EQ(file.GetError(), FILEERROR::NONE);
}

TEST_F(BaseFileTest, ErrorsStayUntilSetErrorOrClose)
{
  WriteRaw("data.bin", {1, 2, 3, 4});
  BaseFile file;
  ASSERT_TRUE(file.Open(Path("data.bin"), FILEOPEN::READ, FILEDIALOG::NONE, BYTEORDER::V_INTEL));
  file.SetError(FILEERROR::WRONG_VALUE);
  Int32 value = 0;
  // The read still succeeds and the recorded error is kept unchanged.
  EXPECT_TRUE(file.ReadInt32(&value));  // a recorded error does not stop reading
  EXPECT_EQ(file.GetError(), FILEERROR::WRONG_VALUE);
  file.SetError(FILEERROR::UNKNOWN_VALUE);
  EXPECT_EQ(file.GetError(), FILEERROR::UNKNOWN_VALUE);
  file.SetError(FILEERROR::NONE);
  EXPECT_EQ(file.GetError(), FILEERROR::NONE);

  // The file was opened for READ, so a write fails and records WRITE.
  EXPECT_FALSE(file.WriteInt32(5));
  EXPECT_EQ(file.GetError(), FILEERROR::WRITE);
  EXPECT_TRUE(file.Close());
  // Close resets the recorded error to NONE.
  EXPECT_EQ(file.GetError(), FILEERROR::NONE);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_TRUE(file.Close());  // closing twice is harmless

  // A closed file records INVALID on a read.
  EXPECT_FALSE(file.ReadInt32(&value));
  EXPECT_EQ(file.GetError(), FILEERROR::INVALID);
}

TEST_F(BaseFileTest, InvalidSeeksRecordSeekAndKeepThePosition)
{
  WriteRaw("ten.bin", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  const struct
  {
    const char* label;
    Int64 position;
    FILESEEK mode;
  } invalid[] = {
      {"negative absolute", -1, FILESEEK::START},
      {"beyond the end", 11, FILESEEK::START},
      {"relative before the start", -5, FILESEEK::RELATIVE},
      {"relative beyond the end", 7, FILESEEK::RELATIVE},
      {"relative overflow", INT64_MAX, FILESEEK::RELATIVE},
      {"unknown mode", 0, FILESEEK(1)},
  };
  for (const auto& c : invalid)
  {
    SCOPED_TRACE(c.label);
    BaseFile file;
    ASSERT_TRUE(file.Open(Path("ten.bin"), FILEOPEN::READ, FILEDIALOG::NONE, BYTEORDER::V_INTEL));
    ASSERT_TRUE(file.Seek(4, FILESEEK::START));
    // From position 4 in the 10-byte file, -5 relative gives -1 and 7 relative gives 11, both
    // outside 0..10; 4 + INT64_MAX cannot be represented, so Seek must reject it rather than wrap
    // around.
    EXPECT_FALSE(file.Seek(c.position, c.mode));
    EXPECT_EQ(file.GetError(), FILEERROR::SEEK);
    EXPECT_EQ(file.GetPosition(), 4);
    UChar byte = 0;
    // After the failed seek, reading goes on from byte 4.
    EXPECT_TRUE(file.ReadUChar(&byte));
    EXPECT_EQ(byte, 4);
  }

  BaseFile file;
  ASSERT_TRUE(file.Open(Path("ten.bin"), FILEOPEN::READ, FILEDIALOG::NONE, BYTEORDER::V_INTEL));
  EXPECT_TRUE(file.Seek(10, FILESEEK::START));  // the end itself is a valid position
  // 10 - 3 = 7, the byte read next.
  EXPECT_TRUE(file.Seek(-3, FILESEEK::RELATIVE));
  UChar byte = 0;
  EXPECT_TRUE(file.ReadUChar(&byte));
  EXPECT_EQ(byte, 7);
  // After reading byte 7 the position is 8, and 8 - 6 = 2 is read next, so Seek with no mode
  // argument seeks relative to the current position.
  EXPECT_TRUE(file.Seek(-6));
  EXPECT_TRUE(file.ReadUChar(&byte));
  EXPECT_EQ(byte, 2);
  EXPECT_EQ(file.GetError(), FILEERROR::NONE);

  // A BaseFile that was never opened records INVALID on a seek.
  BaseFile closed;
  EXPECT_FALSE(closed.Seek(0, FILESEEK::START));
  EXPECT_EQ(closed.GetError(), FILEERROR::INVALID);
}

TEST_F(BaseFileTest, LargeFileReadsCorrectlyAcrossBufferEdgesAndSeeks)
{
  constexpr Int32 kCount = 300000;  // about 1.2 MB: many buffer refills
  {
    BaseFile file;
    ASSERT_TRUE(file.Open(Path("large.bin"), FILEOPEN::WRITE, FILEDIALOG::NONE, BYTEORDER::V_INTEL));
    ASSERT_TRUE(file.WriteUChar(0xAB));  // odd offset: values straddle the buffer edges
    for (Int32 i = 0; i < kCount; ++i)
      ASSERT_TRUE(file.WriteInt32(i * 7 - 1000));
    ASSERT_TRUE(file.Close());
  }
  // One leading byte plus 4 bytes per value: 1 + 4 * 300000 = 1200001 bytes.
  ASSERT_EQ(std::filesystem::file_size(folder_ / "large.bin"), 1u + 4u * kCount);

  BaseFile file;
  ASSERT_TRUE(file.Open(Path("large.bin"), FILEOPEN::READ, FILEDIALOG::NONE, BYTEORDER::V_INTEL));
  UChar first = 0;
  ASSERT_TRUE(file.ReadUChar(&first));
  EXPECT_EQ(first, 0xAB);
  for (Int32 i = 0; i < kCount; ++i)
  {
    Int32 value = 0;
    // ASSERT stops at the first wrong value instead of reporting thousands, and << i shows which
    // value it was.
    ASSERT_TRUE(file.ReadInt32(&value)) << i;
    ASSERT_EQ(value, i * 7 - 1000) << i;
  }
  Int32 beyond = 0;
  // Exactly at the end no bytes are left, so a further Int32 read fails.
  EXPECT_FALSE(file.ReadInt32(&beyond));

  // Random seeks mixed with value reads and a byte read larger than the buffer.
  std::mt19937 random(12345);
  std::uniform_int_distribution<Int32> index(0, kCount - 1);
  for (int round = 0; round < 2000; ++round)
  {
    const Int32 i = index(random);
    // Value i sits at offset 1 + 4i because of the leading 0xAB byte.
    ASSERT_TRUE(file.Seek(1 + Int64(i) * 4, FILESEEK::START));
    Int32 value = 0;
    ASSERT_TRUE(file.ReadInt32(&value));
    ASSERT_EQ(value, i * 7 - 1000) << i;
  }
  // Offset 1 + 4000 is the start of value 1000.
  ASSERT_TRUE(file.Seek(1 + 1000 * 4, FILESEEK::START));
  std::vector<Int32> block(50000);
  // 50000 * 4 = 200000 bytes are read in one call, straight into native Int32s. Comparing them
  // with the written values assumes the host stores an Int32 least significant byte first, as
  // V_INTEL does.
  ASSERT_EQ(file.ReadBytes(block.data(), Int(block.size() * 4)), Int(block.size() * 4));
  for (size_t k = 0; k < block.size(); ++k)
    ASSERT_EQ(block[k], Int32(1000 + k) * 7 - 1000) << k;
  Int32 next = 0;
  ASSERT_TRUE(file.ReadInt32(&next));
  // The read after the block must continue at value 51000: 51000 * 7 - 1000 = 356000.
  EXPECT_EQ(next, Int32(1000 + block.size()) * 7 - 1000);
}

TEST_F(BaseFileTest, OpenFailuresAndWrongDirection)
{
  BaseFile file;
  // A missing file opened for READ fails with OPEN and leaves the file closed.
  EXPECT_FALSE(file.Open(Path("missing.bin"), FILEOPEN::READ, FILEDIALOG::NONE, BYTEORDER::V_INTEL));
  EXPECT_EQ(file.GetError(), FILEERROR::OPEN);
  EXPECT_FALSE(file.IsOpen());
  Int32 value = 0;
  EXPECT_FALSE(file.ReadInt32(&value));
  // The OPEN error stays recorded; the read on the closed file does not replace it with INVALID.
  EXPECT_EQ(file.GetError(), FILEERROR::OPEN);

  EXPECT_FALSE(file.Open(Path(""), FILEOPEN::READ));  // a folder is no file
  EXPECT_EQ(file.GetError(), FILEERROR::OPEN);
  // An empty Filename cannot be opened either.
  EXPECT_FALSE(file.Open(Filename(), FILEOPEN::READ));
  EXPECT_EQ(file.GetError(), FILEERROR::OPEN);
  // APPEND on a file that does not exist fails rather than creating it.
  EXPECT_FALSE(file.Open(Path("missing.bin"), FILEOPEN::APPEND));
  EXPECT_FALSE(file.Open(Path("no/such/folder.bin"), FILEOPEN::WRITE));
  EXPECT_EQ(file.GetError(), FILEERROR::OPEN);

  ASSERT_TRUE(file.Open(Path("out.bin"), FILEOPEN::WRITE, FILEDIALOG::NONE, BYTEORDER::V_INTEL));
  EXPECT_TRUE(file.WriteInt32(1));
  // A file opened for WRITE cannot be read, and the attempt records READ.
  EXPECT_FALSE(file.ReadInt32(&value));
  EXPECT_EQ(file.GetError(), FILEERROR::READ);
  EXPECT_TRUE(file.Close());
}

TEST_F(BaseFileTest, WriteTruncatesAndAppendAddsAtTheEnd)
{
  WriteRaw("file.bin", std::vector<UChar>(100, 0xEE));
  BaseFile file;
  ASSERT_TRUE(file.Open(Path("file.bin"), FILEOPEN::WRITE, FILEDIALOG::NONE, BYTEORDER::V_INTEL));
  // Opening for WRITE truncates the 100-byte file to zero length.
  EXPECT_EQ(file.GetLength(), 0);
  // 0x0201 in V_INTEL order is stored as 1, 2.
  ASSERT_TRUE(file.WriteInt16(0x0201));
  ASSERT_TRUE(file.Close());
  EXPECT_EQ(ReadRaw("file.bin"), (std::vector<UChar>{1, 2}));

  ASSERT_TRUE(file.Open(Path("file.bin"), FILEOPEN::APPEND, FILEDIALOG::NONE, BYTEORDER::V_INTEL));
  // APPEND starts at the current end, position 2.
  EXPECT_EQ(file.GetPosition(), 2);
  ASSERT_TRUE(file.WriteUChar(3));
  ASSERT_TRUE(file.Close());
  EXPECT_EQ(ReadRaw("file.bin"), (std::vector<UChar>{1, 2, 3}));
}

TEST_F(BaseFileTest, ReadWriteMixesReadsWritesAndSeeks)
{
  WriteRaw("mixed.bin", {0, 1, 2, 3, 4, 5, 6, 7});
  BaseFile file;
  ASSERT_TRUE(file.Open(Path("mixed.bin"), FILEOPEN::READWRITE, FILEDIALOG::NONE, BYTEORDER::V_INTEL));
  UChar byte = 0;
  ASSERT_TRUE(file.ReadUChar(&byte));             // buffer filled with the whole file
  ASSERT_TRUE(file.WriteUChar(0x11));             // overwrites byte 1
  ASSERT_TRUE(file.ReadUChar(&byte));             // reads byte 2 after the pending write
  EXPECT_EQ(byte, 2);
  // Seeking back shows the written 0x11, so a pending write is visible to later reads.
  ASSERT_TRUE(file.Seek(1, FILESEEK::START));
  ASSERT_TRUE(file.ReadUChar(&byte));
  EXPECT_EQ(byte, 0x11);
  // A relative seek by zero is valid.
  ASSERT_TRUE(file.Seek(0, FILESEEK::RELATIVE));
  ASSERT_TRUE(file.Seek(8, FILESEEK::START));
  // The four bytes 0A 0B 0C 0D go to offsets 8..11, so the length grows from 8 to 12.
  ASSERT_TRUE(file.WriteInt32(0x0D0C0B0A));       // extends the file
  EXPECT_EQ(file.GetLength(), 12);
  // From 12, a move of -6 reaches offset 6, whose bytes 6, 7 read in V_INTEL order give 0x0706.
  ASSERT_TRUE(file.Seek(-6));
  Int16 pair = 0;
  ASSERT_TRUE(file.ReadInt16(&pair));
  EXPECT_EQ(pair, 0x0706);
  Int32 tail = 0;
  ASSERT_TRUE(file.ReadInt32(&tail));
  EXPECT_EQ(tail, 0x0D0C0B0A);
  ASSERT_TRUE(file.Close());
  EXPECT_EQ(ReadRaw("mixed.bin"), (std::vector<UChar>{0, 0x11, 2, 3, 4, 5, 6, 7, 0x0A, 0x0B, 0x0C, 0x0D}));
}

TEST_F(BaseFileTest, LostWritesAreReported)
{
  // Every write to /dev/full fails for lack of space, which makes lost writes repeatable.
  if (!std::filesystem::exists("/dev/full"))
    GTEST_SKIP() << "no /dev/full on this system";
  BaseFile file;
  ASSERT_TRUE(file.Open(Filename("/dev/full"), FILEOPEN::WRITE));
  EXPECT_TRUE(file.WriteInt32(1));  // buffered, the device refuses it at Close
  EXPECT_FALSE(file.Close());
  EXPECT_EQ(file.GetError(), FILEERROR::WRITE);

  ASSERT_TRUE(file.Open(Filename("/dev/full"), FILEOPEN::WRITE));
  const std::vector<UChar> big(1 << 20, 1);
  // The 1 MiB write cannot wait in a buffer, so it reaches the device during the call and fails at
  // once.
  EXPECT_FALSE(file.WriteBytes(big.data(), Int(big.size())));
  EXPECT_EQ(file.GetError(), FILEERROR::WRITE);
  file.SetError(FILEERROR::NONE);
  EXPECT_FALSE(file.Close());  // the lost write is still reported
  // Close reports the lost write again, even after the error was cleared.
  EXPECT_EQ(file.GetError(), FILEERROR::WRITE);
}

TEST_F(BaseFileTest, AllocAndFreeUseTheHostAllocator)
{
  // Alloc and Free are measured against the host allocator's count of live blocks.
  const Int64 before = host::LiveAllocations();
  BaseFile* file = BaseFile::Alloc();
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(host::LiveAllocations(), before + 1);
  ASSERT_TRUE(file->Open(Path("alloc.bin"), FILEOPEN::WRITE));
  ASSERT_TRUE(file->WriteInt32(42));
  BaseFile::Free(file);  // closes and flushes
  // Free takes the pointer by reference and sets it to nullptr.
  EXPECT_EQ(file, nullptr);
  EXPECT_EQ(host::LiveAllocations(), before);
  // Opened without a byte order, 42 was stored as 00 00 00 2A, most significant byte first.
  EXPECT_EQ(ReadRaw("alloc.bin"), (std::vector<UChar>{0, 0, 0, 42}));

  // With failure set to start after 0 allocations, Alloc must return nullptr instead of throwing.
  host::FailAllocationsAfter(0);
  EXPECT_EQ(BaseFile::Alloc(), nullptr);
  // Clearing the failure lets later tests allocate normally.
  host::ClearAllocationFailure();
}
}  // namespace

namespace
{
// What the handler of an ending signal removes (host::RemovePendingTemporaryFiles): a file
// that Open made for writing until GeFRename moved it or GeFKill removed it; never a file that
// was there before, nor one renamed into place.
TEST_F(BaseFileTest, AnEndingSignalRemovesOnlyTheFilesOpenMadeAndNothingMovedOrRemoved)
{
  WriteRaw("there-before", {1, 2, 3});
  WriteRaw("renamed-over", {4});
  BaseFile file;
  // "there-before" already existed when Open made it writable, so the handler must not count it as
  // made by Open.
  for (const char* name : {"there-before", "made", "moved", "made-then-killed", "made-over-another"})
  {
    ASSERT_TRUE(file.Open(Path(name), FILEOPEN::WRITE));
    ASSERT_TRUE(file.WriteInt32(7));
    ASSERT_TRUE(file.Close());
  }
  ASSERT_TRUE(GeFRename(Path("moved"), Path("kept")));
  ASSERT_TRUE(GeFKill(Path("made-then-killed")));
  // The name of a file made and not yet moved, taken meanwhile by another file.
  ASSERT_TRUE(GeFRename(Path("renamed-over"), Path("made-over-another")));

  // The handler is called directly, as an ending signal would call it.
  host::RemovePendingTemporaryFiles();

  EXPECT_TRUE(std::filesystem::exists(folder_ / "there-before"));
  // Only "made" is still a file that Open created and nothing moved or removed.
  EXPECT_FALSE(std::filesystem::exists(folder_ / "made"));
  EXPECT_TRUE(std::filesystem::exists(folder_ / "kept"));
  // "made-over-another" now holds the one byte of "renamed-over" and must survive, even though
  // Open had made a file under that name.
  EXPECT_EQ(ReadRaw("made-over-another"), std::vector<UChar>{4});
}
}  // namespace
