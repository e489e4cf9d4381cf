// The level file: chunks of texts, three tile layers, units and scripts.
#include <cmath>
#include <cstring>

#include "foundation/DebugLog.h"
#include "foundation/FileChunk.h"
#include "foundation/FileStream.h"
#include "foundation/FileUtil.h"
#include "foundation/MemoryStream.h"
#include "foundation/SaveFile.h"
#include "game/GameSession.h"
#include "game/Level.h"

namespace {

// Reads a chunk's payload with every size checked against what is there. A short
// number reads as 0; a length that runs past the payload marks the data damaged.
class PayloadReader {
public:
    // Copies no bytes, so the buffer must outlive the reader. Copying a reader copies its place
    // too, which the script case uses to look ahead.
    PayloadReader(const u8* data, u32 size) : data(data), size(size) {}

    // Every read and skip keeps pos at or below size, so this unsigned subtraction cannot wrap.
    u32 Remaining() const { return size - pos; }
    u32 Position() const { return pos; }
    const u8* Here() const { return data + pos; }
    bool AtEnd() const { return pos >= size; }

    u32 U32()
    {
        if (Remaining() < 4) {
            // A partial number uses up the rest, so AtEnd becomes true and later numbers read as 0
            // as well.
            pos = size;
            return 0;
        }
        // Built byte by byte as little-endian, whatever the machine's own order: the bytes 16, 1,
        // 0, 0 give 272.
        u32 v = u32(data[pos]) | u32(data[pos + 1]) << 8 | u32(data[pos + 2]) << 16 | u32(data[pos + 3]) << 24;
        pos += 4;
        return v;
    }
    u16 U16()
    {
        if (Remaining() < 2) {
            pos = size;
            return 0;
        }
        u16 v = u16(data[pos] | data[pos + 1] << 8);
        pos += 2;
        return v;
    }
    f32 F32()
    {
        u32 bits = U32();
        f32 v;
        // Copying the bits avoids the undefined behaviour of reading a u32 through an f32 pointer.
        std::memcpy(&v, &bits, 4);
        return v;
    }
    // False when the stated length runs past the payload.
    bool String(Kelb::String& out)
    {
        out.Clear();
        if (AtEnd()) return true; // a short read gives an empty text
        u32 length = U32();
        // Compared with what follows the length field, and without adding to pos, so a huge length
        // cannot overflow the test.
        if (length > Remaining()) return false;
        out = Kelb::String(reinterpret_cast<const char*>(data + pos), length);
        pos += length;
        return true;
    }
    void Skip(u32 count) { pos += count < Remaining() ? count : Remaining(); }

private:
    const u8* data;
    u32 size;
    u32 pos = 0;
};

// Always returns false, so a reader can log and fail in one return statement.
bool Damaged(const Kelb::String& name, const char* what)
{
    DebugLog("Level::Read %s: %s", name.CStr(), what);
    return false;
}

// A pixel coordinate from the file; false for values no level can hold.
bool FilePosition(f32 v)
{
    // ReadChunks casts to i32 only after this test, because casting NaN or a value out of range is
    // undefined behaviour. Both limits are themselves excluded.
    return std::isfinite(v) && v > -f32(Unit::kMaxCoordinate) && v < f32(Unit::kMaxCoordinate);
}

// The form ReadChunks expects: width, height, then the cells. A 2 x 2 layer takes 8 + 16 = 24
// bytes, an empty one just the two sizes.
void WriteLayer(Kelb::IO::FileChunk& chunk, const TileLayer& layer)
{
    chunk.WriteU32(u32(layer.Width()));
    chunk.WriteU32(u32(layer.Height()));
    if (layer.CellCount()) {
        // Cells are little-endian signed 32-bit values.
        for (size_t i = 0, n = layer.CellCount(); i < n; ++i) chunk.WriteI32(layer.Data()[i]);
    }
}

} // namespace

bool Level::Load(const Kelb::String& path, GameSession* owner)
{
    const char* text = path.CStr();
    const char* slash = std::strrchr(text, '\\');
    const char* other = std::strrchr(text, '/');
    // Both kinds of slash may occur in one path, and the later one counts. Without either, the
    // whole path is the name.
    if (!slash || (other && other > slash)) slash = other;
    // Must be set before Read, which uses the name in its log lines and to ask the session which
    // units were removed.
    fileName = slash ? Kelb::String(slash + 1) : path;
    Kelb::IO::FileStream stream;
    // The result of opening is not tested here; Read checks the stream after it has emptied the
    // level.
    stream.Open(path.CStr(), kStreamRead);
    return Read(stream, owner);
}

// The old contents go before the stream is looked at, so every failure ends with an empty level.
// Rotation, gravity, camera and queued messages are not reset here.
bool Level::Read(IIOStream& stream, GameSession* owner)
{
    session = owner;
    DeleteUnits();
    scripts.clear();
    delayedScripts.clear();
    delayedPassed = delayedScripts.end();
    waitingStarts.clear();
    refusalsLogged = 0;
    unitWalksLogged = 0;
    unitsFullLogged = 0;
    soundRequests.clear();
    triggers.clear();
    backdrop.Clear();
    exitRight.Clear();
    exitUp.Clear();
    exitLeft.Clear();
    exitDown.Clear();
    mainLayer.Free();
    backLayer.Free();
    frontLayer.Free();
    // The old player was among the units just disposed of, so the session must not keep the
    // pointer.
    if (session) session->player = nullptr;

    if (!stream.IsOpen() || !stream.IsGood()) {
        return false;
    }
    // Chunks before the damaged one may already have filled layers, scripts and units, so these
    // are emptied a second time.
    if (!ReadChunks(stream)) {
        // A damaged file leaves the level as empty as a missing one.
        DeleteUnits();
        scripts.clear();
        exitRight.Clear();
        exitUp.Clear();
        exitLeft.Clear();
        exitDown.Clear();
        backdrop.Clear();
        mainLayer.Free();
        backLayer.Free();
        frontLayer.Free();
        if (session) session->player = nullptr;
        return false;
    }
    // A missing or zero-sized back or front layer takes the main layer's size. This waits until
    // all chunks are read, since they may come in any order.
    if (backLayer.Width() == 0) backLayer.Init(mainLayer.Width(), mainLayer.Height());
    if (frontLayer.Width() == 0) frontLayer.Init(mainLayer.Width(), mainLayer.Height());
    return true;
}

// Layers, texts and scripts of the same id are replaced by a later chunk, while the units of
// several unit chunks add up.
bool Level::ReadChunks(IIOStream& stream)
{
    Kelb::IO::FileChunk chunk;
    u32 unitRecords = 0;
    bool hasPlayer = false;
    u32 extraPlayers = 0;
    for (;;) {
        u64 before = 0;
        const bool known = stream.BytesLeft(before);
        if (known && before == 0) break;
        if (!chunk.Read(stream)) {
            // Only when the remaining length is known can a cut-off chunk be told from the end of
            // the stream; otherwise a failed read simply ends the loop.
            if (known && before > 0) return Damaged(fileName, "truncated chunk");
            break;
        }
        PayloadReader in(chunk.Data(), chunk.Size());
        switch (chunk.Type()) {
        case kChunkTexts: {
            // The first text is the file name that Write stores; the name taken from the path is
            // used instead. The order of the others must match Write.
            Kelb::String ignored;
            if (!in.String(ignored) || !in.String(exitUp) || !in.String(exitDown) || !in.String(exitLeft) ||
                !in.String(exitRight) || !in.String(backdrop)) {
                return Damaged(fileName, "text longer than its chunk");
            }
            break;
        }
        case kChunkMainLayer:
        case kChunkBackLayer:
        case kChunkFrontLayer: {
            TileLayer& layer =
                chunk.Type() == kChunkMainLayer ? mainLayer : chunk.Type() == kChunkBackLayer ? backLayer : frontLayer;
            // Held as u64 so that the size test does not wrap as 32-bit numbers would.
            const u64 w = in.U32(), h = in.U32();
            if (w == 0 || h == 0) {
                layer.Init(0, 0);
                break;
            }
            // ValidSize comes first because 4 * w * h can overflow even 64 bits for arbitrary
            // sizes. A 64 x 64 layer needs 8 + 4 * 4096 = 16392 bytes; surplus bytes are accepted.
            if (!TileLayer::ValidSize(i64(w), i64(h)) || 8 + 4 * w * h > chunk.Size()) {
                DebugLog("Level::Read %s: layer chunk %u of %llu x %llu does not fit its %u bytes", fileName.CStr(),
                         u32(chunk.Type()), (unsigned long long)w, (unsigned long long)h, chunk.Size());
                return false;
            }
            layer.Init(i32(w), i32(h));
            i32* cells = layer.Data();
            for (size_t i = 0, n = size_t(w * h); i < n; ++i) cells[i] = i32(in.U32());
            break;
        }
        case kChunkUnits: {
            in.U32(); // the count is not needed
            while (!in.AtEnd()) {
                // A record's head is 6 bytes: a 2-byte id and a 4-byte length.
                if (in.Remaining() < 6) return Damaged(fileName, "truncated unit chunk");
                const u16 id = in.U16();
                const u32 size = in.U32();
                if (size > in.Remaining()) return Damaged(fileName, "unit chunk longer than the units chunk");
                // The unit gets a reader bounded to its own record. The outer reader steps over
                // the record right away, so the next one is found however much of this one is
                // used.
                PayloadReader unitData(in.Here(), size);
                in.Skip(size);
                if (id != kChunkUnit) continue;
                // Counts each unit record, also those skipped below for an unknown type, a removed
                // unit or a second player.
                if (++unitRecords > ScriptLimits::kMaxUnits) return Damaged(fileName, "more units than a level holds");
                Unit* unit = CreateUnit(unitData.U32());
                if (!unit) continue;
                const f32 x = unitData.F32(), y = unitData.F32();
                if (!FilePosition(x) || !FilePosition(y)) {
                    delete unit;
                    return Damaged(fileName, "unit position out of range");
                }
                unit->SetPos(i32(x), i32(y));
                // The start position is the truncated one, and it identifies the unit for
                // IsRemoved below and for RemoveUnitsAt.
                unit->startPos = unit->pos;
                unit->session = session;
                unit->scriptId = i32(unitData.U32());
                if (session && session->IsRemoved(fileName, unit->startPos.x, unit->startPos.y)) {
                    delete unit;
                    continue;
                }
                // Whatever follows the type, position and script id belongs to the unit, which
                // reads it from its own bounded stream.
                MemoryStream extra(unitData.Here(), unitData.Remaining(), kStreamRead);
                unit->LoadExtra(extra);
                if (unit->type == 1) {
                    // A level holds one player: the first record.
                    if (hasPlayer) {
                        ++extraPlayers;
                        delete unit;
                        continue;
                    }
                    hasPlayer = true;
                    if (session) session->player = unit;
                    // The player is active from the start, while the other units wait in their
                    // sectors until ActivateSectorsAroundCamera or ActivateAllUnits fetches them.
                    units.push_back(unit);
                } else {
                    dormantUnits[SectorKey::Of(x, y)].push_back(unit);
                    ++dormantCount;
                }
            }
            break;
        }
        case kChunkScript: {
            const i32 id = i32(in.U32());
            // A copy of the reader peeks at the length, so an overlong script is refused before
            // its text is copied, and the reader itself still stands at the length for String.
            PayloadReader length = in;
            if (length.U32() > ScriptLimits::kMaxScriptLength) return Damaged(fileName, "script longer than a level's script may be");
            Kelb::String source;
            if (!in.String(source)) return Damaged(fileName, "script longer than its chunk");
            scripts[id] = source;
            break;
        }
        default:
            break;
        }
    }
    if (extraPlayers) {
        DebugLog("Level::Read %s: a level holds one player; %u more player records are left out", fileName.CStr(),
                 extraPlayers);
    }
    return true;
}

// Only the active list is written, so dormant units must first be brought in with
// ActivateAllUnits.
bool Level::Write(IIOStream& stream)
{
    // What the reader would refuse is not written.
    if (units.size() > ScriptLimits::kMaxUnits) {
        DebugLog("Level::Write %s: %zu units are more than a level holds (%u)", fileName.CStr(), units.size(),
                 ScriptLimits::kMaxUnits);
        return false;
    }
    for (const auto& [id, source] : scripts) {
        if (source.Length() > ScriptLimits::kMaxScriptLength) {
            DebugLog("Level::Write %s: script %d has %u bytes, more than a level's script may (%u)", fileName.CStr(), id,
                     source.Length(), ScriptLimits::kMaxScriptLength);
            return false;
        }
    }
    bool ok = true;
    {
        Kelb::IO::FileChunk chunk(kChunkTexts);
        chunk.WriteString(fileName);
        chunk.WriteString(exitUp);
        chunk.WriteString(exitDown);
        chunk.WriteString(exitLeft);
        chunk.WriteString(exitRight);
        chunk.WriteString(backdrop);
        // The write stands before ok so that it is still carried out after an earlier failure,
        // while one failure keeps ok false. The later chunks do the same.
        ok = chunk.Write(stream) && ok;
    }
    const std::pair<u16, const TileLayer*> layers[] = {
        {kChunkMainLayer, &mainLayer}, {kChunkBackLayer, &backLayer}, {kChunkFrontLayer, &frontLayer}};
    for (const auto& [id, layer] : layers) {
        Kelb::IO::FileChunk chunk(id);
        WriteLayer(chunk, *layer);
        ok = chunk.Write(stream) && ok;
    }
    {
        // One player at most: the first of the list.
        const Unit* player = nullptr;
        u32 written = 0;
        for (Unit* unit : units) {
            // Every other unit counts, but a player only while none was found. For player, A,
            // player, B, three are written and one is reported.
            if (unit->type != 1 || !player) {
                player = unit->type == 1 ? unit : player;
                ++written;
            }
        }
        if (written < units.size()) {
            DebugLog("Level::Write %s: a level holds one player; %zu more are not written", fileName.CStr(),
                     units.size() - written);
        }
        Kelb::IO::FileChunk chunk(kChunkUnits);
        chunk.WriteU32(written);
        for (Unit* unit : units) {
            if (unit->type == 1 && unit != player) continue;
            Kelb::IO::FileChunk inner(kChunkUnit);
            inner.WriteU32(u32(unit->type));
            // The current position is saved, and Read makes it the start position.
            inner.WriteF32(f32(unit->pos.x));
            inner.WriteF32(f32(unit->pos.y));
            inner.WriteU32(u32(unit->scriptId));
            // The unit's own data follows the four fixed fields, 16 bytes, just where ReadChunks
            // hands the rest of the record to LoadExtra.
            ok = unit->SaveExtra(inner) && ok;
            chunk.AppendChunk(inner);
        }
        ok = chunk.Write(stream) && ok;
    }
    for (const auto& [id, source] : scripts) {
        // An empty script is left out, so its id is absent from the map after loading.
        if (source.Length() == 0) continue;
        Kelb::IO::FileChunk chunk(kChunkScript);
        chunk.WriteU32(u32(id));
        chunk.WriteString(source);
        ok = chunk.Write(stream) && ok;
    }
    return ok && stream.IsGood();
}

bool Level::Save(const Kelb::String& path)
{
    // Write is the callback, so its refusal of too many units or an overlong script makes the save
    // fail as well.
    if (!Kelb::IO::SaveFile(path, [this](IIOStream& stream) { return Write(stream); })) {
        DebugLog("Level::Save Could not write %s", path.CStr());
        return false;
    }
    return true;
}
