// SHA-256 of a byte stream, fed in pieces (OpenSSL's libcrypto): a digest strong enough to tell
// whether a file still holds the bytes it held before without keeping them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace host::detail
{
using Sha256Digest = std::array<std::uint8_t, 32>;

class Sha256
{
public:
  // Throws std::bad_alloc when libcrypto did not start or cannot make its context.
  Sha256();
  void Update(const void* data, std::size_t size);
  // The digest of everything fed; the object is spent afterwards.
  Sha256Digest Finish();

  // Frees libcrypto's context.
  struct ContextFree
  {
    void operator()(void* context) const;
  };

private:
  std::unique_ptr<void, ContextFree> context_;
};

// Starts libcrypto (once per process) and answers whether its start went through; nothing of
// libcrypto may be called after a start that failed.
bool CryptoStarted();

// The digest of one piece of bytes.
Sha256Digest Sha256Of(const void* data, std::size_t size);
}  // namespace host::detail
