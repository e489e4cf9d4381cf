#include "foundation/FileLocator.h"

#include "foundation/DebugLog.h"
#include "foundation/FileUtil.h"
#include "foundation/Path.h"

#include <algorithm>
#include <string>

namespace Kelb::IO {

namespace {

// The folder and the name joined as text, with one separator between them and "\" for "/":
// what "." and ".." mean is left to the walk, as for every other name opened.
Kelb::String Candidate(const Kelb::String& folder, const char* name)
{
    std::string joined(folder.CStr(), folder.Length());
    const char* rest = name ? name : "";
    while (*rest == '\\' || *rest == '/') {
        ++rest;
    }
    if (!joined.empty() && joined.back() != '\\' && joined.back() != '/') {
        joined += '\\';
    }
    joined += rest;
    std::replace(joined.begin(), joined.end(), '/', '\\');
    return Kelb::String(joined.c_str());
}

const char* Shown(const char* name)
{
    return name ? name : "";
}

} // namespace

FileLocator* FileLocator::Instance()
{
    static FileLocator locator;
    return &locator;
}

FileLocator::FileLocator()
{
    m_located.reserve(4096);
}

FileLocator::~FileLocator()
{
    m_folders.clear();
}

Kelb::String FileLocator::FirstMatch(const char* name) const
{
    // A file is asked for: a folder of that name is no match.
    for (const Kelb::String& folder : m_folders) {
        Kelb::String candidate = Candidate(folder, name);
        if (Win::Util::RegularFileExists(candidate))
            return candidate;
    }
    return Kelb::String();
}

bool FileLocator::OpenFile(const char* name, IIOStream& stream)
{
    if (m_folders.empty()) {
        DebugLog("Kelb::IO::FileLocator::OpenFile No source folders given when trying to open %s", Shown(name));
        return false;
    }
    // Each candidate is opened once, and what was opened is used: a folder of that name, or a
    // file that does not open, leaves the search to the next source.
    for (const Kelb::String& folder : m_folders) {
        if (stream.Open(Candidate(folder, name).CStr(), kStreamRead))
            return true;
    }
    DebugLog("Kelb::IO::FileLocator::OpenFile File not found %s", Shown(name));
    return false;
}

const char* FileLocator::LocateFile(const char* name)
{
    if (m_folders.empty()) {
        DebugLog("Kelb::IO::FileLocator::LocateFile No source folders given when trying to open %s", Shown(name));
        m_located.clear();
        return m_located.c_str();
    }
    Kelb::String match = FirstMatch(name);
    m_located.assign(match.CStr(), match.Length());
    if (m_located.empty())
        DebugLog("Kelb::IO::FileLocator::LocateFile File not found %s", Shown(name));
    return m_located.c_str();
}

bool FileLocator::FileExists(const char* name)
{
    return FirstMatch(name).Length() != 0;
}

void FileLocator::AddSourceFolder(const char* folder)
{
    m_folders.push_back(Kelb::String(folder ? folder : ""));
}

void FileLocator::RemoveSourceFolder(const char* folder)
{
    Kelb::String text(folder ? folder : "");
    m_folders.erase(std::remove(m_folders.begin(), m_folders.end(), text), m_folders.end());
}

} // namespace Kelb::IO
