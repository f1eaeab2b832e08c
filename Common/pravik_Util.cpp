#include "pravik_Util.h"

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
