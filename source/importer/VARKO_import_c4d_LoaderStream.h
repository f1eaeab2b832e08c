// Read-ahead over the scene reader's host file object.
//
// The scene file is read field by field, millions of small values for a large model. The stream
// reads the host file in large chunks and decodes the little-endian values itself, so a field
// costs a bounds check and a copy. It keeps the host file object's error contract: a read that
// the file cannot satisfy consumes what is left, records FILEEND in the file object unless an
// error is recorded already, and leaves its target unchanged. The scene reader's own rules
// (for example -100 for a failed Int32) are applied on top by the reader.
#pragma once

#include <bit>
#include <cstring>

#include "c4d.h"

class cLoaderStream
{
public:
  cLoaderStream() = default;
  cLoaderStream(const cLoaderStream&) = delete;
  cLoaderStream& operator=(const cLoaderStream&) = delete;

  // Starts reading the file at its current position; the length is taken once, here.
  void Attach(BaseFile* file);
  // Bytes asked of the host file per refill, 1 to kMaxChunkSize (the default). Tests read
  // with tiny chunks so that every value also straddles a refill.
  void SetChunkSize(Int bytes) { chunkSize_ = bytes < 1 ? 1 : (bytes > kMaxChunkSize ? kMaxChunkSize : bytes); }
  static constexpr Int kMaxChunkSize = 64 * 1024;
  void Detach();
  BaseFile* File() const { return file_; }

  Int64 Length() const { return length_; }
  Int64 Position() const { return base_ + Int64(cursor_); }
  Int64 BytesLeft() const { return length_ - Position(); }
  // Moves to an absolute position. A position outside the file leaves the stream at its end
  // (every later read fails) and answers false.
  Bool Seek(Int64 position);

  // The host file object's error state.
  FILEERROR Error() const { return file_ ? file_->GetError() : FILEERROR::INVALID; }
  Bool Failed() const { return Error() != FILEERROR::NONE; }
  void SetError(FILEERROR error)
  {
    if (file_)
      file_->SetError(error);
  }

  // Exactly count bytes into target, or false (target untouched only for the part not read).
  Bool ReadBytes(void* target, Int64 count);
  // Skips count bytes; false when the file ends before.
  Bool Skip(Int64 count);

  Bool ReadBool(Bool& value)
  {
    if (!Available(1))
      return Fail();
    value = buffer_[cursor_++] != 0;
    return true;
  }
  Bool ReadInt32(Int32& value) { return ReadValue(value); }
  Bool ReadUInt32(UInt32& value) { return ReadValue(value); }
  Bool ReadFloat32(Float32& value) { return ReadValue(value); }
  Bool ReadFloat64(Float64& value) { return ReadValue(value); }

private:
  // Chunk read from the host file per refill; at least the host file's own buffer, so the
  // host reads it straight into ours. The slack keeps the few bytes of a value that straddles
  // two chunks.
  static constexpr Int kChunkSize = kMaxChunkSize;
  static constexpr Int kSlack = 16;

  template <typename T>
  Bool ReadValue(T& value)
  {
    static_assert(sizeof(T) <= kSlack);
    // The file is little endian; so is every platform this plug-in is built for.
    static_assert(std::endian::native == std::endian::little);
    if (!Available(Int(sizeof(T))))
      return Fail();
    std::memcpy(&value, buffer_ + cursor_, sizeof(T));
    cursor_ += Int(sizeof(T));
    return true;
  }

  // True when count (at most kSlack) bytes are buffered, refilling the buffer when needed.
  Bool Available(Int count) { return fill_ - cursor_ >= count || Refill(count); }

  Bool Refill(Int needed);
  // The end of the file was reached: consume the rest and record FILEEND like the host does.
  Bool Fail();

  BaseFile* file_ = nullptr;
  Int64 length_ = 0;
  Int64 base_ = 0;  // file offset of buffer_[0]
  Int fill_ = 0;    // valid bytes in buffer_
  Int cursor_ = 0;  // next byte to read
  Int chunkSize_ = kChunkSize;
  UChar buffer_[kChunkSize + kSlack];
};
