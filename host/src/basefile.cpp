// The host's buffered binary file. All I/O goes through one buffer of kBufferSize bytes; the
// stdio stream itself is unbuffered, so each fill or flush is one system call. Value reads
// and writes that fit the buffer are a bounds check and a copy.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <new>

#include "c4d_file.h"
#include "c4d_memory.h"
#include "ending_signals.h"
#include "host_internal.h"
#include "pending_files.h"

namespace
{
constexpr Int kBufferSize = 64 * 1024;

const char* StdioMode(FILEOPEN mode)
{
  switch (mode)
  {
    case FILEOPEN::READ:
      return "rb";
    case FILEOPEN::WRITE:
      return "wb";
    case FILEOPEN::READWRITE:
    case FILEOPEN::APPEND:
      return "r+b";
  }
  return nullptr;
}


// Opens the file at path for writing from its start, as fopen's "wb" does. A file this open
// makes is held as unfinished (pending_files.h) from its creation until GeFRename moves it or
// GeFKill removes it; a file that was there already is emptied and not held.
std::FILE* OpenForWriting(const std::string& path)
{
  const size_t slash = path.rfind('/');
  const std::string folderPath = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const char* name = path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
  int folder = ::open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0)
    return nullptr;
  struct stat made = {};
  int descriptor = -1;
  int createError = 0;
  {
    const host::detail::EndingSignalsHeldBack heldBack;
    descriptor = ::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    createError = errno;
    if (descriptor >= 0 && ::fstat(descriptor, &made) == 0)
    {
      host::detail::HoldCreatedFile(folder, name, made.st_dev, made.st_ino);
      folder = -1;
    }
  }
  if (folder >= 0)
    ::close(folder);
  const bool created = descriptor >= 0;
  if (!created && createError == EEXIST)
    descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (descriptor < 0)
    return nullptr;
  std::FILE* file = ::fdopen(descriptor, "wb");
  if (file)
    return file;
  // The stream could not be made: the file this open made goes again.
  if (created)
  {
    ::unlink(path.c_str());
    host::detail::ForgetCreatedFile(made.st_dev, made.st_ino);
  }
  ::close(descriptor);
  return nullptr;
}

template <size_t Size>
void ReverseBytes(UChar (&bytes)[Size])
{
  std::reverse(bytes, bytes + Size);
}
}  // namespace

BaseFile* BaseFile::Alloc()
{
  return NewObj<BaseFile>();
}

void BaseFile::Free(BaseFile*& file)
{
  DeleteObj(file);
}

BaseFile::BaseFile() = default;

BaseFile::~BaseFile()
{
  Close();
}

// The error dialog, file type and creator have no meaning here: the host shows no dialogs
// and keeps no file type metadata.
Bool BaseFile::Open(const Filename& name, FILEOPEN mode, FILEDIALOG, BYTEORDER order, Int32, Int32)
{
  Close();
  error_ = FILEERROR::NONE;
  const char* stdioMode = StdioMode(mode);
  if (!stdioMode || name.IsEmpty())
  {
    error_ = FILEERROR::OPEN;
    return false;
  }
  if (!buffer_)
  {
    buffer_.reset(new (std::nothrow) UChar[kBufferSize]);
    if (!buffer_)
    {
      // The process's memory ran out: the host's out-of-memory error, as for its allocator.
      error_ = FILEERROR::OUTOFMEMORY;
      CreateOutOfMemoryError();
      return false;
    }
    bufferSize_ = kBufferSize;
  }
  // Opening a FIFO (or a socket) could block forever: refused before the open call.
  const std::string path = host::detail::PathOfFilename(name);
  struct stat info = {};
  if (::stat(path.c_str(), &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)))
  {
    error_ = FILEERROR::OPEN;
    return false;
  }
  std::FILE* file = mode == FILEOPEN::WRITE ? OpenForWriting(path) : std::fopen(path.c_str(), stdioMode);
  if (file && (fstat(fileno(file), &info) != 0 || S_ISDIR(info.st_mode)))
  {
    std::fclose(file);
    file = nullptr;
  }
  if (!file)
  {
    error_ = FILEERROR::OPEN;
    return false;
  }
  std::setvbuf(file, nullptr, _IONBF, 0);
  file_ = file;
  readable_ = mode == FILEOPEN::READ || mode == FILEOPEN::READWRITE;
  writable_ = mode != FILEOPEN::READ;
  swap_ = (order == BYTEORDER::V_MOTOROLA) != (std::endian::native == std::endian::big);
  writeFailed_ = false;
  length_ = mode == FILEOPEN::WRITE ? 0 : Int64(info.st_size);
  bufferStart_ = mode == FILEOPEN::APPEND ? length_ : 0;
  bufferFill_ = 0;
  bufferPos_ = 0;
  dirty_ = false;
  return true;
}

// Closing a file that is not open changes nothing, not even the recorded error.
Bool BaseFile::Close()
{
  if (!file_)
    return true;
  FlushBuffer();
  const Bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  readable_ = false;
  writable_ = false;
  length_ = 0;
  bufferStart_ = 0;
  bufferFill_ = 0;
  bufferPos_ = 0;
  if (writeFailed_)
  {
    error_ = FILEERROR::WRITE;
    return false;
  }
  error_ = closed ? FILEERROR::NONE : FILEERROR::CLOSE;
  return closed;
}

void BaseFile::RecordError(FILEERROR error)
{
  if (error_ == FILEERROR::NONE)
    error_ = error;
}

Bool BaseFile::CheckReadable()
{
  if (readable_)
    return true;
  RecordError(file_ ? FILEERROR::READ : FILEERROR::INVALID);
  return false;
}

Bool BaseFile::CheckWritable()
{
  if (writable_)
    return true;
  RecordError(file_ ? FILEERROR::WRITE : FILEERROR::INVALID);
  return false;
}

// ---- Buffer state changes ----

Bool BaseFile::FlushBuffer()
{
  if (!dirty_)
    return true;
  const Int pending = bufferPos_;
  const Bool written = fseeko(file_, bufferStart_, SEEK_SET) == 0 &&
                       std::fwrite(buffer_.get(), 1, size_t(pending), file_) == size_t(pending);
  bufferStart_ += pending;
  bufferPos_ = 0;
  dirty_ = false;
  if (written)
    return true;
  std::clearerr(file_);
  writeFailed_ = true;
  RecordError(FILEERROR::WRITE);
  return false;
}

// Forgets the bytes read ahead, keeping the position.
void BaseFile::DropReadData()
{
  if (dirty_)
    return;
  bufferStart_ += bufferPos_;
  bufferPos_ = 0;
  bufferFill_ = 0;
}

// Leaves an empty buffer at the current position with every pending write in the file.
void BaseFile::StartReading()
{
  if (dirty_)
    FlushBuffer();
  else
    DropReadData();
}

// ---- Reading ----

Int BaseFile::ReadDirect(UChar* target, Int length)
{
  StartReading();
  const Int wanted = std::min<Int64>(length, length_ - bufferStart_);
  if (wanted <= 0)
    return 0;
  if (fseeko(file_, bufferStart_, SEEK_SET) != 0)
  {
    RecordError(FILEERROR::READ);
    return 0;
  }
  const Int got = Int(std::fread(target, 1, size_t(wanted), file_));
  bufferStart_ += got;
  if (std::ferror(file_))
  {
    std::clearerr(file_);
    RecordError(FILEERROR::READ);
  }
  return got;
}

// Reads ahead from the current position. ReadDirect stops at length_, so a file that
// another program extends meanwhile reads as it was when it was opened.
Bool BaseFile::FillBuffer()
{
  const Int filled = ReadDirect(buffer_.get(), bufferSize_);
  // ReadDirect moved bufferStart_ past the bytes; buffer_[0] is where they began.
  bufferStart_ -= filled;
  bufferFill_ = filled;
  return filled > 0;
}

// Copies up to length bytes from the current position; returns how many there were.
Int BaseFile::ReadAvailable(UChar* target, Int length)
{
  Int done = 0;
  while (done < length)
  {
    const Int buffered = bufferFill_ - bufferPos_;
    if (buffered > 0)
    {
      const Int count = std::min(buffered, length - done);
      std::memcpy(target + done, buffer_.get() + bufferPos_, size_t(count));
      bufferPos_ += count;
      done += count;
      continue;
    }
    const Int rest = length - done;
    if (rest >= bufferSize_)
      return done + ReadDirect(target + done, rest);
    if (!FillBuffer())
      break;
  }
  return done;
}

// All length bytes or none: a read that the file cannot satisfy moves nothing.
Bool BaseFile::ReadWhole(UChar* target, Int length)
{
  if (!CheckReadable())
    return false;
  if (length > length_ - GetPosition() || ReadAvailable(target, length) != length)
  {
    RecordError(FILEERROR::FILEEND);
    return false;
  }
  return true;
}

template <typename T>
Bool BaseFile::ReadValue(T* value)
{
  if (!value)
  {
    RecordError(FILEERROR::INVALID);
    return false;
  }
  UChar bytes[sizeof(T)];
  if (bufferFill_ - bufferPos_ >= Int(sizeof(T)))
  {
    std::memcpy(bytes, buffer_.get() + bufferPos_, sizeof(T));
    bufferPos_ += Int(sizeof(T));
  }
  else if (!ReadWhole(bytes, Int(sizeof(T))))
  {
    return false;
  }
  if (swap_)
    ReverseBytes(bytes);
  std::memcpy(value, bytes, sizeof(T));
  return true;
}

Int BaseFile::ReadBytes(void* data, Int length, Bool justTry)
{
  if (length == 0)
    return 0;
  if (length < 0 || !data)
  {
    RecordError(FILEERROR::INVALID);
    return 0;
  }
  if (!CheckReadable())
    return 0;
  const Int got = ReadAvailable(static_cast<UChar*>(data), length);
  if (got < length && !justTry)
    RecordError(FILEERROR::FILEEND);
  return got;
}

Bool BaseFile::ReadBool(Bool* value)
{
  UChar byte = 0;
  if (!value)
  {
    RecordError(FILEERROR::INVALID);
    return false;
  }
  if (!ReadValue(&byte))
    return false;
  *value = byte != 0;
  return true;
}

Bool BaseFile::ReadChar(Char* value) { return ReadValue(value); }
Bool BaseFile::ReadUChar(UChar* value) { return ReadValue(value); }
Bool BaseFile::ReadInt16(Int16* value) { return ReadValue(value); }
Bool BaseFile::ReadUInt16(UInt16* value) { return ReadValue(value); }
Bool BaseFile::ReadInt32(Int32* value) { return ReadValue(value); }
Bool BaseFile::ReadUInt32(UInt32* value) { return ReadValue(value); }
Bool BaseFile::ReadInt64(Int64* value) { return ReadValue(value); }
Bool BaseFile::ReadFloat32(Float32* value) { return ReadValue(value); }
Bool BaseFile::ReadFloat64(Float64* value) { return ReadValue(value); }

// ---- Writing ----

Bool BaseFile::WriteDirect(const UChar* data, Int length)
{
  const Bool positioned = fseeko(file_, bufferStart_, SEEK_SET) == 0;
  const Int written = positioned ? Int(std::fwrite(data, 1, size_t(length), file_)) : 0;
  bufferStart_ += written;
  length_ = std::max(length_, bufferStart_);
  if (written == length)
    return true;
  std::clearerr(file_);
  writeFailed_ = true;
  RecordError(FILEERROR::WRITE);
  return false;
}

Bool BaseFile::WriteSlow(const UChar* data, Int length)
{
  if (!CheckWritable())
    return false;
  DropReadData();
  if (bufferPos_ + length > bufferSize_ && !FlushBuffer())
    return false;
  if (length >= bufferSize_)
    return WriteDirect(data, length);
  std::memcpy(buffer_.get() + bufferPos_, data, size_t(length));
  bufferPos_ += length;
  dirty_ = true;
  length_ = std::max(length_, bufferStart_ + bufferPos_);
  return true;
}

template <typename T>
Bool BaseFile::WriteValue(T value)
{
  UChar bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  if (swap_)
    ReverseBytes(bytes);
  if (!writable_ || bufferFill_ != 0 || bufferSize_ - bufferPos_ < Int(sizeof(T)))
    return WriteSlow(bytes, Int(sizeof(T)));
  std::memcpy(buffer_.get() + bufferPos_, bytes, sizeof(T));
  bufferPos_ += Int(sizeof(T));
  dirty_ = true;
  length_ = std::max(length_, bufferStart_ + bufferPos_);
  return true;
}

Bool BaseFile::WriteBytes(const void* data, Int length)
{
  if (length == 0)
    return true;
  if (length < 0 || !data)
  {
    RecordError(FILEERROR::INVALID);
    return false;
  }
  return WriteSlow(static_cast<const UChar*>(data), length);
}

Bool BaseFile::WriteBool(Bool value) { return WriteValue(UChar(value ? 1 : 0)); }
Bool BaseFile::WriteChar(Char value) { return WriteValue(value); }
Bool BaseFile::WriteUChar(UChar value) { return WriteValue(value); }
Bool BaseFile::WriteInt16(Int16 value) { return WriteValue(value); }
Bool BaseFile::WriteInt32(Int32 value) { return WriteValue(value); }
Bool BaseFile::WriteUInt32(UInt32 value) { return WriteValue(value); }
Bool BaseFile::WriteInt64(Int64 value) { return WriteValue(value); }
Bool BaseFile::WriteFloat32(Float32 value) { return WriteValue(value); }
Bool BaseFile::WriteFloat64(Float64 value) { return WriteValue(value); }

// ---- Position ----

// Valid targets lie from the start to the end of the file; a seek never extends it.
Bool BaseFile::Seek(Int64 position, FILESEEK mode)
{
  if (!file_)
  {
    RecordError(FILEERROR::INVALID);
    return false;
  }
  const Bool relative = mode == FILESEEK::RELATIVE;
  if (!relative && mode != FILESEEK::START)
  {
    RecordError(FILEERROR::SEEK);
    return false;
  }
  Int64 target = 0;
  if (__builtin_add_overflow(relative ? GetPosition() : 0, position, &target) || target < 0 || target > length_)
  {
    RecordError(FILEERROR::SEEK);
    return false;
  }
  if (!dirty_ && target >= bufferStart_ && target - bufferStart_ <= bufferFill_)
  {
    bufferPos_ = Int(target - bufferStart_);
    return true;
  }
  const Bool flushed = FlushBuffer();
  bufferStart_ = target;
  bufferPos_ = 0;
  bufferFill_ = 0;
  return flushed;
}

Int64 BaseFile::GetPosition() const
{
  return bufferStart_ + bufferPos_;
}

Int64 BaseFile::GetLength() const
{
  return length_;
}
