// The file locator: finds a file by a relative name in an ordered list of source
// folders. The framework registers the process-wide one as the service "FileLocator".
#pragma once
#include "foundation/IOStream.h"
#include "foundation/Service.h"
#include "foundation/String.h"

#include <string>
#include <vector>

class IFileLocator {
public:
    virtual ~IFileLocator() = default;
    // Opens the stream for reading on the first regular file that matches; the
    // result is the open's.
    virtual bool OpenFile(const char* name, IIOStream& stream) = 0;
    // The full path of the first match, or "". The text lives until the next call.
    virtual const char* LocateFile(const char* name) = 0;
    virtual bool FileExists(const char* name) = 0;
    virtual void AddSourceFolder(const char* folder) = 0;
    // Removes every folder of exactly that text.
    virtual void RemoveSourceFolder(const char* folder) = 0;
};

namespace Kelb::IO {

class FileLocator : public Kelb::Service::Service, public IFileLocator {
public:
    // The process-wide locator, created on first use.
    static FileLocator* Instance();

    FileLocator();
    ~FileLocator() override;
    FileLocator(const FileLocator&) = delete;
    FileLocator& operator=(const FileLocator&) = delete;

    bool OpenFile(const char* name, IIOStream& stream) override;
    const char* LocateFile(const char* name) override;
    bool FileExists(const char* name) override;
    void AddSourceFolder(const char* folder) override;
    void RemoveSourceFolder(const char* folder) override;

    const std::vector<Kelb::String>& SourceFolders() const { return m_folders; }

private:
    // The candidate of the first folder where a match exists, or "".
    Kelb::String FirstMatch(const char* name) const;

    std::vector<Kelb::String> m_folders;
    // One buffer for every LocateFile result, so earlier results show the latest.
    std::string m_located;
};

} // namespace Kelb::IO
