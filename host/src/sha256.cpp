#include "sha256.h"

#include <openssl/crypto.h>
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

// libcrypto starts itself on its first use and goes on after a start that failed for want of
// memory: its default library context is then left without its locks, and the next digest
// crashes on them. So the start is asked for here and its answer checked, the context's too (the
// start loads the configuration, whose failure libcrypto does not answer). A start that failed
// stays failed; once it went through, asking again costs a check of a flag.
bool CryptoStarted()
{
  return OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr) == 1 && OSSL_LIB_CTX_get0_global_default() != nullptr;
}

void Sha256::ContextFree::operator()(void* context) const
{
  EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context));
}

Sha256::Sha256()
{
  // libcrypto's start and a SHA-256 context fail only for want of memory.
  if (!CryptoStarted())
    throw std::bad_alloc();
  context_.reset(EVP_MD_CTX_new());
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
