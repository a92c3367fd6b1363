#pragma once
// Bitmap resources of the running program. On the target they were linked
// into the executable; here they are pictures drawn at build time into
// <program folder>/res/<module>/<id>.bmp, one folder per program so that
// resource numbers of different programs never collide.
#include <QImage>
#include <string>

namespace vx {

// The program whose resources are loaded ("Orvanta" unless set at start-up).
void setBitmapResourceModule(const std::string& module);
std::string bitmapResourceModule();

// The program-folder relative file of a resource ("res/Orvanta/133.bmp").
std::string bitmapResourceFile(int id);

// A BMP file at a native path as a 32-bit picture; null when the file is not
// a readable BMP (whatever its content otherwise).
QImage readBmpFile(const std::string& nativePath);

// The picture of a bitmap resource, or a null image when there is none.
QImage loadBitmapResource(int id);

} // namespace vx
