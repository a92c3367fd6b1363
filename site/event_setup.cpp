/*
 * Loads the event table and the alarm sound names from an INI file into one EventSetup value.
 * ReadEventSetup settles the sound names first, because the check of an entry's sound number
 * compares it with the resulting sound count. The two helpers supply a default or 0 for an absent
 * key, and the range checks then turn what was read into usable values.
 */
#include "site/event_setup.h"

#include <algorithm>

#include "platform/ini.h"
#include "platform/paths.h"

namespace {

std::string text(const char* section, const std::string& key, const char* def, const std::string& file) {
    char buf[260];
    vx::GetPrivateProfileString(section, key.c_str(), def, buf, sizeof buf, file.c_str());
    return buf;
}

int number(const char* section, const std::string& key, const std::string& file) {
    return vx::GetPrivateProfileInt(section, key.c_str(), 0, file.c_str());
}

} // namespace

std::string DefaultEventSetupFile() { return vx::paths::programDir() + "/EventSetup.ini"; }

EventSetup ReadEventSetup(const std::string& file) {
    EventSetup s;
    int count = number("Sound", "Count", file);
    // A Count that is absent, zero or negative leads to the six built-in names, "Warring1" to
    // "Warring6".
    if (count < 1) {
        s.soundCount = 6;
        for (int k = 0; k < 6; ++k)
            s.soundNames.push_back("Warring" + std::to_string(k + 1));
    } else {
        s.soundCount = std::min(count, EventSetup::kMaxSounds);
        for (int k = 0; k < s.soundCount; ++k) {
            std::string name = text("Sound", "index" + std::to_string(k), "", file);
            // Names become paths below the wave folder: no way out of it.
            if (!name.empty() && !vx::paths::isSafeName(name))
                name.clear();
            // A rejected name still takes its place as an empty string, so later names keep their
            // index and soundNames stays as long as soundCount.
            s.soundNames.push_back(std::move(name));
        }
    }

    for (int n = 0; n < EventSetup::kEntryCount; ++n) {
        const std::string i = std::to_string(n);
        EventEntry& e = s.entries[n];
        e.recorderName = text("Event", "DVR" + i, "", file);
        e.camera = number("Event", "Camera" + i, file);
        e.eventKind = number("Event", "Event" + i, file);
        e.dwellIndex = number("Event", "Dwell" + i, file);
        e.soundNumber = number("Event", "Sound" + i, file);
        // One bad value clears both fields: Camera7=16 with Event7=2 leaves entry 7 with kind 0,
        // which is none, rather than moving the action to camera 15.
        if (e.camera < 0 || e.camera > EventSetup::kMaxCamera || e.eventKind < 0 ||
            e.eventKind > EventSetup::kMaxEventKind) {
            e.camera = 0;
            e.eventKind = 0;
        }
        e.dwellIndex = std::clamp(e.dwellIndex, 0, EventSetup::kMaxDwellIndex);
        // 0 .. 5 are the beep and the five fixed waves; higher numbers name
        // an entry of the name table.
        if (e.soundNumber < 0 || (e.soundNumber > 5 && e.soundNumber >= s.soundCount))
            e.soundNumber = 0;
    }

    // Only the exact text "0" turns the hold off; "2" or "00" reads as 1.
    s.popupHold = text("Event", "Hold", "0", file) != "0" ? 1 : 0;
    return s;
}
