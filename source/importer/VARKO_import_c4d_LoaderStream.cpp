#include "VARKO_import_c4d_LoaderStream.h"

#include <algorithm>

void cLoaderStream::Attach(BaseFile* file)
{
  file_ = file;
  length_ = file ? file->GetLength() : 0;
  base_ = file ? file->GetPosition() : 0;
  fill_ = 0;
  cursor_ = 0;
}

void cLoaderStream::Detach()
{
  Attach(nullptr);
}

Bool cLoaderStream::Seek(Int64 position)
{
  if (position >= base_ && position <= base_ + Int64(fill_))
  {
    cursor_ = Int(position - base_);
    return true;
  }
  fill_ = 0;
  cursor_ = 0;
  if (!file_ || position < 0 || position > length_ || !file_->Seek(position, FILESEEK::START))
  {
    // Park at the end: the file position stays where the host left it, nothing is buffered,
    // and every read fails from here on.
    base_ = length_;
    if (file_)
      file_->Seek(length_, FILESEEK::START);
    return false;
  }
  base_ = position;
  return true;
}

Bool cLoaderStream::Refill(Int needed)
{
  if (!file_)
    return false;
  const Int kept = fill_ - cursor_;
  std::memmove(buffer_, buffer_ + cursor_, size_t(kept));
  base_ += cursor_;
  cursor_ = 0;
  fill_ = kept;
  // A chunk smaller than the value asked for takes several reads.
  do
  {
    const Int got = file_->ReadBytes(buffer_ + fill_, chunkSize_, true);
    if (got <= 0)
      break;
    fill_ += got;
  } while (fill_ < needed);
  return fill_ >= needed;
}

Bool cLoaderStream::Fail()
{
  cursor_ = fill_;
  if (file_ && file_->GetError() == FILEERROR::NONE)
    file_->SetError(FILEERROR::FILEEND);
  return false;
}

Bool cLoaderStream::ReadBytes(void* target, Int64 count)
{
  if (count <= 0)
    return count == 0;
  auto* out = static_cast<UChar*>(target);
  while (count > 0)
  {
    const Int buffered = fill_ - cursor_;
    if (buffered > 0)
    {
      const Int part = Int(std::min<Int64>(buffered, count));
      std::memcpy(out, buffer_ + cursor_, size_t(part));
      cursor_ += part;
      out += part;
      count -= part;
      continue;
    }
    if (count >= kChunkSize)
    {
      // Large blocks (embedded pictures) go straight from the file into the target.
      if (!file_)
        return Fail();
      base_ += fill_;
      fill_ = 0;
      cursor_ = 0;
      const Int got = std::max<Int>(file_->ReadBytes(out, count, true), 0);
      base_ += got;
      if (got < count)
        return Fail();
      return true;
    }
    if (!Refill(1))
      return Fail();
  }
  return true;
}

Bool cLoaderStream::Skip(Int64 count)
{
  if (count < 0)
    return false;
  if (count > BytesLeft())
  {
    Seek(length_);
    return Fail();
  }
  return Seek(Position() + count);
}
