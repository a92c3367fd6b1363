#pragma once
// The picture record of print and save, and the print-and-save dialog that
// shows it. The dialog's window is not built yet: it takes its copy of the
// record and ends as though cancelled.
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/msgbox.h"

struct PrintImageInfo {
    static constexpr std::size_t kTextBytes = 260;   // each text holds at most 259 bytes

    std::vector<std::uint8_t> picture;   // 32-bit pixels, rows from the top, width x 4 bytes a row
    int pictureSize = 0;                 // bytes
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    float zoomX = 1.0f;
    float zoomY = 1.0f;
    int panX = 0;
    int panY = 0;
    std::string recorderName;
    std::string recorderAddress;
    std::string cameraName;
    std::string dateTime;
    std::string events;
    std::string cameraInput;
    std::string imageFolder;

    // Cuts a text to what its field holds.
    static std::string Field(std::string text) {
        if (text.size() > kTextBytes - 1)
            text.resize(kTextBytes - 1);
        return text;
    }
};

class CLivePrintModule {
public:
    explicit CLivePrintModule(QWidget* parent = nullptr) : m_parent(parent) {}

    // Keeps its own copy, so the caller's picture may change meanwhile.
    void SetImage(const PrintImageInfo& info) { m_info = info; }
    const PrintImageInfo& Image() const { return m_info; }

    // 0 when usable; -1 no size, -2 no depth, -3 no picture, -4 no bytes.
    int CheckImage() const {
        if (m_info.width <= 0 || m_info.height <= 0)
            return -1;
        if (m_info.bitsPerPixel <= 0)
            return -2;
        if (m_info.picture.empty())
            return -3;
        if (m_info.pictureSize <= 0)
            return -4;
        return 0;
    }

    int DoModal() { return s_modalHook ? s_modalHook(*this) : vx::IDCANCEL; }

    // Tests see the dialog's record instead of a window.
    using ModalHook = std::function<int(CLivePrintModule&)>;
    static void SetModalHookForTests(ModalHook hook) { s_modalHook = std::move(hook); }

private:
    inline static ModalHook s_modalHook;
    QWidget* m_parent;
    PrintImageInfo m_info;
};
