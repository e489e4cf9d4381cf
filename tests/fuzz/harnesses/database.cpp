// The table database, written back and read again.
#include "foundation/MemoryStream.h"
#include "framework/Database.h"
#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The stream is given a 32-bit length, and the cast below would cut a larger size.
    if (size > 0xFFFFFFFFu) {
        return 0;
    }
    Kelb::Database::Database database;
    MemoryStream in(data, u32(size), kStreamRead);
    if (database.Load(in)) {
        database.SetLanguage(1);
        ByteBuffer written;
        {
            MemoryStream out(written, kStreamWrite);
            database.Save(out);
        }
        // A second, fresh database keeps rows of the first from hiding what the file lacks.
        Kelb::Database::Database again;
        MemoryStream back(written, kStreamRead);
        again.Load(back);
    }
    return 0;
}
