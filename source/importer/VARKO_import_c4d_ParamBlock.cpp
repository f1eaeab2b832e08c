// Parameter blocks: reading one block from the scene file, splitting parameter names, freeing.
#include "VARKO_import_c4d_ParamBlock.h"

#include <algorithm>
#include <cstring>

#include "VARKO_import_c4d_Loader.h"

namespace
{
constexpr Int32 MAX_NAME_PARTS = 4;
constexpr Int64 MIN_PARAM_BYTES = 4 + 1 + 4;  // a name of one byte and the type

// Writes the text as a zero-terminated UTF-8 C string into a field, cut (never inside a
// character) to the field's size minus one byte.
template <size_t Size>
void WriteField(Char (&field)[Size], const String& text)
{
  std::memset(field, 0, Size);
  text.GetCString(field, Int(Size), STRINGENCODING::UTF8);
}
}  // namespace

Bool SplitParamName(const String& name, AcParam& param)
{
  String parts[MAX_NAME_PARTS];
  Int32 partCount = 0;
  Int32 start = 0;
  for (;;)
  {
    Int32 separator = -1;
    const Bool found = name.FindFirst(Utf32Char('_'), &separator, start);
    if (partCount == MAX_NAME_PARTS)
      return false;
    const Int32 end = found ? separator : name.GetLength();
    parts[partCount++] = name.SubStr(start, end - start);
    if (!found)
      break;
    start = separator + 1;
  }
  if (partCount < 3 || parts[0] != String("C4D"))
    return false;

  const String prefix = parts[0].ToUpper();
  const String group = parts[1].ToUpper();
  const String paramPart = parts[2].ToUpper();
  const String underscore("_");
  WriteField(param.prefix, prefix);
  WriteField(param.group, group);
  WriteField(param.param, paramPart);
  WriteField(param.key, prefix + underscore + group + underscore + paramPart);
  param.index = partCount == MAX_NAME_PARTS ? parts[3].ParseToInt32() : 0;
  param.valid = 1;
  return true;
}

Int64 AcParamCellCount(const AcParam& param)
{
  if (param.rows < 0 || param.columns < 0)
    return 0;
  return Int64(param.rows) * std::max<Int64>(param.columns, 1);
}

void FreeParamBlock(AcParamBlock& block)
{
  if (block.params)
  {
    for (AcInt i = 0; i < block.paramCount; ++i)
      DeleteMem(block.params[i].cells);
    DeleteMem(block.params);
  }
  block.paramCount = 0;
  block.validCount = 0;
}

// Reads one block at the current position. A failed read ends the block; its result is the
// file object's error state after the block, or -7 when an array cannot be allocated. Counts
// and table sizes are checked against the rest of the body before anything is allocated.
LoaderResult cLoader::ReadParamBlock(AcParamBlock& block)
{
  Int32 paramCount = 0;
  if (!ReadInt32(paramCount))
    return Int32(stream.Error());
  if (!Fits(paramCount, MIN_PARAM_BYTES))
    return Refuse();
  if (paramCount == 0)
    return Int32(stream.Error());
  block.params = NewMemClear<AcParam>(paramCount);
  if (!block.params)
    return LOADERRESULT::OUTOFMEMORY;
  block.paramCount = paramCount;

  for (Int32 i = 0; i < paramCount; ++i)
  {
    AcParam& param = block.params[i];
    if (!ReadCString(param.name, ACPARAM_NAME_SIZE))
      break;
    if (SplitParamName(String(param.name), param))
      ++block.validCount;
    if (!ReadInt32(param.type))
      break;
    if (param.type == ACPARAMTYPE::NONE)
      continue;
    if (param.type == ACPARAMTYPE::REAL)
    {
      ReadReal(param.value);
    }
    else if (param.type == ACPARAMTYPE::TEXT)
    {
      ReadCString(param.text, ACPARAM_TEXT_SIZE);
    }
    else
    {
      Int32 rows = 0;
      Int32 columns = 0;
      if (!ReadInt32(rows) || !ReadInt32(columns))
        break;
      const Bool textCells = param.type == ACPARAMTYPE::TEXT_TABLE;
      const Int64 cellCount = rows < 0 || columns < 0 ? -1 : Int64(rows) * std::max(columns, 1);
      if (!Fits(cellCount, textCells ? 4 + 1 : RealSize()))
        return Refuse();
      param.rows = rows;
      param.columns = columns;
      if (cellCount == 0)
        continue;
      param.cells = NewMemClear<AcParamCell>(cellCount);
      if (!param.cells)
        return LOADERRESULT::OUTOFMEMORY;
      for (Int64 c = 0; c < cellCount && !stream.Failed(); ++c)
      {
        if (textCells)
          ReadCString(param.cells[c].text, ACPARAM_TEXT_SIZE);
        else
          ReadReal(param.cells[c].value);
      }
    }
    if (stream.Failed())
      break;
  }
  return Int32(stream.Error());
}
