// Kelb::IO::FilePlace: the file a name means, as the file functions see it once its links are
// followed (those of its folders and the one it ends with): the folder that holds it, held open
// for as long as the place lives, and its last part. Two names are one file when their places
// are one, however they are spelt ("dir//s.dat", "dir/./s.dat", a link to it, a name relative
// to the current folder); ".." is the walk's, so "l\..\s.dat" after a link l is the s.dat
// beside the link's target. A held folder is the same folder wherever it is moved, and no
// folder made later is taken for it. A name that is refused (FileStream::LongPath) or whose
// folder cannot be walked (missing, a link that may not be followed) has no place and is the
// same as no other.
#pragma once
#include "foundation/String.h"

#include <memory>
#include <string>

struct ZizPlace;

namespace Kelb::IO {

struct FilePlace {
    static FilePlace Of(const Kelb::String& name);

    bool SameAs(const FilePlace& other) const;
    bool Held() const { return held != nullptr; }
    // The name cannot be given to the system exactly.
    bool Refused() const { return refused; }
    // Why no place is held (the system's error code); 0 when one is.
    u32 Error() const { return error; }
    const ZizPlace* Place() const { return held.get(); }

private:
    std::shared_ptr<ZizPlace> held;
    bool refused = false;
    u32 error = 0;
};

// Replaces the file at a held place whole, as SaveFile does, without waiting (the queue's writer
// and SaveFile itself); path is the name it was asked by, for the log. A place that is not held
// fails with its error.
bool SaveFileAt(const FilePlace& place, const Kelb::String& path, const void* data, u32 size, u32 permissions,
                u32& error);

} // namespace Kelb::IO
