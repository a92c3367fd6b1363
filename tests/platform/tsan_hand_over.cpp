// Run by CTest in the ThreadSanitizer build only. A worker hands functions
// to the UI thread with vx::ui::post and vx::ui::call.
//   ordered: what the worker wrote before posting is read inside the posted
//            functions, and an event filter of the whole application reads
//            the posted events first; the sanitizer must see the hand-over
//            and stay quiet.
//   race:    the worker writes a global after posting a function that reads
//            it; the sanitizer must report that race in plantedRead.
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/uithread.h"

namespace {

int g_before = 0;
int g_planted = 0;

// Reads every event of the application before its receiver, as the key
// tracker does.
class Watcher : public QObject {
public:
    int events = 0;
    bool eventFilter(QObject* o, QEvent* e) override {
        vx::ui::takenOver(e);
        events += e->type() != QEvent::None ? 1 : 0;
        return QObject::eventFilter(o, e);
    }
};

__attribute__((noinline)) int plantedRead() { return g_planted; }

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Watcher watcher;
    app.installEventFilter(&watcher);
    const bool race = argc > 1 && std::strcmp(argv[1], "race") == 0;
    int seen = 0;
    std::thread worker([&] {
        g_before = 7;
        vx::ui::call([&] { seen += g_before; });
        if (race) {
            vx::ui::post([&] { seen += plantedRead(); });
            g_planted = 1;
        }
        vx::ui::post([&] {
            seen += g_before;
            QCoreApplication::quit();
        });
    });
    QTimer::singleShot(20000, &app, [] { QCoreApplication::exit(2); });
    const int rc = app.exec();
    worker.join();
    std::printf("hand-over done: %d\n", seen);
    return rc;
}
