// The print-and-save dialog: preview, printing through Qt's printer and
// saving through Qt's image writers.
#include "shell/live_print_module.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSaveFile>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "controls/bitmap_resource.h"
#include "controls/language_text.h"
#include "platform/colorref.h"
#include "platform/dialogs.h"
#include "platform/fonts.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace {

// Shared by all modules of the process, so numbering goes on from one dialog to the next. OnSave
// steps it after each write attempt, whether it succeeded or not; a cancelled save leaves it
// alone.
std::atomic<int> g_saveCounter{0};
CLivePrintModule* g_current = nullptr;

constexpr int kDialogW = 468, kDialogH = 398;

QRect dlu(int x, int y, int w, int h) { return vx::fonts::dluToPixels(QRect(x, y, w, h)); }

// "JPEG Files(*.jpg)|*.jpg|..." as Qt's ";;"-separated name filters.
QString qtFilter(const char* mfc) {
    // The list alternates label and pattern, and skipping empty parts drops the closing "||". A
    // pattern already in the label is cut off first, so "JPEG Files(*.jpg)" with "*.jpg" becomes
    // "JPEG Files (*.jpg)" and not a doubled one. A last part without a partner is ignored.
    const QStringList parts = QString::fromLatin1(mfc).split(QLatin1Char('|'), Qt::SkipEmptyParts);
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString label = parts[i];
        const int open = label.indexOf(QLatin1Char('('));
        if (open > 0)
            label = label.left(open);
        out << label + QStringLiteral(" (") + parts[i + 1] + QLatin1Char(')');
    }
    return out.join(QStringLiteral(";;"));
}

// A name from a recorder or a file never steers the path: separators and
// control characters become '_'.
std::string plainName(const std::string& s) {
    // Replaced one for one, so the length stays: "a/b:c" becomes "a_b_c". The unsigned cast keeps
    // bytes from 0x80 up, as in UTF-8 names, from counting as control characters where char is
    // signed.
    std::string out = s;
    for (char& c : out)
        if (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '_';
    return out;
}

bool endsWithNoCase(const QString& s, const char* tail) { return s.endsWith(QLatin1String(tail), Qt::CaseInsensitive); }

} // namespace

// Control 1001: draws the preview at its own size.
class CLivePrintModule::Preview : public QWidget {
public:
    Preview(CLivePrintModule* owner, QWidget* parent) : QWidget(parent), m_owner(owner) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // Rendered anew at each paint. This can also change the record, because the crop writes a
        // shifted pan back into it.
        p.drawImage(0, 0, m_owner->RenderPreview(size()));
    }

private:
    CLivePrintModule* m_owner;
};

CLivePrintModule::CLivePrintModule(QWidget* parent) : QDialog(parent) {
    setObjectName(QString::number(kDialogId));
    setWindowTitle(QStringLiteral("Print"));
    const QRect all = dlu(0, 0, kDialogW, kDialogH);
    // A fixed size keeps PreviewSize constant, and OnPrint and OnSave render at that size to get
    // the same layout as on screen.
    setFixedSize(all.size());
    m_preview = new Preview(this, this);
    m_preview->setObjectName(QString::number(kPreviewId));
    m_preview->setGeometry(dlu(5, 7, 456, 363));
    auto button = [&](int id, const char* label, int x) {
        auto* b = new QPushButton(QString::fromLatin1(label), this);
        b->setObjectName(QString::number(id));
        b->setGeometry(dlu(x, 376, 64, 15));
        return b;
    };
    m_print = button(kPrintId, "Print", 5);
    m_save = button(kSaveId, "Save", 204);
    m_cancel = button(kCancelId, "Cancel", 397);
    QObject::connect(m_print, &QPushButton::clicked, this, [this] { OnPrint(); });
    QObject::connect(m_save, &QPushButton::clicked, this, [this] { OnSave(); });
    QObject::connect(m_cancel, &QPushButton::clicked, this, [this] { reject(); });
}

CLivePrintModule::~CLivePrintModule() {
    // DoModal normally puts the earlier module back itself; this covers a module destroyed while
    // it is still the current one.
    if (g_current == this)
        g_current = nullptr;
}

CLivePrintModule* CLivePrintModule::Current() { return g_current; }

int CLivePrintModule::SaveCounter() { return g_saveCounter.load(); }
void CLivePrintModule::ResetSaveCounterForTests() { g_saveCounter = 0; }

// The client's language file; the module is also used without the main
// window.
static const vx::LanguageText& languageTable() {
    // The lambda runs once, at the first call, and sets the path before any lookup, so all modules
    // share one table.
    static vx::LanguageText* table = [] {
        auto* t = new vx::LanguageText();   // lives as long as the process
        t->SetPath(vx::LanguageText::DefaultPath());
        return t;
    }();
    return *table;
}

QString CLivePrintModule::text(const char* key) const { return languageTable().GetQText(key); }

// Must agree with the formats sourceImage picks. Depths below 15 count as 4 bytes because they are
// read there as RGB32, just as 32 is.
int CLivePrintModule::BytesPerPixel(int bits) {
    if (bits < 15)
        return 4;
    if (bits == 15 || bits == 16)
        return 2;
    if (bits == 24)
        return 3;
    return 4;
}

int CLivePrintModule::CheckImage() const {
    if (m_info.width <= 0 || m_info.height <= 0)
        return -1;
    if (m_info.bitsPerPixel <= 0)
        return -2;
    if (m_info.picture.empty())
        return -3;
    if (m_info.pictureSize <= 0)
        return -4;
    // The preview reads width x height pixels: a shorter picture is refused.
    const std::int64_t need = std::int64_t(m_info.width) * m_info.height * BytesPerPixel(m_info.bitsPerPixel);
    // Both the stated size and the bytes really held must reach the need: 320 x 240 at 32 bits
    // takes 307200. The product is 64-bit, so large dimensions do not overflow int and slip past
    // the test.
    if (std::int64_t(m_info.pictureSize) < need || std::int64_t(m_info.picture.size()) < need)
        return -4;
    return 0;
}

bool CLivePrintModule::OnInitDialog() {
    const int code = CheckImage();
    if (code < 0) {
        vx::MessageBox(this, QStringLiteral("%1 %2").arg(text("INVALID_PRINT_INFO")).arg(code), text("NOTIFY"),
                       vx::MB_OK);
        return false;
    }
    // Loaded only for a usable record. RenderPreview leaves the mark out while the logo is null.
    m_logo = vx::loadBitmapResource(kLogoResource);
    m_second = vx::loadBitmapResource(kSecondResource);
    m_print->setText(text("PRINT"));
    m_save->setText(text("SAVE"));
    m_cancel->setText(text("CANCEL"));
    setWindowTitle(QStringLiteral("%1 & %2").arg(text("PRINT"), text("SAVE")));
    return true;
}

int CLivePrintModule::DoModal() {
    // Comes before the check, so a test also gets to see a record that OnInitDialog would refuse.
    if (s_modalHook)
        return s_modalHook(*this);
    if (!OnInitDialog())
        return vx::IDCANCEL;
    // Kept so that a module run from inside another one's loop hands Current() back to the outer
    // one.
    CLivePrintModule* before = g_current;
    g_current = this;
    int result;
    if (vx::dialogs::hasHook()) {
        vx::dialogs::Request req;
        req.kind = "dialog";
        req.caption = windowTitle();
        req.text = objectName();
        show();
        int answer = vx::IDCANCEL;
        // When ask returns false the request was not answered, and the dialog runs its ordinary
        // loop.
        if (!vx::dialogs::ask(req, &answer))
            answer = exec();
        hide();
        result = answer == vx::IDOK ? vx::IDOK : vx::IDCANCEL;
    } else {
        result = exec() == QDialog::Accepted ? vx::IDOK : vx::IDCANCEL;
    }
    g_current = before;
    return result;
}

// ---- preview ---------------------------------------------------------------------------------

QSize CLivePrintModule::PreviewSize() const { return m_preview->size(); }

QImage CLivePrintModule::sourceImage() const {
    const int bpp = BytesPerPixel(m_info.bitsPerPixel);
    QImage::Format format = QImage::Format_RGB32;
    if (m_info.bitsPerPixel == 24)
        format = QImage::Format_BGR888;
    else if (m_info.bitsPerPixel == 16)
        format = QImage::Format_RGB16;
    else if (m_info.bitsPerPixel == 15)
        format = QImage::Format_RGB555;
    // The image wraps the record's bytes without copying them, so it must not outlive
    // m_info.picture; RenderPreview takes its own copy at once. The row length is given because
    // the rows are packed: 101 pixels at 24 bits are 303 bytes, while QImage would otherwise
    // expect rows aligned to 4 bytes.
    return QImage(m_info.picture.data(), m_info.width, m_info.height, m_info.width * bpp, format);
}

QRect CLivePrintModule::PictureRect(const QSize& client) const {
    // The width alone decides: 400 still gives 320 x 240, 401 gives 640 x 480. The picture's own
    // proportions play no part.
    const QSize target = m_info.width > 400 ? QSize(640, 480) : QSize(320, 240);
    // Centred in the space above the information block. A client of 800 x 600 with the large
    // target gives x0 = 80 and y0 = (600 - 80 - 480) / 2 = 20. In a smaller client the values turn
    // negative and the picture is clipped.
    const int x0 = (client.width() - target.width()) / 2;
    const int y0 = (client.height() - kInfoHeight - target.height()) / 2;
    return QRect(QPoint(x0, y0), target);
}

QRect CLivePrintModule::CropRect() {
    const int w = m_info.width, h = m_info.height;
    // Without zoom the whole picture is shown and the pan in the record is neither used nor
    // changed.
    if (m_info.zoomX <= 1.0f && m_info.zoomY <= 1.0f)
        return QRect(0, 0, w, h);
    // A width of 640 at zoom 2 gives a crop of 320; a pan of 400 would end at 720 and is moved
    // back to 320. std::clamp needs w and h of at least 1, so CheckImage has to pass before this
    // is called, as it does in RenderPreview.
    const int cw = std::clamp(static_cast<int>(w / std::max(m_info.zoomX, 1.0f)), 1, w);
    const int ch = std::clamp(static_cast<int>(h / std::max(m_info.zoomY, 1.0f)), 1, h);
    // Shifted back inside the picture; a negative pan starts at the edge.
    int x = std::max(0, m_info.panX), y = std::max(0, m_info.panY);
    if (x + cw > w)
        x = w - cw;
    if (y + ch > h)
        y = h - ch;
    // Written back so that the record holds the pan really shown, which is why this method and
    // RenderPreview are not const.
    m_info.panX = x;
    m_info.panY = y;
    return QRect(x, y, cw, ch);
}

// The screen, the printout and the saved file all come from here, so a change to the layout
// reaches all three. An unusable record gives a plain white image of the client size.
QImage CLivePrintModule::RenderPreview(const QSize& client) {
    QImage out(client, QImage::Format_RGB32);
    out.fill(Qt::white);
    if (CheckImage() < 0)
        return out;
    const QRect target = PictureRect(client);
    const QRect crop = CropRect();
    // Two smooth stretches: the part to the picture's size, then to the target.
    const QImage part = sourceImage().copy(crop).convertToFormat(QImage::Format_RGB32);
    const QImage full = part.scaled(m_info.width, m_info.height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage shown = full.scaled(target.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    {
        // The painter has to end with this block, since the logo loop below writes pixels straight
        // into the same image.
        QPainter p(&out);
        p.drawImage(target.topLeft(), shown);
    }
    // The logo's mark (its pixels without red) blends into the picture.
    if (!m_logo.isNull()) {
        const QImage logo = m_logo.convertToFormat(QImage::Format_RGB32);
        // The mark starts 30 pixels left of the target's middle and 60 above its bottom: a target
        // at (80, 20) of 640 x 480 puts it at (370, 440).
        const int lx = target.left() + target.width() / 2 - 30, ly = target.top() + target.height() - 60;
        for (int y = 0; y < logo.height(); ++y)
            for (int x = 0; x < logo.width(); ++x) {
                const QRgb l = logo.pixel(x, y);
                // The bounds test keeps pixel() and setPixel() inside the image when the client is
                // smaller than the target.
                if (qRed(l) != 0 || !out.rect().contains(lx + x, ly + y))
                    continue;
                const QRgb p = out.pixel(lx + x, ly + y);
                // About 70 percent picture and 29 percent logo. The weights add up to 255, so two
                // full channels give 255 * 255 / 256 = 254 and the result cannot exceed a byte.
                auto mix = [](int a, int b) { return (a * 180 + b * 75) / 256; };
                out.setPixel(lx + x, ly + y,
                             qRgb(mix(qRed(p), qRed(l)), mix(qGreen(p), qGreen(l)), mix(qBlue(p), qBlue(l))));
            }
    }
    // The information block.
    // The main window's face: its language file's, else the default one.
    const std::string faceKey = "SYSTEM_FONT";
    const std::string named = languageTable().GetText(faceKey);
    // A result equal to the key counts as no entry in the language file.
    const QString face = named == faceKey ? QString::fromLatin1(kDefaultFace) : QString::fromStdString(named);
    QPainter p(&out);
    p.setFont(vx::fonts::fromHeight(face, 15, vx::fonts::FW_BOLD));
    p.setPen(Qt::black);
    // Three rows of 20 pixels starting 70 above the bottom end 10 above it, inside the 80 that
    // PictureRect keeps free.
    const int y1 = client.height() - 70;
    auto put = [&](int x, int y, const QString& s) { p.drawText(QRect(x, y, 400, 20), Qt::AlignLeft | Qt::AlignTop, s); };
    auto label = [&](const char* key) { return QStringLiteral("%1 :").arg(text(key)); };
    auto value = [](const std::string& s) { return vx::text::toQt(s); };
    put(10, y1, label("DVR_NAME"));
    put(10, y1 + 20, label("CAMERA_NAME"));
    put(10, y1 + 40, label("CAMERA_INPUT"));
    put(140, y1, value(m_info.recorderName));
    put(140, y1 + 20, value(m_info.cameraName));
    put(140, y1 + 40, value(m_info.cameraInput));
    put(350, y1, QStringLiteral("IP :"));
    put(350, y1 + 20, label("DATE_TIME"));
    put(350, y1 + 40, label("EVENT"));
    put(480, y1, value(m_info.recorderAddress));
    put(480, y1 + 20, value(m_info.dateTime));
    put(480, y1 + 40, value(m_info.events));
    return out;
}

// ---- print -----------------------------------------------------------------------------------

void CLivePrintModule::OnPrint() {
    // The dialog hook or Qt's print dialog settles the target first; then the preview is fitted
    // between the margins of a single page.
    QPrinter printer(QPrinter::HighResolution);
    printer.setFromTo(1, 1);
    printer.setCopyCount(1);
    QString pdf;
    vx::dialogs::Request req;
    req.kind = "print";
    req.caption = text("PRINT");
    req.values = {QString()};
    int answer = vx::IDCANCEL;
    if (vx::dialogs::ask(req, &answer)) {
        if (answer != vx::IDOK)
            return;
        pdf = req.values.empty() ? QString() : req.values[0];
    } else {
        QPrintDialog dialog(&printer, this);
        dialog.setMinMax(1, 2);
        if (dialog.exec() != QDialog::Accepted)
            return;
    }
    if (!pdf.isEmpty()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
    }
    // Set before the page and paper rectangles are read, because turning the page swaps their
    // width and height.
    printer.setPageOrientation(QPageLayout::Landscape);
    printer.setDocName(QString::fromLatin1(kDocumentName));

    const QRect page = printer.pageRect(QPrinter::DevicePixel).toRect();
    const QRect paper = printer.paperRect(QPrinter::DevicePixel).toRect();
    const int pageW = page.width(), pageH = page.height();
    const int offX = page.left() - paper.left(), offY = page.top() - paper.top();
    int xm = pageW / 10;
    const int ym = pageH / 20;

    const QImage preview = RenderPreview(PreviewSize());
    const int availW = pageW - 2 * xm - offX, availH = pageH - 2 * ym - offY;
    const double sx = double(availW) / preview.width(), sy = double(availH) / preview.height();
    int w = availW, h = availH;
    // The smaller scale is used for both directions, which keeps the preview's proportions. With
    // 2400 x 1800 available, a preview of 800 x 500 becomes 2400 x 1500 at the top margin, while
    // one of 800 x 800 becomes 1800 x 1800 and moves right by 300 to stay centred.
    if (sx < sy) {
        h = int(preview.height() * sx);
    } else {
        w = int(preview.width() * sy);
        xm += (availW - w) / 2;
    }
    QPainter p;
    if (!p.begin(&printer))
        return;   // printing failures after the dialog are not reported
    p.fillRect(QRect(0, 0, pageW, pageH), vx::toQColor(kPageColour));
    p.setPen(Qt::black);
    p.setBrush(Qt::NoBrush);
    // One less each way, since the pen draws the right and bottom lines just past the rectangle's
    // size and they would fall off the page.
    p.drawRect(QRect(0, 0, pageW - 1, pageH - 1));
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const QRect at(offX + xm, offY + ym, w, h);
    p.drawImage(at, preview);
    p.end();
    // The painter counts from the corner of the printable page, so the distance to the paper's
    // corner is added here. A cancelled or failed start of printing leaves the earlier values.
    m_lastPrintArea = at.translated(page.topLeft() - paper.topLeft());
    m_lastPrintDpi = printer.resolution();
}

// ---- save ------------------------------------------------------------------------------------

std::string CLivePrintModule::ProposedName() const {
    char name[1024];
    // Counter 7, recorder "A/B" and camera "Door" give "007 A_B(Door)". Longer results are cut at
    // 1023 bytes. The name has no suffix; the file dialog adds its default one.
    std::snprintf(name, sizeof name, "%03d %s(%s)", g_saveCounter.load(), plainName(m_info.recorderName).c_str(),
                  plainName(m_info.cameraName).c_str());
    if (m_info.imageFolder.empty())
        return name;
    return vx::paths::toNative(m_info.imageFolder) + "/" + name;
}

bool CLivePrintModule::writeImage(const QImage& image, const QString& path) {
    // The path's ending alone picks the format: these two give JPEG, any other ending or none
    // gives BMP.
    const bool jpeg = endsWithNoCase(path, "jpg") || endsWithNoCase(path, ".jpeg");
    // The old file stays until the new one is complete.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QImageWriter writer(&file, jpeg ? "jpeg" : "bmp");
    writer.setQuality(100);
    if (!writer.write(image)) {
        file.cancelWriting();
        return false;
    }
    // The result is that of the commit, because replacing the old file can still fail after all
    // bytes were written.
    return file.commit();
}

void CLivePrintModule::OnSave() {
    // The pictures' folder exists only once the client setup made it; the
    // first save of a fresh install goes there too.
    if (!m_info.imageFolder.empty())
        QDir().mkpath(QString::fromStdString(vx::paths::toNative(m_info.imageFolder)));
    const QString proposed = QString::fromStdString(ProposedName());
    // Restored on both ways out, because a file dialog can change the process's current folder,
    // and relative paths elsewhere depend on it.
    const QString cwd = QDir::currentPath();
    QString path;
    vx::dialogs::Request req;
    req.kind = "filesave";
    req.caption = text("SAVE");
    req.text = QString::fromLatin1(kSaveFilter);
    req.values = {proposed};
    int answer = vx::IDCANCEL;
    if (vx::dialogs::ask(req, &answer)) {
        if (answer == vx::IDOK && !req.values.empty())
            path = req.values[0];
    } else {
        QFileDialog dialog(this);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(QStringLiteral("jpg"));
        dialog.setNameFilter(qtFilter(kSaveFilter));
        dialog.selectFile(proposed);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            path = dialog.selectedFiles().front();
    }
    // A cancelled dialog leaves the path empty and ends here; one or two characters are treated
    // the same way.
    if (path.size() < 3) {
        QDir::setCurrent(cwd);
        return;
    }
    // The file holds the rendered preview with its text block and mark, at the preview's size, not
    // the record's raw pixels.
    const QImage picture = RenderPreview(PreviewSize()).convertToFormat(QImage::Format_RGB888);
    if (writeImage(picture, path))
        m_lastSaved = path;
    else
        vx::MessageBox(this, QStringLiteral("%1\n%2").arg(text("SAVE_FAIL"), path), text("NOTIFY"), vx::MB_OK);
    ++g_saveCounter;
    QDir::setCurrent(cwd);
}
