#pragma once
// The picture record of print and save, and the print-and-save dialog
// (dialog 101) that previews one still picture with a block of information
// beneath it, prints the preview in landscape or saves it as JPEG or BMP.
//
// The print and the save-file dialogs go through the dialog hook: kind
// "print" (values[0] answers a PDF file to print into; empty: the default
// printer) and kind "filesave" (values[0] holds the proposed path and answers
// the chosen one; text is the filter).
#include <QDialog>
#include <QImage>
#include <QRect>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/msgbox.h"

class QPushButton;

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

class CLivePrintModule : public QDialog {
public:
    static constexpr int kDialogId = 101;
    static constexpr int kPreviewId = 1001;
    static constexpr int kPrintId = 30787;
    static constexpr int kSaveId = 30788;
    static constexpr int kCancelId = 2;
    static constexpr int kLogoResource = 209;
    static constexpr int kSecondResource = 210;
    static constexpr int kInfoHeight = 80;   // the information block below the picture
    static constexpr const char* kDocumentName = "Live Print";
    static constexpr const char* kDefaultFace = "Microsoft Sans Serif";
    static constexpr unsigned kPageColour = 0xB5B5B5;   // the main window's background brush
    static constexpr const char* kSaveFilter =
        "JPEG Files(*.jpg)|*.jpg|Bitmap Files(*.bmp)|*.bmp|All Files(*.*)|*.*||";

    explicit CLivePrintModule(QWidget* parent = nullptr);
    ~CLivePrintModule() override;

    // Keeps its own copy, so the caller's picture may change meanwhile.
    void SetImage(const PrintImageInfo& info) { m_info = info; }
    const PrintImageInfo& Image() const { return m_info; }

    // 0 when usable; -1 no size, -2 no depth, -3 no picture, -4 no bytes
    // (or fewer than width x height x bytes per pixel).
    int CheckImage() const;
    static int BytesPerPixel(int bitsPerPixel);

    // Texts and the check; false (after the box) when the record is unusable.
    bool OnInitDialog();
    // IDOK after Print or Save, IDCANCEL otherwise; the dialog hook (kind
    // "dialog", text "101") answers for the operator while it is shown.
    int DoModal();
    // The module DoModal runs (null when none).
    static CLivePrintModule* Current();

    // The preview as control 1001 shows it at a client size. A crop that runs
    // past the picture's edge is shifted back and kept in the record.
    QImage RenderPreview(const QSize& client);
    QSize PreviewSize() const;
    // Target rectangle of the picture in the preview of that client size.
    QRect PictureRect(const QSize& client) const;
    // The part of the picture the preview shows (after the shift).
    QRect CropRect();

    void OnPrint();
    void OnSave();

    // The proposed file name with the counter's current value.
    std::string ProposedName() const;
    static int SaveCounter();
    static void ResetSaveCounterForTests();
    // Where the last print put the preview on its page, in device pixels from
    // the paper's corner, and the printer's resolution (dots per inch).
    QRect LastPrintArea() const { return m_lastPrintArea; }
    int LastPrintResolution() const { return m_lastPrintDpi; }
    QString LastSavedPath() const { return m_lastSaved; }

    // Tests see the dialog's record instead of a window.
    using ModalHook = std::function<int(CLivePrintModule&)>;
    static void SetModalHookForTests(ModalHook hook) { s_modalHook = std::move(hook); }

private:
    class Preview;
    QString text(const char* key) const;
    QImage sourceImage() const;
    // Writes image to path through a temporary file renamed over it.
    bool writeImage(const QImage& image, const QString& path);

    inline static ModalHook s_modalHook;
    PrintImageInfo m_info;
    QImage m_logo;
    QImage m_second;
    Preview* m_preview = nullptr;
    QPushButton* m_print = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_cancel = nullptr;
    QRect m_lastPrintArea;
    int m_lastPrintDpi = 0;
    QString m_lastSaved;
};
