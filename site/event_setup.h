#pragma once
// "EventSetup.ini" of the install folder: the main window's 64 event
// actions and its alarm sound names. It belongs to the installation and is edited
// outside the client; the client only reads it, once at start-up.
#include <array>
#include <string>
#include <vector>

// One event action: when the camera of the recorder reports the event kind,
// its tile pops up with the sound for the dwell time.
struct EventEntry {
    std::string recorderName = "None";
    int camera = 0;       // 0 .. 15
    int eventKind = 0;    // 0 none, 1 all, 2 motion, 3 sensor
    int dwellIndex = 0;   // 0 .. 6: 1, 5, 10, 15, 20, 25, 30 seconds
    int soundNumber = 0;  // 0 beep, 1 .. 5 "Warring1..5.wav", 6 and up sound name n
};

struct EventSetup {
    static constexpr int kEntryCount = 64;
    static constexpr int kMaxSounds = 99;
    static constexpr int kMaxCamera = 15;
    static constexpr int kMaxEventKind = 3;
    static constexpr int kMaxDwellIndex = 6;

    std::array<EventEntry, kEntryCount> entries{};
    int popupHold = 0;
    // The first soundCount of the table's names (a wave file name in
    // "Resource\Wave\" of the install folder each).
    std::vector<std::string> soundNames;
    int soundCount = 0;
};

// Reads the file (full path). Values out of their tables are not taken: a
// camera or event kind out of range disables its entry, a dwell index is
// held to 0 .. 6, a sound number that names no sound becomes 0 (the beep),
// the sound count is held to 99, and a sound name that would leave the wave
// folder reads as empty. A missing file gives the defaults.
EventSetup ReadEventSetup(const std::string& file);

// "EventSetup.ini" in the program folder.
std::string DefaultEventSetupFile();
