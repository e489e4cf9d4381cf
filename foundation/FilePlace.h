// Kelb::IO::FilePlace: the file a name means, as the file functions see it once its links are
// followed (those of its folders and the one it ends with): the folder that holds it, by its
// device and inode, and its last part. Two names are one file when their places are one,
// however they are spelt ("dir//s.dat", "dir/./s.dat", "dir/sub/../s.dat", a link to it, a
// name relative to the current folder). A name whose folder cannot be walked (missing, a link
// that may not be followed) is known by its absolute long path; a name that is refused
// (FileStream::LongPath) is the same as no other.
#pragma once
#include "foundation/String.h"

#include <string>

namespace Kelb::IO {

struct FilePlace {
    static FilePlace Of(const Kelb::String& name);

    bool SameAs(const FilePlace& other) const;
    bool Refused() const { return longPath.empty(); }

    bool placed = false;
    unsigned long long folderDevice = 0;
    unsigned long long folderInode = 0;
    std::string lastPart;
    // FileStream::LongPath of the name; empty when it is refused.
    std::u16string longPath;
};

} // namespace Kelb::IO
