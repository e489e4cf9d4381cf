// Small reference-counted base class (plain counts, main thread only).
#pragma once
#include "foundation/String.h"

namespace Kelb {

class CRefCountObject {
public:
    CRefCountObject() = default;
    // A copy starts with no holders; assignment copies nothing.
    CRefCountObject(const CRefCountObject&) {}
    CRefCountObject& operator=(const CRefCountObject&) { return *this; }
    virtual ~CRefCountObject() = default;

    void AddRef() { ++count; }
    // Deletes the object when the count drops from 1 to 0; below 0 nothing is deleted.
    void Release()
    {
        if (--count == 0) {
            delete this;
        }
    }
    // Lowers the count without ever deleting.
    i32 DecRef() { return --count; }
    i32 RefCount() const { return count; }

protected:
    i32 count = 0;
};

} // namespace Kelb
