/*
 * Looks up values in a text file of "key = value" lines. The constructor opens the file and
 * records its length, or stores a nonzero openError on failure. FindValue rewinds and reads line
 * after line through ReadLine, which takes bytes one by one from a block buffer filled by
 * TakeByte. Each line is split and trimmed by SplitLine and compared with the key; GetString wraps
 * FindValue and decodes the result.
 */
#include "VARKO_import_c4d_IniFile.h"

#include <cstring>

#include "pravik_Util.h"

namespace
{
Bool EndsLine(char byte)
{
  return byte == 10 || byte == 13 || byte == 23;
}

// Copies at most size - 1 bytes of the text and a zero.
void CopyText(char* target, Int size, const char* text, Int textLength)
{
  // Example: size 256 and textLength 300 give count 255, so target[255] holds the zero.
  const Int count = textLength < size - 1 ? textLength : size - 1;
  std::memcpy(target, text, size_t(count));
  target[count] = 0;
}
}  // namespace

IniFile::IniFile(const Filename& name)
{
  file = BaseFile::Alloc();
  if (!file)
  {
    openError = Int32(FILEERROR::OUTOFMEMORY);
    return;
  }
  if (!OpenFileRead(file, name))
  {
    openError = Int32(GetFileError(file));
    // A failed open that reports no host error still gets a nonzero code, because FindValue treats
    // openError 0 as an open file.
    if (openError == 0)
      openError = Int32(FILEERROR::OPEN);
    return;
  }
  length = file->GetLength();
}

IniFile::~IniFile()
{
  Close();
}

void IniFile::Close()
{
  BaseFile::Free(file);
}

// The next byte of the file; a new block is read whenever the position reaches one.
Bool IniFile::TakeByte(char& byte)
{
  // Offset 0 means the position sits on a block boundary, such as 0 or 4096, so the next block is
  // read first; near the end only the remaining bytes are asked for.
  const Int offset = Int(position % INIFILE_BLOCK_SIZE);
  if (offset == 0)
  {
    const Int64 rest = length - position;
    const Int wanted = rest < INIFILE_BLOCK_SIZE ? Int(rest) : INIFILE_BLOCK_SIZE;
    blockFill_ = file->ReadBytes(block_, wanted, true);
    if (blockFill_ <= 0)
      return false;
  }
  // A short read leaves fewer bytes in the block than the offset needs, which ends reading.
  if (offset >= blockFill_)
    return false;
  byte = block_[offset];
  ++position;
  return true;
}

// Reads the next line into line_; false when the file gives no more bytes.
Bool IniFile::ReadLine()
{
  Int count = 0;
  char byte = 0;
  while (position < length && count < INIFILE_LINE_SIZE - 1)
  {
    // A failed byte read ends the line; it counts as a line only if characters were gathered.
    if (!TakeByte(byte))
    {
      line_[count] = 0;
      return count > 0;
    }
    if (EndsLine(byte))
    {
      // Line-end bytes before any character are skipped, so a CR LF pair or blank lines give no
      // empty line.
      if (count == 0)
        continue;
      break;
    }
    line_[count++] = byte;
  }
  line_[count] = 0;
  return count > 0;
}

Bool IniFile::FindValue(const char* key, char (&value)[INIFILE_LINE_SIZE])
{
  value[0] = 0;
  if (!file || openError != 0 || !key)
    return false;
  // Resetting position to 0 makes TakeByte's next offset 0, so a fresh block is read after the
  // seek.
  position = 0;
  blockFill_ = 0;
  if (!SeekFile(file, 0))
    return false;
  char lineKey[INIFILE_LINE_SIZE];
  char lineValue[INIFILE_LINE_SIZE];
  while (position < length)
  {
    // This is false only when no character is left before the end, which ends the search.
    if (!ReadLine())
      return false;
    if (!SplitLine(lineKey, lineValue))
      continue;
    if (std::strcmp(lineKey, key) == 0)
    {
      CopyText(value, INIFILE_LINE_SIZE, lineValue, Int(std::strlen(lineValue)));
      return true;
    }
  }
  return false;
}

Bool IniFile::SplitLine(char (&key)[INIFILE_LINE_SIZE], char (&value)[INIFILE_LINE_SIZE]) const
{
  key[0] = 0;
  value[0] = 0;
  const char* equals = std::strchr(line_, '=');
  if (line_[0] == 0 || !equals)
    return false;
  CopyText(key, INIFILE_LINE_SIZE, line_, Int(equals - line_));
  CopyText(value, INIFILE_LINE_SIZE, equals + 1, Int(std::strlen(equals + 1)));
  // The key loses every blank around it, the value is trimmed as TrimSpaces says.
  TrimSpaces(key);
  // TrimSpaces turns an all-blank key into a single blank; this empties it, so "  = x" gives key
  // "".
  if (key[0] == ' ' && key[1] == 0)
    key[0] = 0;
  TrimSpaces(value);
  return true;
}

void IniFile::TrimSpaces(char* text)
{
  if (!text || text[0] == 0)
    return;
  const Int length = Int(std::strlen(text));
  Int first = 0;
  while (first < length && text[first] == ' ')
    ++first;
  if (first == length)
  {
    text[0] = ' ';
    text[1] = 0;
    return;
  }
  Int last = length - 1;
  while (last > first && text[last] == ' ')
    --last;
  // memmove, because the source and target ranges overlap. Example: "  ab " gives first 2 and last
  // 3, so "ab" is moved to the front.
  std::memmove(text, text + first, size_t(last - first + 1));
  text[last - first + 1] = 0;
}

String IniFile::GetString(const char* key, const String& preset)
{
  char value[INIFILE_LINE_SIZE];
  if (!FindValue(key, value))
    return preset;
  String text;
  text.SetCString(value, -1, STRINGENCODING::UTF8);
  return text;
}
