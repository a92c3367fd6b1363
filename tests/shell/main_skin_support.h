#pragma once
// Shared by the main-window skin and notify-box suites: the real main window
// run to its end of start-up, a body run inside its modal loop, then the
// exit without the question; and BMP files of one colour in the layouts a
// skin may come in.
#include <QColor>
#include <QTimer>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

#include "platform/winmsg.h"
#include "tests/shell/main_dlg_support.h"

namespace skinmain {

// Runs the window with the administrator logged in; body runs once the
// start-up is over, inside the window's loop. False when the window did not
// get there.
inline bool RunMainWindow(const std::function<void(CMainDlg&)>& body,
                          const std::function<void(CMainDlg&)>& atSkin = {}) {
    maintest::Steps steps;
    bool ran = false;
    if (atSkin)
        steps.at("search_control_wait_box", [&] { atSkin(*CMainDlg::Instance()); });
    steps.at("reconnect_worker", [&] {
        QTimer::singleShot(0, [&] {
            CMainDlg* m = CMainDlg::Instance();
            body(*m);
            ran = true;
            vx::WindowHandle w = vx::FindWindow(CMainDlg::kTitle);
            if (w)
                vx::PostMessage(w, CMainDlg::kMsgExitWithoutQuestion, 0, 0);
            else
                m->OnCancel();
        });
    });
    CMainDlg dlg;
    dlg.DoModal();
    return ran;
}

// BMP layouts: 24-bit, 8-bit palette, RLE8, 16-bit 565, 32-bit, 24-bit top-down.
enum class Bmp { Rgb24, Pal8, Rle8, Rgb565, Rgb32, TopDown24, Count };

inline void put16(std::string& s, std::uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
inline void put32(std::string& s, std::uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

// A w x h picture of one colour in layout kind.
inline std::string SolidBmp(int w, int h, QColor c, Bmp kind) {
    int bpp = 24;
    std::uint32_t compression = 0;   // BI_RGB
    std::string extra;               // palette or masks
    std::string pixels;
    auto pad = [](std::string& row) {
        while (row.size() % 4)
            row += '\0';
    };
    switch (kind) {
    case Bmp::Pal8:
    case Bmp::Rle8:
        bpp = 8;
        extra += static_cast<char>(c.blue());
        extra += static_cast<char>(c.green());
        extra += static_cast<char>(c.red());
        extra += '\0';
        extra += std::string(4, '\0');   // a second, unused entry
        if (kind == Bmp::Pal8) {
            for (int y = 0; y < h; ++y) {
                std::string row(static_cast<std::size_t>(w), '\0');
                pad(row);
                pixels += row;
            }
        } else {
            compression = 1;   // BI_RLE8
            for (int y = 0; y < h; ++y) {
                for (int left = w; left > 0;) {
                    const int n = left > 255 ? 255 : left;
                    pixels += static_cast<char>(n);
                    pixels += '\0';
                    left -= n;
                }
                pixels += '\0';
                pixels += static_cast<char>(y + 1 == h ? 1 : 0);   // end of line, of picture
            }
        }
        break;
    case Bmp::Rgb565: {
        bpp = 16;
        compression = 3;   // BI_BITFIELDS
        put32(extra, 0xF800);
        put32(extra, 0x07E0);
        put32(extra, 0x001F);
        const std::uint32_t v = ((c.red() >> 3) << 11) | ((c.green() >> 2) << 5) | (c.blue() >> 3);
        for (int y = 0; y < h; ++y) {
            std::string row;
            for (int x = 0; x < w; ++x)
                put16(row, v);
            pad(row);
            pixels += row;
        }
        break;
    }
    case Bmp::Rgb32:
        bpp = 32;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                put32(pixels, static_cast<std::uint32_t>(c.blue() | (c.green() << 8) | (c.red() << 16)));
        break;
    default:
        for (int y = 0; y < h; ++y) {
            std::string row;
            for (int x = 0; x < w; ++x) {
                row += static_cast<char>(c.blue());
                row += static_cast<char>(c.green());
                row += static_cast<char>(c.red());
            }
            pad(row);
            pixels += row;
        }
        break;
    }
    const std::uint32_t offBits = 14 + 40 + static_cast<std::uint32_t>(extra.size());
    std::string f = "BM";
    put32(f, offBits + static_cast<std::uint32_t>(pixels.size()));
    put32(f, 0);
    put32(f, offBits);
    put32(f, 40);
    put32(f, static_cast<std::uint32_t>(w));
    put32(f, static_cast<std::uint32_t>(kind == Bmp::TopDown24 ? -h : h));
    put16(f, 1);
    put16(f, static_cast<std::uint32_t>(bpp));
    put32(f, compression);
    put32(f, static_cast<std::uint32_t>(pixels.size()));
    put32(f, 2835);
    put32(f, 2835);
    put32(f, bpp == 8 ? 2 : 0);
    put32(f, 0);
    return f + extra + pixels;
}

// Near enough for the 5- and 6-bit channels of 565 pictures.
inline bool SameColour(QColor a, QColor b, int tolerance = 8) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace skinmain
