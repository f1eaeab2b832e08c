// VARKO_ADDRESS_SANITIZER is defined in a build with AddressSanitizer (gcc and clang), whose
// shadow memory takes far more address space than any test's limit on it leaves.
#pragma once

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VARKO_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VARKO_ADDRESS_SANITIZER 1
#endif
