/*
 * Answers picture requests from a list of the paths already asked for and reads a file only on the
 * first request for its path.
 */
#include "controls/bitmap_cache.h"

#include "controls/bitmap_resource.h"
#include "platform/paths.h"

namespace {

bool isAbsolute(std::string_view p) {
    if (!p.empty() && (p[0] == '/' || p[0] == '\\'))
        return true;
    return p.size() >= 2 && p[1] == ':' &&
           ((p[0] >= 'a' && p[0] <= 'z') || (p[0] >= 'A' && p[0] <= 'Z'));
}

std::unique_ptr<QImage> loadBitmapFile(std::string_view path) {
    const std::string native = isAbsolute(path) ? vx::paths::resolve(path) : vx::paths::programFile(path);
    QImage img = vx::readBmpFile(native);
    if (img.isNull())
        return nullptr;
    return std::make_unique<QImage>(std::move(img));
}

} // namespace

BitmapCache& BitmapCache::Instance() {
    // Deliberately never destroyed: buttons of windows that close late may
    // still hold its pictures.
    static BitmapCache* cache = new BitmapCache;
    return *cache;
}

const QImage* BitmapCache::Get(std::string_view path) {
    for (const Entry& e : m_entries)
        if (e.path == path)
            return e.image.get();
    Entry e{loadBitmapFile(path), std::string(path)};
    // The raw pointer stays valid after the move and when the vector grows, because the picture
    // itself sits on the heap and only its owner moves.
    const QImage* img = e.image.get();
    m_entries.push_back(std::move(e));
    return img;
}
