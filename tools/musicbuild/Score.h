// A music score read from note text: voices on General MIDI programs, notes in beats.
//
// Score format, one setting per line (a word starting with # starts a comment):
//   name Title - Track.ogg   the file the score renders to, inside the sound folder
//   tempo 112                beats per minute (20..300)
//   meter 4                  beats per bar (1..16)
//   bars 16                  length of the loop in bars; playback jumps back to the start
//   tail 3                   seconds rendered past the loop's end and mixed into its head, so
//                            notes and echoes ringing over the loop point go on seamlessly
//   voice NAME               starts a voice; the settings below belong to it
//   program 73               General MIDI program 0..127 (melodic voices)
//   drums                    the voice plays the percussion channel
//   volume 100 / pan 64 / reverb 40 / chorus 0     channel controls 0..127
//   gate 0.9                 the part of each note's length that it sounds (0.05..1)
//   notes TOKENS...          appends notes to the voice (any number of lines)
// Tokens: c4:1 (note name, '#' or 'b', octave -1..9, ':' length in beats as a number or a
// fraction such as 1/3), r:2 (rest), c4+e4+g4:2 (chord), v90 (velocity of the notes that
// follow, 1..127), [ ... ]3 (the group three times), | (bar line: must fall on a bar's start).
// Drum voices name the sounds: kick, kick2, stick, snare, clap, snare2, tom1..tom6 (low to high),
// hat, pedal, open, crash, ride, bell, tamb, cowbell, shaker, or nNN for the key number.
#pragma once
#include <string>
#include <vector>

namespace musicbuild {

struct Note {
    double beat = 0, length = 0; // in beats
    int key = 60, velocity = 90;
};

struct Voice {
    std::string name;
    bool drums = false;
    int program = 0, volume = 100, pan = 64, reverb = 40, chorus = 0;
    double gate = 0.9;
    double length = 0; // beats written so far
    int velocity = 90;
    std::vector<Note> notes;
};

struct Score {
    std::string name;
    double tempo = 120, tail = 2;
    int meter = 4, bars = 0;
    std::vector<Voice> voices;

    double LoopBeats() const { return static_cast<double>(meter) * bars; }
    double LoopSeconds() const { return LoopBeats() * 60.0 / tempo; }
};

// Reads a score; on failure error names the file and line.
bool ReadScore(const std::string& path, Score& score, std::string& error);

} // namespace musicbuild
