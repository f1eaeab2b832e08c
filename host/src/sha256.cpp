#include "sha256.h"

#include <openssl/evp.h>

#include <new>

namespace host::detail
{
namespace
{
EVP_MD_CTX* ContextOf(const std::unique_ptr<void, Sha256::ContextFree>& context)
{
  return static_cast<EVP_MD_CTX*>(context.get());
}
}  // namespace

void Sha256::ContextFree::operator()(void* context) const
{
  EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context));
}

Sha256::Sha256() : context_(EVP_MD_CTX_new())
{
  // Initialising a SHA-256 context fails only when libcrypto lacks memory.
  if (!context_ || EVP_DigestInit_ex(ContextOf(context_), EVP_sha256(), nullptr) != 1)
    throw std::bad_alloc();
}

void Sha256::Update(const void* data, std::size_t size)
{
  EVP_DigestUpdate(ContextOf(context_), data, size);
}

Sha256Digest Sha256::Finish()
{
  Sha256Digest digest = {};
  unsigned int length = 0;
  EVP_DigestFinal_ex(ContextOf(context_), digest.data(), &length);
  return digest;
}

Sha256Digest Sha256Of(const void* data, std::size_t size)
{
  Sha256 digest;
  digest.Update(data, size);
  return digest.Finish();
}
}  // namespace host::detail
