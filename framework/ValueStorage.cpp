#include "framework/ValueStorage.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/Path.h"

namespace Kelb::Gamebase {

namespace {

// The result text of one operation. A pointer handed out earlier shows the latest result
// while that fits the buffer; a longer result gets a larger buffer, and the earlier ones
// are kept (holding the result of their time), so no pointer handed out is ever freed.
struct ResultText {
    ResultText() { Grow(4096); }
    void Grow(size_t size)
    {
        buffers.emplace_back(new char[size]());
        capacity = size;
    }
    std::mutex lock;
    std::vector<std::unique_ptr<char[]>> buffers;
    size_t capacity = 0;
};

const char* Keep(ResultText& slot, const Kelb::String& folder, const char* name)
{
    std::lock_guard<std::mutex> guard(slot.lock);
    Kelb::String joined = Kelb::Path::Append(folder, name ? name : "", "\\/");
    const size_t length = joined.Length();
    if (length + 1 > slot.capacity) {
        slot.Grow(std::max(length + 1, slot.capacity * 2));
    }
    char* text = slot.buffers.back().get();
    std::memcpy(text, joined.CStr(), length);
    text[length] = 0;
    return text;
}

} // namespace

const char* ValueStorage::UserDataPath(const char* name)
{
    static ResultText result;
    return Keep(result, userDataFolder, name);
}

const char* ValueStorage::AppPath(const char* name)
{
    static ResultText result;
    return Keep(result, appFolder, name);
}

} // namespace Kelb::Gamebase
