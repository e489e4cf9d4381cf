// Standard allocator that takes its blocks from GlobalAlloc (fixed memory) and gives them
// back with GlobalFree; for containers whose nodes live in the process heap.
#pragma once
#include <cstddef>
#include <limits>
#include <new>

#include "winapi.h"

namespace Kelb {

template <class T>
struct GlobalAllocator {
    using value_type = T;

    static_assert(alignof(T) <= alignof(std::max_align_t), "GlobalAlloc blocks are aligned like malloc");

    GlobalAllocator() noexcept = default;
    template <class U>
    GlobalAllocator(const GlobalAllocator<U>&) noexcept
    {
    }

    T* allocate(std::size_t n)
    {
        if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) {
            throw std::bad_array_new_length();
        }
        void* block = GlobalAlloc(GMEM_FIXED, n * sizeof(T));
        if (!block) {
            throw std::bad_alloc();
        }
        return static_cast<T*>(block);
    }

    void deallocate(T* p, std::size_t) noexcept { GlobalFree(p); }

    template <class U>
    bool operator==(const GlobalAllocator<U>&) const noexcept
    {
        return true;
    }
};

} // namespace Kelb
