// CCM_ADDRESS_SANITIZER is 1 in a build with AddressSanitizer, which reserves
// more address space than a limit leaves and handles failed allocations
// itself: the tests of such limits skip there.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define CCM_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CCM_ADDRESS_SANITIZER 1
#endif
#endif
