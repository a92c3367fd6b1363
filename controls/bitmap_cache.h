#pragma once
// The program-wide picture cache of the skinned windows. Each file is read
// from disk once and its picture is shared by every button that names it.
// Entries are kept for the whole run, failures too: a path that could not be
// read yields null from then on without the disk being touched again.
#include <QImage>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class BitmapCache {
public:
    // The single cache, created empty on the first call and never destroyed.
    static BitmapCache& Instance();

    // The picture of a file path, loading and recording it on first request;
    // null when the file is not a readable bitmap. Windows spellings
    // ("Resource\\Orvanta\\Exit1.bmp") are mapped through the platform layer;
    // relative paths are taken from the program folder. Paths are compared
    // byte for byte, so names that differ in case are separate entries.
    // The picture belongs to the cache and lives until the process ends.
    const QImage* Get(std::string_view path);

    BitmapCache(const BitmapCache&) = delete;
    BitmapCache& operator=(const BitmapCache&) = delete;

private:
    BitmapCache() = default;
    ~BitmapCache() = default;

    struct Entry {
        std::unique_ptr<QImage> image; // null when the load failed
        std::string path;              // as requested
    };
    std::vector<Entry> m_entries;
};
