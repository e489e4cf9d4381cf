#include <gtest/gtest.h>

#include <random>
#include <string>

#include "foundation/FileChunk.h"
#include "foundation/LogCapture.h"
#include "foundation/WadArchive.h"

// Random and truncated data must give failures or short values, never an overrun
// (run under the sanitizers) or a hang.
TEST(ReaderRobustness, RandomBytesThroughChunksArchivesAndTexts)
{
    Kelb::LogCapture quiet;
    std::mt19937 random(1234);
    for (int round = 0; round < 2000; ++round) {
        ByteBuffer bytes(static_cast<u32>(random() % 96));
        for (u32 i = 0; i < bytes.Size(); ++i)
            bytes.Data()[i] = static_cast<u8>(random());
        // Small counts now and then, so that the readers get past their headers.
        if (bytes.Size() >= 27 && round % 3 == 0)
            bytes.SetU32At(23, random() % 4);
        if (bytes.Size() >= 6 && round % 3 == 1)
            bytes.SetU32At(2, random() % 64);

        MemoryStream memory(static_cast<const ByteBuffer&>(bytes), kStreamRead);
        Kelb::IO::FileChunk chunk;
        int chunks = 0;
        while (chunk.Read(memory)) {
            ASSERT_LT(++chunks, 100);
            MemoryStream payload = chunk.ToMemoryStream();
            Kelb::String text;
            payload.ReadString(text);
            EXPECT_LE(text.Length(), chunk.Size());
            std::u16string wide;
            chunk.ReadWString(wide);
            char line[8];
            chunk.ReadLine(line, sizeof line);
            chunk.ReadCString(line, sizeof line);
        }

        WADFile wad;
        if (wad.OpenFromMemory(bytes)) {
            for (u32 i = 0; i < wad.EntryCount(); ++i) {
                MemoryStream entry = wad.EntryStream(i);
                EXPECT_LE(entry.GetSize(), bytes.Size());
                u8 buffer[128];
                entry.ReadBlock(buffer, sizeof buffer);
            }
        }
    }
}
