// How far the content of the game's levels moved since the savegames of an older version were
// written: the table "data\level_moves.txt" beside the levels, one row a level,
//   NAME DX DY
// with the move in pixels (right and down); blank lines and '#' to the end of a line are
// comments. A savegame of the older version written in the older layout (GameSession::LayoutOf)
// has its player's position in its level and its removed units' start positions in theirs moved
// by their level's row; a level the table does not name did not move.
#pragma once
#include <map>

#include "foundation/ByteBuffer.h"
#include "foundation/String.h"

struct LevelMove {
    i32 dx = 0;
    i32 dy = 0;
};

class LevelMoves {
public:
    // The table's file may be this long; a longer one is damaged.
    static constexpr u32 kMaxFileSize = 64 * 1024;
    // A move is at most this far each way.
    static constexpr i32 kMaxMove = 1 << 20;

    // Reads the table; false for a damaged one (nothing kept then), with the line and what is
    // wrong with it in error.
    bool Parse(const ByteBuffer& text, Kelb::String& error);
    // The move of a level; no move for a level the table does not name.
    LevelMove Of(const Kelb::String& level) const;
    const std::map<Kelb::String, LevelMove>& Rows() const { return rows; }

private:
    std::map<Kelb::String, LevelMove> rows;
};
