// A reader of small text files made of lines "key = value" (the update server's version
// file). The file is read in blocks of 4096 bytes; a line ends at a line feed, a carriage
// return or byte 23 (empty lines vanish), after 255 characters (the rest of that text line is
// read as the next line) and at the end of the file. Keys are compared byte for byte; the
// first line with the key wins. Only the bytes actually read are ever looked at.
#pragma once

#include "c4d.h"

constexpr Int INIFILE_BLOCK_SIZE = 4096;
constexpr Int INIFILE_LINE_SIZE = 256;  // 255 characters and the terminating zero

class IniFile
{
public:
  // Opens the file for reading; openError tells whether that worked.
  explicit IniFile(const Filename& name);
  ~IniFile();
  IniFile(const IniFile&) = delete;
  IniFile& operator=(const IniFile&) = delete;

  // The value of the first line with the key (decoded as UTF-8), or the default.
  String GetString(const char* key, const String& preset);
  // Copies the value of the first line with the key into value (at most 255 bytes and a
  // zero); false when no line has the key.
  Bool FindValue(const char* key, char (&value)[INIFILE_LINE_SIZE]);
  // Splits the current line at its first "=": key trimmed of blanks, value through
  // TrimSpaces. False for a line without "=".
  Bool SplitLine(char (&key)[INIFILE_LINE_SIZE], char (&value)[INIFILE_LINE_SIZE]) const;
  // Removes leading and trailing blanks (byte 32 only); a text of blanks only becomes one
  // blank.
  static void TrimSpaces(char* text);
  // Frees the file object; safe to call more than once.
  void Close();

  BaseFile* file = nullptr;  // owned
  Int64 position = 0;
  Int64 length = 0;
  Int32 openError = 0;       // the host's file error of the open, 0 when it opened

private:
  Bool ReadLine();
  Bool TakeByte(char& byte);

  char block_[INIFILE_BLOCK_SIZE] = {};
  Int blockFill_ = 0;  // bytes of the current block that were read
  char line_[INIFILE_LINE_SIZE] = {};
};
