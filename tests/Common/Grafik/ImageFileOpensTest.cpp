// How often the registry opens an image file: the program's own openat and openat64 count
// the opens for reading of a watched file name (those that only find the file, O_PATH, are
// not counted) and pass every call on to the system.
#include "FormatTestUtil.h"
#include "TestUtil.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include "Common/Grafik/ImageFormats.h"

namespace {

std::mutex watchLock;
std::string watched; // last part of a file name
std::atomic<int> opens{0};

void Count(const char* path, int flags)
{
    if (!path || (flags & O_PATH)) return;
    const char* slash = std::strrchr(path, '/');
    const char* last = slash ? slash + 1 : path;
    std::lock_guard<std::mutex> guard(watchLock);
    if (!watched.empty() && watched == last) ++opens;
}

int Forward(int folder, const char* path, int flags, va_list args)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) mode = mode_t(va_arg(args, int));
    Count(path, flags);
    return int(syscall(SYS_openat, folder, path, flags, mode));
}

int OpensOf(const std::string& folder, const char* name, void (*load)(const Kelb::String&))
{
    {
        std::lock_guard<std::mutex> guard(watchLock);
        watched = name;
    }
    opens = 0;
    load(Kelb::String((folder + "/" + name).c_str()));
    std::lock_guard<std::mutex> guard(watchLock);
    watched.clear();
    return opens;
}

} // namespace

extern "C" int openat(int folder, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const int fd = Forward(folder, path, flags, args);
    va_end(args);
    return fd;
}

extern "C" int openat64(int folder, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const int fd = Forward(folder, path, flags, args);
    va_end(args);
    return fd;
}

using namespace Kelb::Graphic;

// Every built-in format tests the file before the one that claims it reads it: the file is
// opened once all the same, for a picture and for a set alike.
TEST(ImageFileOpens, EachFileIsOpenedOnceByTheRegistry)
{
    GrafikTest::TempDir dir;
    auto picture = GrafikTest::Pattern(IF_R8G8B8, 5, 3);
    ASSERT_TRUE(FormatBMPInstance().Save(Kelb::String(dir.File("p.bmp").c_str()), picture.get(), nullptr));
    ASSERT_TRUE(FormatTGAInstance().Save(Kelb::String(dir.File("p.tga").c_str()), picture.get(), nullptr));
    ASSERT_TRUE(FormatZUBInstance().Save(Kelb::String(dir.File("p.zub").c_str()), picture.get(), nullptr));
    // A BMP under a TGA name: BMP claims it, the name is not what decides.
    ASSERT_TRUE(FormatBMPInstance().Save(Kelb::String(dir.File("b.tga").c_str()), picture.get(), nullptr));

    static std::unique_ptr<ImageData> read;
    auto image = [](const Kelb::String& path) { read.reset(ImageFormatManager::Instance()->Load(path, nullptr)); };
    auto set = [](const Kelb::String& path) {
        std::unique_ptr<tImageSet> s(ImageFormatManager::Instance()->LoadSet(path, nullptr));
        read.reset();
        if (s && s->FirstImage()) {
            read.reset(s->FirstImage());
            s->frames.front()->layers.front()->image = nullptr;
        }
    };
    for (const char* name : {"p.bmp", "p.tga", "p.zub", "b.tga"}) {
        for (void (*load)(const Kelb::String&) : {+image, +set}) {
            SCOPED_TRACE(name);
            EXPECT_EQ(OpensOf(dir.Path().string(), name, load), 1);
            ASSERT_NE(read, nullptr);
            EXPECT_TRUE(GrafikTest::SamePixels(*picture, *read));
        }
    }
    // A file that is not there is looked for once, and nothing reads it.
    EXPECT_EQ(OpensOf(dir.Path().string(), "none.tga", +image), 1);
    EXPECT_EQ(read, nullptr);
    read.reset();
}
