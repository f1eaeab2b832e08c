#include "VARKO_import_c4d_Direct.h"

NodeData* cDirectMethod::Alloc()
{
  return NewObj<cDirectMethod>();
}

Bool OnImportMessage()
{
  return false;
}

Bool CloseLoaderDocument()
{
  return false;
}
