/*
 * Hands out heap blocks behind handles and keeps their data address, size and lock count in one
 * table guarded by a mutex. The handle of a fixed block is its data address, while a moveable
 * block gets a separate one-byte allocation as its handle, so callers need GlobalLock to reach the
 * data. Locking only counts: the data never moves, and GlobalFree releases a block whatever its
 * count.
 */
#include "winapi/memory.h"

#include <cstdlib>
#include <mutex>
#include <new>
#include <unordered_map>

#include "winapi/errors.h"
#include "winapi/handles.h"

namespace {

struct Block {
    void* data;
    SIZE_T size;
    bool moveable;
    unsigned locks;
};

// Every live block by its handle, so that a stale or foreign handle is refused.
struct Blocks {
    std::mutex lock;
    std::unordered_map<HGLOBAL, Block> byHandle;
};

// Never destroyed: blocks may be freed by the destructors of other statics.
Blocks& TheBlocks()
{
    static Blocks* blocks = new Blocks;
    return *blocks;
}

// A unique handle for a moveable block: the address of a byte of our own.
HGLOBAL NewMoveableHandle()
{
    return static_cast<HGLOBAL>(new (std::nothrow) char);
}

} // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes)
{
    // malloc(0) may return null, which would look like a failure, so an empty block still takes
    // one byte. The table keeps the requested 0, and GlobalSize reports that.
    const SIZE_T room = bytes ? bytes : 1;
    void* data = (flags & GMEM_ZEROINIT) ? std::calloc(1, room) : std::malloc(room);
    if (!data) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    const bool moveable = (flags & GMEM_MOVEABLE) != 0;
    HGLOBAL handle = moveable ? NewMoveableHandle() : static_cast<HGLOBAL>(data);
    if (!handle) {
        std::free(data);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    Blocks& blocks = TheBlocks();
    try {
        // Adding the entry can throw; the handler then frees both the data and the handle, so
        // nothing leaks.
        std::lock_guard<std::mutex> guard(blocks.lock);
        blocks.byHandle[handle] = Block{data, bytes, moveable, 0};
    } catch (const std::bad_alloc&) {
        if (moveable) {
            delete static_cast<char*>(handle);
        }
        std::free(data);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return handle;
}

HGLOBAL GlobalFree(HGLOBAL memory)
{
    if (!memory) {
        return nullptr;
    }
    Block block;
    {
        Blocks& blocks = TheBlocks();
        std::lock_guard<std::mutex> guard(blocks.lock);
        auto it = blocks.byHandle.find(memory);
        if (it == blocks.byHandle.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return memory;
        }
        block = it->second;
        // The entry goes before the memory does. Otherwise another thread could be given the same
        // address by GlobalAlloc and have its new entry erased here.
        blocks.byHandle.erase(it);
    }
    std::free(block.data);
    if (block.moveable) {
        delete static_cast<char*>(memory);
    }
    return nullptr;
}

LPVOID GlobalLock(HGLOBAL memory)
{
    Blocks& blocks = TheBlocks();
    std::lock_guard<std::mutex> guard(blocks.lock);
    auto it = blocks.byHandle.find(memory);
    if (it == blocks.byHandle.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (it->second.moveable) {
        ++it->second.locks;
    }
    return it->second.data;
}

BOOL GlobalUnlock(HGLOBAL memory)
{
    Blocks& blocks = TheBlocks();
    std::lock_guard<std::mutex> guard(blocks.lock);
    auto it = blocks.byHandle.find(memory);
    if (it == blocks.byHandle.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    Block& block = it->second;
    // After two locks, the first unlock leaves 1 and returns TRUE; the second reaches 0 and
    // returns FALSE with ERROR_SUCCESS. The test for locks > 0 keeps an extra unlock from wrapping
    // the unsigned count.
    if (block.moveable && block.locks > 0 && --block.locks > 0) {
        return TRUE;
    }
    SetLastError(ERROR_SUCCESS);
    return FALSE;
}

SIZE_T GlobalSize(HGLOBAL memory)
{
    Blocks& blocks = TheBlocks();
    std::lock_guard<std::mutex> guard(blocks.lock);
    auto it = blocks.byHandle.find(memory);
    if (it == blocks.byHandle.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return it->second.size;
}
