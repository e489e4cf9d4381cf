#include "framework/ValueStorage.h"

#include <mutex>
#include <string>

#include "foundation/Path.h"

namespace Kelb::Gamebase {

namespace {

// The result text of one operation. Its buffer is reserved large, so that a pointer
// handed out earlier keeps showing the latest result instead of freed memory.
struct ResultText {
    ResultText() { text.reserve(4096); }
    std::mutex lock;
    std::string text;
};

const char* Keep(ResultText& slot, const Kelb::String& folder, const char* name)
{
    std::lock_guard<std::mutex> guard(slot.lock);
    Kelb::String joined = Kelb::Path::Append(folder, name ? name : "", "\\/");
    slot.text.assign(joined.CStr(), joined.Length());
    return slot.text.c_str();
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
