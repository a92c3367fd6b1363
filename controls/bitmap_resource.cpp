/*
 * Turns a resource number into a file path under the current module's folder and reads that file
 * as a 32-bit picture, giving a null image on failure.
 */
#include "controls/bitmap_resource.h"

#include <QFile>
#include <QImageReader>

#include "platform/paths.h"

namespace vx {
namespace {
std::string& moduleName() {
    static std::string name = "Orvanta";
    return name;
}
} // namespace

void setBitmapResourceModule(const std::string& module) {
    // The module names a folder of ours; anything else keeps the old one.
    if (paths::isSafeName(module))
        moduleName() = module;
}

std::string bitmapResourceModule() { return moduleName(); }

std::string bitmapResourceFile(int id) {
    return "res/" + moduleName() + "/" + std::to_string(id) + ".bmp";
}

QImage readBmpFile(const std::string& nativePath) {
    QFile file(QFile::decodeName(QByteArray::fromStdString(nativePath)));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&file, "bmp");
    // With detection on, the reader could accept another image format under a .bmp name.
    reader.setAutoDetectImageFormat(false);
    QImage img = reader.read();
    if (img.isNull())
        return {};
    // Pixel loops can then read each scan line as an array of QRgb.
    return img.convertToFormat(QImage::Format_RGB32);
}

QImage loadBitmapResource(int id) {
    if (id <= 0)
        return {};
    return readBmpFile(paths::programFile(bitmapResourceFile(id)));
}

} // namespace vx
