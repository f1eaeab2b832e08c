// File names and the host's file object.
#pragma once

#include <cstdio>
#include <memory>
#include <vector>

#include "c4d_string.h"

// A file system path with '/' as folder separator ('\' is accepted on input).
class Filename
{
public:
  Filename() = default;
  Filename(const String& path) : path_(path) {}
  Filename(const Char* path) : path_(path) {}

  String GetString() const { return path_; }
  void SetString(const String& path) { path_ = path; }
  Bool IsPopulated() const { return path_.IsPopulated(); }
  Bool IsEmpty() const { return path_.IsEmpty(); }
  Bool Content() const { return path_.IsPopulated(); }

  // Text after the last '.' of the file part, empty when there is none.
  String GetSuffix() const;
  // Replaces (or adds) the suffix of the file part.
  void SetSuffix(const String& suffix);
  void ClearSuffix();
  // Case-insensitive comparison of the suffix.
  Bool CheckSuffix(const String& suffix) const;

  // The last path component, and everything before it (without the trailing separator).
  Filename GetFile() const;
  String GetFileString() const;
  Filename GetDirectory() const;
  void SetFile(const Filename& file);
  void SetDirectory(const Filename& directory);

  // Joins a folder and a relative name with one separator.
  Filename operator+(const Filename& other) const;
  Filename& operator+=(const Filename& other);
  Bool operator==(const Filename& other) const { return path_ == other.path_; }
  Bool operator!=(const Filename& other) const { return path_ != other.path_; }

  // The host's file dialog. The headless host answers from its script (see host_testing.h).
  // False when the user cancelled it, and when the host has not the memory for its window
  // (then with the host's out-of-memory error, see c4d_memory.h).
  Bool FileSelect(Int32 type, Int32 flags, const String& title, const String& forceSuffix = String());

private:
  String path_;
};

// File dialog selection types and modes used by the plug-in.
namespace FILESELECTTYPE { constexpr Int32 ANYTHING = 0, IMAGES = 1, SCENES = 2; }
namespace FILESELECT { constexpr Int32 LOAD = 0, SAVE = 1, DIRECTORY = 2; }

Bool GeFExist(const Filename& name, Bool isDirectory = false);
// GeFKill and GeFRename end the host's hold on a file that BaseFile::Open made (see there).
Bool GeFKill(const Filename& name);
Bool GeFRename(const Filename& from, const Filename& to);
Bool GeFCreateDir(const Filename& name);
// Makes the folder with every missing parent; true when it exists afterwards.
Bool GeFCreateDirRec(const Filename& name);
Int64 GeFGetSize(const Filename& name);  // -1 when the file cannot be read

enum class FILEOPEN : Int32 { READ = 1, WRITE = 2, READWRITE = 3, APPEND = 4 };
enum class FILEDIALOG : Int32 { NONE = 0, ANY = 1, IGNOREOPEN = 2 };
enum class BYTEORDER : Int32 { V_MOTOROLA = 1, V_INTEL = 2 };
enum class FILESEEK : Int32 { START = 0, RELATIVE = 2 };

enum class FILEERROR : Int32
{
  NONE = 0,
  OPEN = -1,
  CLOSE = -2,
  READ = -3,
  WRITE = -4,
  SEEK = -5,
  INVALID = -6,
  OUTOFMEMORY = -7,
  USERBREAK = -8,
  WRONG_VALUE = -100,
  CHUNK_NUMBER = -102,
  VALUE_NO_CHUNK = -103,
  FILEEND = -104,
  UNKNOWN_VALUE = -105,
};

// Buffered binary file. Multi-byte values use the byte order given to Open. A read that
// cannot be satisfied returns false (or the short count), leaves its target unchanged and
// records FILEEND unless an error is recorded already. Errors stay until SetError or Close.
//
// A file that Open makes for writing (FILEOPEN::WRITE of a name where no file was) is the
// run's unfinished work until GeFRename moves it or GeFKill removes it: when a signal ends the
// host meanwhile, the host removes it. A file to keep is written under a name of its own and
// renamed into place. A file that was there before is written over and never removed.
class BaseFile
{
public:
  static BaseFile* Alloc();
  static void Free(BaseFile*& file);

  BaseFile();
  ~BaseFile();
  BaseFile(const BaseFile&) = delete;
  BaseFile& operator=(const BaseFile&) = delete;

  Bool Open(const Filename& name, FILEOPEN mode = FILEOPEN::READ, FILEDIALOG dialog = FILEDIALOG::IGNOREOPEN,
            BYTEORDER order = BYTEORDER::V_MOTOROLA, Int32 type = FourCC('C', '4', 'D', 'C'),
            Int32 creator = FourCC('C', '4', 'D', '1'));
  Bool Close();
  Bool IsOpen() const { return file_ != nullptr; }

  // Reads up to length bytes; returns how many were read. A short read records FILEEND
  // unless justTry is set.
  Int ReadBytes(void* data, Int length, Bool justTry = false);
  Bool ReadBool(Bool* value);
  Bool ReadChar(Char* value);
  Bool ReadUChar(UChar* value);
  Bool ReadInt16(Int16* value);
  Bool ReadUInt16(UInt16* value);
  Bool ReadInt32(Int32* value);
  Bool ReadUInt32(UInt32* value);
  Bool ReadInt64(Int64* value);
  Bool ReadFloat32(Float32* value);
  Bool ReadFloat64(Float64* value);

  Bool WriteBytes(const void* data, Int length);
  Bool WriteBool(Bool value);
  Bool WriteChar(Char value);
  Bool WriteUChar(UChar value);
  Bool WriteInt16(Int16 value);
  Bool WriteInt32(Int32 value);
  Bool WriteUInt32(UInt32 value);
  Bool WriteInt64(Int64 value);
  Bool WriteFloat32(Float32 value);
  Bool WriteFloat64(Float64 value);

  Bool Seek(Int64 position, FILESEEK mode = FILESEEK::RELATIVE);
  Int64 GetPosition() const;
  Int64 GetLength() const;
  FILEERROR GetError() const { return error_; }
  void SetError(FILEERROR error) { error_ = error; }

private:
  template <typename T> Bool ReadValue(T* value);
  template <typename T> Bool WriteValue(T value);
  Bool ReadWhole(UChar* target, Int length);
  Int ReadAvailable(UChar* target, Int length);
  Int ReadDirect(UChar* target, Int length);
  Bool WriteSlow(const UChar* data, Int length);
  Bool WriteDirect(const UChar* data, Int length);
  Bool FillBuffer();
  Bool FlushBuffer();
  void StartReading();
  void DropReadData();
  Bool CheckReadable();
  Bool CheckWritable();
  void RecordError(FILEERROR error);

  std::FILE* file_ = nullptr;
  Bool readable_ = false;
  Bool writable_ = false;
  Bool swap_ = false;
  Bool writeFailed_ = false;  // a write was lost since Open; Close reports it
  FILEERROR error_ = FILEERROR::NONE;
  // One buffer serves reads and writes. Reading: buffer_[0, bufferFill_) holds the file
  // from bufferStart_ on and bufferPos_ is the next byte. Writing: bufferFill_ is 0 and
  // buffer_[0, bufferPos_) holds bytes for bufferStart_ on that are not in the file yet
  // (dirty_). Either way the file position is bufferStart_ + bufferPos_.
  std::unique_ptr<UChar[]> buffer_;
  Int bufferSize_ = 0;
  Int64 bufferStart_ = 0;
  Int bufferFill_ = 0;
  Int bufferPos_ = 0;
  Bool dirty_ = false;
  Int64 length_ = 0;  // file length, pending writes included
};
