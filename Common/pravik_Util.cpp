/*
 * Wraps host undo, file, dialog and message-box calls with fixed arguments and returns the host's
 * answer unchanged. FreeFileName is the one that builds a result: it forms names from a random
 * 64-bit value and checks the folder until one is free.
 */
#include "pravik_Util.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <random>

namespace
{
Bool AddUndoStep(BaseDocument* document, UNDOTYPE type, BaseList2D* node)
{
  if (!document)
    return false;
  return document->AddUndo(type, node, false);
}

Bool OpenFile(BaseFile* file, const Filename& name, FILEOPEN mode)
{
  if (!file)
    return false;
  return file->Open(name, mode, FILEDIALOG::NONE, BYTEORDER::V_INTEL, FourCC('C', '4', 'D', 'C'),
                    FourCC('C', '4', 'D', '1'));
}

// 64 bits that another run does not pick: from the system's random source, mixed with the
// clock and a count of this process's calls should that source be missing.
UInt64 RandomNumber()
{
  // The counter is shared by every thread, so two calls within one clock tick still start from
  // different values.
  static std::atomic<UInt64> calls{0};
  // The multiplication spreads the clock's changing low bits over the whole 64-bit value.
  UInt64 value = (UInt64(std::chrono::steady_clock::now().time_since_epoch().count()) + ++calls) *
                 0x9E3779B97F4A7C15ull;
  // std::random_device may throw when the system source is unavailable; the value then keeps only
  // the clock-and-counter mix.
  try
  {
    std::random_device device;
    // Two draws fill the value, one shifted into the high half and one in the low half.
    value ^= (UInt64(device()) << 32) ^ UInt64(device());
  }
  catch (const std::exception&)
  {
  }
  return value;
}

constexpr Int32 FREE_NAME_ATTEMPTS = 16;

GEMB_R ShowOkBox(const String& text, GEMB icon)
{
  return GeOutString(text, GEMB::OK | icon);
}
}  // namespace

Bool AddUndoDelete(BaseDocument* document, BaseList2D* node)
{
  return AddUndoStep(document, UNDOTYPE::DELETEOBJ, node);
}

Bool AddUndoNew(BaseDocument* document, BaseList2D* node)
{
  return AddUndoStep(document, UNDOTYPE::NEWOBJ, node);
}

Bool AddUndoChange(BaseDocument* document, BaseList2D* node)
{
  return AddUndoStep(document, UNDOTYPE::CHANGE, node);
}

Bool OpenFileRead(BaseFile* file, const Filename& name)
{
  return OpenFile(file, name, FILEOPEN::READ);
}

Bool OpenFileWrite(BaseFile* file, const Filename& name)
{
  return OpenFile(file, name, FILEOPEN::WRITE);
}

Filename FreeFileName(const Filename& folder, const char* prefix, const char* suffix)
{
  for (Int32 attempt = 0; attempt < FREE_NAME_ATTEMPTS; ++attempt)
  {
    char name[256];
    // %016llx always gives 16 zero-padded hexadecimal digits; snprintf cuts a name longer than 255
    // bytes.
    std::snprintf(name, sizeof(name), "%s%016llx%s", prefix, static_cast<unsigned long long>(RandomNumber()), suffix);
    const Filename candidate = folder + Filename(name);
    // The second check looks for a folder, so a directory of that name also makes the name taken.
    if (!GeFExist(candidate) && !GeFExist(candidate, true))
      return candidate;
  }
  // Callers must test for this empty Filename, which comes back once all 16 names were taken.
  return Filename();
}

Bool SeekFile(BaseFile* file, Int64 position)
{
  if (!file)
    return false;
  return file->Seek(position, FILESEEK::START);
}

Int32 GetFileError(const BaseFile* file)
{
  if (!file)
    return Int32(FILEERROR::INVALID);
  return Int32(file->GetError());
}

Bool SelectFile(Filename& name, const String& title)
{
  return name.FileSelect(FILESELECTTYPE::SCENES, FILESELECT::LOAD, title, String());
}

GEMB_R ErrorBox(const String& text)
{
  return ShowOkBox(text, GEMB::ICONSTOP);
}

GEMB_R WarningBox(const String& text)
{
  return ShowOkBox(text, GEMB::ICONEXCLAMATION);
}

GEMB_R InfoBox(const String& text)
{
  return ShowOkBox(text, GEMB::ICONASTERISK);
}
