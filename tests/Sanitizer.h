// Whether the tests run in the sanitizer build, and what its runtime cannot do.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define ZIZ_TESTS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZIZ_TESTS_SANITIZED 1
#endif
#endif

#ifdef ZIZ_TESTS_SANITIZED
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

// The sanitizer's allocator does not take its locks across fork: a child made while another
// thread allocates can find them taken and never end, whatever the code under test does.
inline constexpr const char* kForkWhileAllocating =
    "in the sanitizer build a child forked while another thread allocates can find the sanitizer's "
    "allocator locked; this test runs in the normal build";
