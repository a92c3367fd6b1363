/*
 * Checks how BitmapCache shares pictures, remembers failures and tells paths apart, through Get as
 * well as through SkinButton::LoadImageFiles. The tests reach one cache through Instance(), so
 * each uses a folder of its own under Resource and does not meet the entries of another. An
 * OpenCounter is put on a file after it is written and before the lookups to be counted, so the
 * writing itself does not count.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <filesystem>
#include <fstream>
#include <sys/inotify.h>
#include <unistd.h>

#include "controls/bitmap_cache.h"
#include "controls/skin_button.h"
#include "tests/controls/skin_util.h"

using skintest::solid;
using skintest::writeBmp;

namespace {

// Counts the times a file is opened, as the kernel reports them.
class OpenCounter {
public:
    explicit OpenCounter(const std::string& path) {
        // Non-blocking, so that opens() can empty the queue and return instead of waiting for the
        // next event.
        m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd >= 0)
            m_wd = inotify_add_watch(m_fd, path.c_str(), IN_OPEN);
    }
    ~OpenCounter() {
        if (m_fd >= 0)
            close(m_fd);
    }
    bool ok() const { return m_fd >= 0 && m_wd >= 0; }
    // Returns the running total since construction, not the opens since the last call; the tests
    // therefore compare two totals.
    int opens() {
        alignas(inotify_event) char buf[4096];
        for (;;) {
            ssize_t n = read(m_fd, buf, sizeof buf);
            // An empty queue makes the non-blocking read return -1, which is the normal way out of
            // the loop.
            if (n <= 0)
                break;
            for (ssize_t off = 0; off < n;) {
                auto* ev = reinterpret_cast<inotify_event*>(buf + off);
                if (ev->mask & IN_OPEN)
                    ++m_opens;
                // One read can deliver several records, and each is followed by len bytes of name,
                // so the step to the next differs from record to record.
                off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
            }
        }
        return m_opens;
    }

private:
    int m_fd = -1, m_wd = -1, m_opens = 0;
};

} // namespace

// Compares addresses and not pixels: two separate loads of the file would look equal but could not
// share a pointer.
TEST(BitmapCache, ButtonsNamingOnePathShareOnePictureReadOnce) {
    const std::string file = writeBmp("Resource/Share/Exit1.bmp", solid(8, 6, Qt::red));
    OpenCounter counter(file);
    ASSERT_TRUE(counter.ok());

    SkinButton a, b;
    a.LoadImageFiles("Resource\\Share\\", "Exit1.bmp", "Exit1.bmp", "Exit1.bmp", "Exit1.bmp");
    const int afterFirst = counter.opens();
    b.LoadImageFiles("Resource\\Share\\", "Exit1.bmp", "Exit1.bmp", "Exit1.bmp", "Exit1.bmp");

    const QImage* pic = a.Picture(SkinButton::kNormal);
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(pic->size(), QSize(8, 6));
    for (int s = SkinButton::kNormal; s <= SkinButton::kCheckedPressed; ++s) {
        EXPECT_EQ(a.Picture(SkinButton::Slot(s)), pic);
        EXPECT_EQ(b.Picture(SkinButton::Slot(s)), pic);
    }
    EXPECT_EQ(BitmapCache::Instance().Get("Resource\\Share\\Exit1.bmp"), pic);
    // How often a single load opens the file is left open; only the second button must add nothing
    // to the total.
    EXPECT_GE(afterFirst, 1);
    EXPECT_EQ(counter.opens(), afterFirst) << "the file was read again";
}

// The first lookup comes before the file exists. The same spelling must go on failing once the
// file is there, without even an attempt to open it.
TEST(BitmapCache, FailedPathStaysFailedForTheRun) {
    BitmapCache& cache = BitmapCache::Instance();
    EXPECT_EQ(cache.Get("Resource\\Late\\alarm.bmp"), nullptr);

    const std::string file = writeBmp("Resource/Late/alarm.bmp", solid(4, 4, Qt::green));
    OpenCounter counter(file);
    ASSERT_TRUE(counter.ok());
    EXPECT_EQ(cache.Get("Resource\\Late\\alarm.bmp"), nullptr);
    SkinButton b;
    b.LoadImageFiles("Resource\\Late\\", "alarm.bmp", "alarm.bmp", "alarm.bmp", "alarm.bmp");
    EXPECT_EQ(b.Picture(SkinButton::kNormal), nullptr);
    EXPECT_EQ(counter.opens(), 0);

    // The file itself is fine: the same file by another spelling loads.
    EXPECT_NE(cache.Get("Resource/Late/alarm.bmp"), nullptr);
}

TEST(BitmapCache, SpellingsAreSeparateEntries) {
    const std::string file = writeBmp("Resource/Case/LeftDown1.bmp", solid(5, 5, Qt::blue));
    OpenCounter counter(file);
    ASSERT_TRUE(counter.ok());
    BitmapCache& cache = BitmapCache::Instance();

    const QImage* exact = cache.Get("Resource\\Case\\LeftDown1.bmp");
    ASSERT_NE(exact, nullptr);
    const int once = counter.opens();
    // Other letter case and another way of writing the folder: new entries,
    // which find the same file through the case-insensitive lookup.
    const std::string others[] = {"Resource\\Case\\leftDown1.bmp", "Resource\\case\\LEFTDOWN1.BMP",
                                  "Resource/Case/LeftDown1.bmp",
                                  vxtest::sandbox().programDir + "/Resource/Case/LeftDown1.bmp"};
    // The list starts with the first picture, so each new one is compared with all those before
    // it.
    std::vector<const QImage*> seen{exact};
    for (const std::string& p : others) {
        const QImage* img = cache.Get(p);
        ASSERT_NE(img, nullptr) << p;
        for (const QImage* s : seen)
            EXPECT_NE(img, s) << p;
        seen.push_back(img);
        EXPECT_EQ(cache.Get(p), img) << p;
    }
    // Separate entries are also read separately, so the total has to grow.
    EXPECT_GT(counter.opens(), once);
}

TEST(BitmapCache, FilesThatAreNoBitmapYieldNull) {
    const std::string dir = vxtest::sandbox().programDir + "/Resource/Bad/";
    std::filesystem::create_directories(dir);
    solid(4, 4, Qt::red).save(QString::fromStdString(dir + "png.bmp"), "PNG");
    std::ofstream(dir + "junk.bmp") << "BM this is not a bitmap";
    std::ofstream(dir + "empty.bmp");
    BitmapCache& cache = BitmapCache::Instance();
    // The names stand for PNG data behind a .bmp ending, a BM signature followed by text, a file
    // of no bytes, and no file name at all, which leaves just the folder.
    for (const char* name : {"png.bmp", "junk.bmp", "empty.bmp", ""})
        EXPECT_EQ(cache.Get(std::string("Resource\\Bad\\") + name), nullptr) << name;
}
