// The print-and-save dialog on its own: the preview's size, crop, logo and
// text block, the record checks, printing into a PDF file and saving JPEG
// and BMP files, each checked with outside tools (pdfinfo, pdftoppm,
// ffprobe, ffmpeg, Python).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QtTest/QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "controls/bitmap_resource.h"
#include "shell/live_print_module.h"
#include "tests/support/msgbox_recorder.h"
#include "tests/support/sandbox.h"
#include "tests/support/command.h"

namespace {

// Builds a picture record in memory, hands it to the dialog with SetImage and calls the dialog's
// own steps directly, mostly without opening it. Answers replies to the file and print prompts in
// place of a user, so OnSave and OnPrint run through to real files in the sandbox. RenderPreview
// serves as the reference: the printed page and the saved pictures are compared with what it
// returns. The artwork and texts must be linked into the sandbox before OnInitDialog or DoModal,
// which is why most tests begin with that call.
void LinkArt() {
    vxtest::linkFromBuild("res");
    vxtest::linkFromBuild("Script.txt");
}

// A picture of w x h with a smooth pattern, as the wall hands it over.
PrintImageInfo Picture(int w, int h) {
    PrintImageInfo info;
    info.width = w;
    info.height = h;
    info.bitsPerPixel = 32;
    // Four bytes per pixel and no padding between rows: 352 x 240 gives 337920 bytes. The record
    // is usable only if this number, the vector's size and the dimensions agree.
    info.pictureSize = w * h * 4;
    info.picture.resize(std::size_t(info.pictureSize));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Rows follow each other from the top. At a width of 704, the pixel x 2, y 1 starts at
            // byte (704 + 2) * 4 = 2824.
            std::uint8_t* p = &info.picture[std::size_t((y * w + x) * 4)];
            // Blue grows with x and green with y, so a picture that is shifted, mirrored or
            // cropped wrongly differs clearly from the expected one. At a width of 704, column 352
            // has blue 127.
            p[0] = std::uint8_t(x * 255 / w);         // blue
            p[1] = std::uint8_t(y * 255 / h);         // green
            p[2] = std::uint8_t(128 + (x + y) % 64);  // red
            p[3] = 0;
        }
    info.recorderName = "Front Door";
    info.recorderAddress = "127.0.0.1";
    info.cameraName = "Gate";
    info.dateTime = "2026/12/27 10:00:00";
    info.events = "None";
    info.cameraInput = "1";
    return info;
}

// Peak signal-to-noise ratio in decibels over the area both pictures share; a difference of 1 in
// every channel gives about 48. Equal pictures would divide by zero and get 99 instead, and an
// empty overlap gets 0. Sizes are not compared, so callers check them separately where they
// matter.
double Psnr(const QImage& a, const QImage& b) {
    double se = 0;
    long n = 0;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y)
        for (int x = 0; x < std::min(a.width(), b.width()); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            for (int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)})
                se += double(d) * d;
            n += 3;
        }
    return n == 0 ? 0 : se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * n / se);
}

// Answers the save dialog with a path, the print dialog with a PDF file.
struct Answers {
    // The handler captures this object's address, so an Answers must stay where it was created.
    // The tests change its fields between calls, and the handler reads them at each prompt.
    vxtest::DialogRecorder dialogs;
    QString savePath;
    QString pdfPath;
    bool cancelPrint = false;
    QString proposed;
    Answers() {
        dialogs.onPrompt([this](vx::dialogs::Request& r) {
            if (r.kind == "filesave") {
                // Noted before the decision to cancel, so a test can see the proposed name without
                // saving anything.
                proposed = r.values.empty() ? QString() : r.values[0];
                if (savePath.isEmpty())
                    return vx::IDCANCEL;
                r.values = {savePath};
                return vx::IDOK;
            }
            if (r.kind == "print") {
                if (cancelPrint)
                    return vx::IDCANCEL;
                r.values = {pdfPath};
                return vx::IDOK;
            }
            // Any other kind of prompt is cancelled, so no dialog can keep a test waiting.
            return vx::IDCANCEL;
        });
    }
};

} // namespace

TEST(LivePrint, PreviewSizeCropAndShiftBack) {
    struct Case {
        int w, h;
        float zoom;
        int panX, panY;
        QSize target;
        QRect crop;
        int storedX;
    };
    // At zoom 2 a 704 x 480 picture shows a part of 352 x 240. A pan of 500 would end at 852, past
    // the right edge, so it moves back to 704 - 352 = 352. A pan of -20 becomes 0, and a vertical
    // pan of 400 becomes 480 - 240 = 240.
    const Case cases[] = {
        {352, 240, 1.0f, 0, 0, {320, 240}, {0, 0, 352, 240}, 0},
        {704, 480, 1.0f, 0, 0, {640, 480}, {0, 0, 704, 480}, 0},
        {704, 480, 2.0f, 300, 100, {640, 480}, {300, 100, 352, 240}, 300},
        {704, 480, 2.0f, 500, 100, {640, 480}, {352, 100, 352, 240}, 352},
        {704, 480, 2.0f, -20, 400, {640, 480}, {0, 240, 352, 240}, 0},
    };
    for (const Case& c : cases) {
        CLivePrintModule dlg;
        PrintImageInfo info = Picture(c.w, c.h);
        info.zoomX = info.zoomY = c.zoom;
        info.panX = c.panX;
        info.panY = c.panY;
        dlg.SetImage(info);
        const QRect target = dlg.PictureRect(dlg.PreviewSize());
        EXPECT_EQ(target.size(), c.target) << c.w;
        // Centred across the preview, and in height above a strip of 80 pixels kept for the text.
        // For the 640 x 480 target in a preview of 684 x 590, that is left 22 and top 15.
        EXPECT_EQ(target.left(), (dlg.PreviewSize().width() - c.target.width()) / 2);
        EXPECT_EQ(target.top(), (dlg.PreviewSize().height() - 80 - c.target.height()) / 2);
        EXPECT_EQ(dlg.CropRect(), c.crop) << c.w << " pan " << c.panX;
        dlg.RenderPreview(dlg.PreviewSize());
        // The pan is read back after a render, and the record must then hold the corrected value,
        // 352 for the pan of 500.
        EXPECT_EQ(dlg.Image().panX, c.storedX) << "pan kept in the record";
    }
    // The control's size from its dialog units.
    CLivePrintModule dlg;
    EXPECT_EQ(dlg.PreviewSize(), QSize(684, 590));
}

TEST(LivePrint, PreviewShowsTheCropAndBlendsTheLogo) {
    LinkArt();
    CLivePrintModule dlg;
    PrintImageInfo info = Picture(704, 480);
    info.zoomX = info.zoomY = 2.0f;
    info.panX = 500;
    info.panY = 100;
    dlg.SetImage(info);
    // Initialising the dialog loads the logo. The second dialog below skips this step on purpose
    // and so renders the same picture without it.
    ASSERT_TRUE(dlg.OnInitDialog());
    const QImage preview = dlg.RenderPreview(dlg.PreviewSize());
    const QRect target = dlg.PictureRect(dlg.PreviewSize());

    // The crop x 352-704, y 100-340 stretched into 640 x 480 (logo excluded).
    const QImage source(info.picture.data(), 704, 480, 704 * 4, QImage::Format_RGB32);
    const QImage want = source.copy(352, 100, 352, 240).scaled(640, 480, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage shown = preview.copy(target);
    // The logo begins 60 rows above the picture's lower edge, at row 420, so the first 380 rows
    // are clear of it.
    QImage a = shown.copy(0, 0, 640, 380), b = want.copy(0, 0, 640, 380);
    EXPECT_GT(Psnr(a, b), 30.0);

    // One pixel of the logo's mark, by the integer formula.
    const QImage logo = vx::loadBitmapResource(209).convertToFormat(QImage::Format_RGB32);
    // The loops below run over exactly 59 x 33 pixels of this bitmap.
    ASSERT_EQ(logo.size(), QSize(59, 33));
    CLivePrintModule plain;
    plain.SetImage(info);   // no logo loaded: the picture alone
    const QImage under = plain.RenderPreview(plain.PreviewSize());
    // The logo's upper left corner: 290 pixels from the picture's left edge and 420 from its top.
    const QPoint at(target.left() + 320 - 30, target.top() + 480 - 60);
    int marked = 0, kept = 0;
    for (int y = 0; y < 33; ++y)
        for (int x = 0; x < 59; ++x) {
            const QRgb l = logo.pixel(x, y), p = under.pixel(at + QPoint(x, y)), got = preview.pixel(at + QPoint(x, y));
            // A logo pixel with red 0 belongs to the mark and is blended; every other logo pixel
            // leaves the picture as it was.
            if (qRed(l) == 0) {
                ++marked;
                // Integer arithmetic that rounds down: a picture value of 200 under a logo value
                // of 0 gives 200 * 180 / 256 = 140. The comparison is exact, so a change of
                // weights or of rounding fails it.
                EXPECT_EQ(qRed(got), (qRed(p) * 180 + qRed(l) * 75) / 256);
                EXPECT_EQ(qGreen(got), (qGreen(p) * 180 + qGreen(l) * 75) / 256);
                EXPECT_EQ(qBlue(got), (qBlue(p) * 180 + qBlue(l) * 75) / 256);
            } else {
                kept += got == p;
            }
        }
    EXPECT_GT(marked, 100);
    // Each of the 1947 logo pixels is either blended or left alone, so the two counts must add up
    // to that number.
    EXPECT_EQ(kept, 59 * 33 - marked);
    // The text block is drawn below the picture.
    int dark = 0;
    // Looks for dark pixels, the letters, in the left part of the strip under the picture. The
    // number only shows that text is there, not what it says.
    for (int y = preview.height() - 70; y < preview.height() - 10; ++y)
        for (int x = 10; x < 300; ++x)
            dark += qGray(preview.pixel(x, y)) < 100;
    EXPECT_GT(dark, 50);
}

TEST(LivePrint, UnusableRecordsAreRefusedWithTheBox) {
    LinkArt();
    struct Case {
        const char* what;
        std::function<void(PrintImageInfo&)> spoil;
        int code;
    };
    // The codes follow a fixed order of checks: size, depth, missing picture, number of bytes.
    // Clearing the picture leaves pictureSize untouched and still gives -3, so that check comes
    // before -4. The last two failing cases differ in which part is short: the stated size by one
    // pixel, or the bytes really present.
    const Case cases[] = {
        {"no width", [](PrintImageInfo& i) { i.width = 0; }, -1},
        {"no height", [](PrintImageInfo& i) { i.height = -5; }, -1},
        {"no depth", [](PrintImageInfo& i) { i.bitsPerPixel = 0; }, -2},
        {"no picture", [](PrintImageInfo& i) { i.picture.clear(); }, -3},
        {"no bytes", [](PrintImageInfo& i) { i.pictureSize = 0; }, -4},
        {"short picture", [](PrintImageInfo& i) { i.pictureSize = i.width * i.height * 4 - 4; }, -4},
        {"short copy", [](PrintImageInfo& i) { i.picture.resize(100); }, -4},
        {"usable", [](PrintImageInfo&) {}, 0},
    };
    for (const Case& c : cases) {
        vxtest::DialogRecorder dialogs;
        // Every prompt is cancelled, so DoModal returns for the usable record as well.
        dialogs.onPrompt([](vx::dialogs::Request&) { return vx::IDCANCEL; });
        CLivePrintModule dlg;
        PrintImageInfo info = Picture(352, 240);
        c.spoil(info);
        dlg.SetImage(info);
        EXPECT_EQ(dlg.CheckImage(), c.code) << c.what;
        dlg.DoModal();
        const QString box = QStringLiteral("The picture cannot be printed or saved. %1").arg(c.code);
        // Compared both ways: the box must appear for each refused record and must not appear for
        // the usable one.
        EXPECT_EQ(dialogs.shown(box, QStringLiteral("Notify")), c.code != 0) << c.what;
        if (c.code == 0) {
            EXPECT_TRUE(dialogs.boxes().empty());
        }
    }
}

TEST(LivePrint, PrintsTheLandscapePreviewIntoAPdf) {
    LinkArt();
    Answers answers;
    const std::string dir = vxtest::sandbox().root;
    answers.pdfPath = QString::fromStdString(dir + "/print.pdf");
    CLivePrintModule dlg;
    dlg.SetImage(Picture(704, 480));
    ASSERT_TRUE(dlg.OnInitDialog());

    // The cancelled print goes first, because the missing file proves something only before the
    // second print creates it.
    answers.cancelPrint = true;
    dlg.OnPrint();
    EXPECT_FALSE(QFile::exists(answers.pdfPath)) << "a cancelled print prints nothing";

    answers.cancelPrint = false;
    dlg.OnPrint();
    ASSERT_TRUE(QFile::exists(answers.pdfPath));
    const std::string info = vxtest::commandOutput("pdfinfo '" + answers.pdfPath.toStdString() + "'");
    double pw = 0, ph = 0;
    const auto at = info.find("Page size:");
    ASSERT_NE(at, std::string::npos) << info;
    // A blank in the pattern matches any number of blanks, so the padding in pdfinfo's output does
    // not matter.
    ASSERT_EQ(std::sscanf(info.c_str() + at, "Page size: %lf x %lf", &pw, &ph), 2) << info;
    EXPECT_GT(pw, ph) << "landscape";
    int pages = 0;
    const auto pagesAt = info.find("Pages:");
    ASSERT_NE(pagesAt, std::string::npos);
    std::sscanf(info.c_str() + pagesAt, "Pages: %d", &pages);
    EXPECT_EQ(pages, 1);

    // The page at 100 dpi: the preview where the print put it.
    ASSERT_EQ(std::system(("pdftoppm -r 100 -png -singlefile '" + answers.pdfPath.toStdString() + "' '" + dir +
                           "/page'").c_str()), 0);
    const QImage page(QString::fromStdString(dir + "/page.png"));
    ASSERT_FALSE(page.isNull());
    // Converts the printer's pixels to those of the 100 dpi picture. At a resolution of 1200, a
    // left edge of 600 falls at pixel 50.
    const double k = 100.0 / dlg.LastPrintResolution();
    const QRect area = dlg.LastPrintArea();
    const QRect onPage(int(std::lround(area.left() * k)), int(std::lround(area.top() * k)),
                       int(area.width() * k), int(area.height() * k));
    EXPECT_TRUE(page.rect().contains(onPage));
    const QImage want = dlg.RenderPreview(dlg.PreviewSize()).scaled(onPage.size(), Qt::IgnoreAspectRatio,
                                                                     Qt::SmoothTransformation);
    const QImage got = page.copy(onPage).convertToFormat(QImage::Format_RGB32);
    // Two pixels are cut from each side, because the edges rarely fall on whole pixels at 100 dpi
    // and mix with the page colour there. The page and the reference were also scaled by different
    // programs, hence the modest limit.
    EXPECT_GT(Psnr(got.copy(2, 2, got.width() - 4, got.height() - 4), want.copy(2, 2, want.width() - 4, want.height() - 4)),
              22.0);
    // Outside the preview the page is the background colour.
    const QRgb bg = page.pixel(onPage.left() / 2, page.height() / 2);
    // Sampled halfway between the page's left edge and the print, with a tolerance of 3 for the
    // conversion through the PDF.
    EXPECT_NEAR(qRed(bg), 0xB5, 3);
    page.save(QString::fromStdString(vxtest::outputPath("live-print-page.png")));
}

TEST(LivePrint, SavesJpegAndBmpOfThePreview) {
    LinkArt();
    // The counter is shared by all dialogs of the process, so saves made by other tests would
    // otherwise shift the numbers checked here.
    CLivePrintModule::ResetSaveCounterForTests();
    Answers answers;
    const std::string dir = vxtest::sandbox().root;
    CLivePrintModule dlg;
    PrintImageInfo info = Picture(704, 480);
    // Slashes and a backslash in the names would lead out of the image folder if they went into
    // the proposed file name as they are.
    info.recorderName = "Rec/../../x";
    info.cameraName = "Cam\\1";
    info.imageFolder = dir + "/Image";
    dlg.SetImage(info);
    ASSERT_TRUE(dlg.OnInitDialog());
    const QImage preview = dlg.RenderPreview(dlg.PreviewSize());

    // JPEG at quality 100, mixed-case and ".jpeg" names too.
    for (const char* name : {"/x.jpg", "/y.JpG", "/z.jpeg"}) {
        answers.savePath = QString::fromStdString(dir + name);
        dlg.OnSave();
        const std::string path = dir + name;
        const std::string probe = vxtest::commandOutput("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height"
                                      " -of csv=p=0 '" + path + "'");
        EXPECT_EQ(probe, "mjpeg,684,590\n") << name;
    }
    ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -y -i '" + dir + "/x.jpg' -f rawvideo -pix_fmt bgra '" + dir +
                           "/x.raw'").c_str()), 0);
    const std::string raw = vxtest::readFile(dir + "/x.raw");
    ASSERT_EQ(raw.size(), std::size_t(684 * 590 * 4));
    // The image uses the bytes of raw without copying them, so raw has to outlive it. The order
    // bgra matches the 32-bit format in memory on a little-endian machine.
    const QImage decoded(reinterpret_cast<const uchar*>(raw.data()), 684, 590, QImage::Format_RGB32);
    EXPECT_GT(Psnr(decoded, preview), 33.0);   // 4:2:0 chroma of sharp text

    // BMP: 24 bits, the preview's size, its very pixels.
    answers.savePath = QString::fromStdString(dir + "/x.bmp");
    dlg.OnSave();
    // Reads the header with Python instead of the program's own reader: the header size 40 at byte
    // 14, width at 18, height at 22 and bits per pixel at 28. The height is taken without its
    // sign, since a BMP stored from the top down has a negative one.
    const std::string header = vxtest::commandOutput("python3 -c \"import struct,sys; d=open(sys.argv[1],'rb').read();"
                                   "print(d[:2].decode(), struct.unpack('<I',d[14:18])[0],"
                                   " struct.unpack('<i',d[18:22])[0], abs(struct.unpack('<i',d[22:26])[0]),"
                                   " struct.unpack('<H',d[28:30])[0])\" '" + dir + "/x.bmp'");
    EXPECT_EQ(header, "BM 40 684 590 24\n");
    const QImage bmp = vx::readBmpFile(dir + "/x.bmp").convertToFormat(QImage::Format_RGB32);
    // Needed before the next check, because Psnr looks only at the shared area and would not
    // notice a size that differs.
    ASSERT_EQ(bmp.size(), preview.size());
    EXPECT_EQ(Psnr(bmp, preview), 99) << "the same pixels";

    // Proposed names count up and stay in the image folder.
    EXPECT_EQ(CLivePrintModule::SaveCounter(), 4);
    answers.savePath.clear();
    CLivePrintModule::ResetSaveCounterForTests();
    dlg.OnSave();
    // The slashes and the backslash have become underscores, while the dots stay, harmless without
    // a separator.
    EXPECT_EQ(answers.proposed, QString::fromStdString(dir + "/Image/000 Rec_.._.._x(Cam_1)"));
    answers.savePath = QString::fromStdString(dir + "/again.jpg");
    // A cancelled save does not use up a number. The first proposal, 000, was cancelled, so this
    // save gets 000 again, and only the one after it is offered 001.
    dlg.OnSave();
    dlg.OnSave();
    EXPECT_EQ(answers.proposed, QString::fromStdString(dir + "/Image/001 Rec_.._.._x(Cam_1)"));
    EXPECT_TRUE(answers.dialogs.boxes().empty());
}

TEST(LivePrint, AFailedSaveKeepsTheOldFileAndSaysSo) {
    LinkArt();
    Answers answers;
    const std::string dir = vxtest::sandbox().root + "/locked";
    QDir().mkpath(QString::fromStdString(dir));
    CLivePrintModule dlg;
    dlg.SetImage(Picture(352, 240));
    ASSERT_TRUE(dlg.OnInitDialog());

    // A read-only folder (where permissions bind this user).
    const std::string old = vxtest::writeFile("locked/old.jpg", "the old picture");
    ::chmod(dir.c_str(), 0555);
    // A user such as root can write in spite of the folder's mode, and the save would then
    // succeed. This part runs only where the mode really takes effect.
    if (::access(dir.c_str(), W_OK) != 0) {
        answers.savePath = QString::fromStdString(old);
        dlg.OnSave();
        EXPECT_EQ(vxtest::readFile(old), "the old picture");
        EXPECT_EQ(answers.dialogs.boxes().size(), 1u);
    }
    ::chmod(dir.c_str(), 0755);

    // A name so long that no temporary file beside it can be made.
    answers.dialogs.clear();
    // The name has 254 characters, just under the usual limit of 255 for a file name. The file
    // itself can exist, but a temporary name made by adding more than one character to it cannot.
    const std::string longName = std::string(250, 'p') + ".bmp";
    const std::string target = vxtest::writeFile("locked/" + longName, "the old picture");
    answers.savePath = QString::fromStdString(target);
    dlg.OnSave();
    EXPECT_EQ(vxtest::readFile(target), "the old picture");
    ASSERT_EQ(answers.dialogs.boxes().size(), 1u);
    EXPECT_TRUE(answers.dialogs.boxes()[0].text.startsWith(QStringLiteral("The picture could not be saved.")));
    // Exactly the two files the test wrote, old.jpg and the one with the long name.
    EXPECT_EQ(QDir(QString::fromStdString(dir)).entryList(QDir::Files).size(), 2) << "no temporary file left";
}

TEST(LivePrint, TheDialogWithItsPreview) {
    LinkArt();
    vxtest::DialogRecorder dialogs;
    QImage shot;
    QStringList buttons;
    // DoModal does not return until this handler has answered, so the open dialog can be looked at
    // only from in here. The shot and the button texts are kept for the checks after it closes.
    dialogs.onPrompt([&](vx::dialogs::Request& r) {
        if (r.kind == "dialog" && r.text == "101" && CLivePrintModule::Current()) {
            CLivePrintModule* d = CLivePrintModule::Current();
            // Gives the dialog time to lay itself out and paint before it is grabbed.
            QTest::qWait(50);
            shot = d->grab().toImage();
            for (int id : {CLivePrintModule::kPrintId, CLivePrintModule::kSaveId, CLivePrintModule::kCancelId})
                if (auto* b = d->findChild<QPushButton*>(QString::number(id)))
                    buttons << b->text();
        }
        // Cancelling ends DoModal; without an answer the test would not go on.
        return vx::IDCANCEL;
    });
    CLivePrintModule dlg;
    dlg.SetImage(Picture(704, 480));
    dlg.DoModal();
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(buttons, (QStringList{"Print", "Save", "Cancel"}));
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Print & Save"));
    EXPECT_TRUE(shot.save(QString::fromStdString(vxtest::outputPath("live-print-dialog.png"))));
}
