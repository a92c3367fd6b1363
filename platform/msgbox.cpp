/*
 * Shows Win32-style message boxes with Qt and turns the clicked button back into a Win32 result
 * code. A request goes to the dialog hook first; if that does not answer, a process without a
 * QApplication gets the text on stderr and the cancel result, and otherwise the box runs through
 * the UI thread. One button list per flag value serves both the box and the default-button result,
 * so the two agree on order and ids. Beeps take the same route, but need no answer back.
 */
#include "platform/msgbox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <cstdio>
#include <utility>
#include <vector>

#include "platform/dialogs.h"
#include "platform/uithread.h"

namespace vx {
namespace {

struct Button {
    QMessageBox::StandardButton qt;
    int id;
};

// The order counts: the default-button bits are an index into this list. An unlisted type value,
// such as 0x6, gets a single OK button.
std::vector<Button> buttonsOf(unsigned flags) {
    switch (flags & MB_TYPEMASK) {
    case MB_OKCANCEL:
        return {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_ABORTRETRYIGNORE:
        return {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
    case MB_YESNOCANCEL:
        return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_YESNO:
        return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
    case MB_RETRYCANCEL:
        return {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
    default:
        return {{QMessageBox::Ok, IDOK}};
    }
}

QMessageBox::Icon iconOf(unsigned flags) {
    switch (flags & MB_ICONMASK) {
    case MB_ICONHAND:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONEXCLAMATION:
        return QMessageBox::Warning;
    case MB_ICONASTERISK:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

int showBox(QWidget* parent, const QString& text, const QString& caption, unsigned flags) {
    QMessageBox box(iconOf(flags), caption, text, QMessageBox::NoButton, parent);
    auto buttons = buttonsOf(flags);
    std::vector<std::pair<QAbstractButton*, int>> map;
    for (auto& b : buttons)
        map.emplace_back(box.addButton(b.qt), b.id);
    // The default-button bits become a zero-based index: MB_DEFBUTTON2 is 0x100, and 0x100 >> 8 =
    // 1, the second button. An index past the end, such as MB_DEFBUTTON3 with MB_YESNO, falls back
    // to the first.
    std::size_t def = (flags & MB_DEFMASK) >> 8;
    if (def >= map.size())
        def = 0;
    // The cast holds because addButton with a standard button returns a QPushButton; the map
    // merely stores it as its base class.
    box.setDefaultButton(static_cast<QPushButton*>(map[def].first));
    int cancel = CancelResult(flags);
    for (auto& [btn, id] : map)
        if (id == cancel)
            box.setEscapeButton(btn);
    if (flags & (MB_TOPMOST | MB_SYSTEMMODAL))
        box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    for (auto& [btn, id] : map)
        if (btn == clicked)
            return id;
    // Reached when the box ended without one of its buttons being clicked.
    return cancel;
}

} // namespace

int DefaultButtonResult(unsigned flags) {
    auto b = buttonsOf(flags);
    std::size_t def = (flags & MB_DEFMASK) >> 8;
    return b[def < b.size() ? def : 0].id;
}

// For each type this must be an id that buttonsOf lists for the same flags, since showBox finds
// the escape button by comparing ids.
int CancelResult(unsigned flags) {
    switch (flags & MB_TYPEMASK) {
    case MB_OKCANCEL:
    case MB_YESNOCANCEL:
    case MB_RETRYCANCEL:
        return IDCANCEL;
    case MB_YESNO:
        return IDNO;
    case MB_ABORTRETRYIGNORE:
        return IDABORT;
    default:
        return IDOK;
    }
}

int MessageBox(QWidget* parent, const QString& text, const QString& caption, unsigned flags) {
    dialogs::Request req;
    req.kind = dialogs::kMessageBox;
    req.caption = caption;
    req.text = text;
    req.flags = flags;
    int answer = 0;
    if (dialogs::ask(req, &answer))
        return answer;

    // The cast gives null both without an application object and with a plain QCoreApplication,
    // which cannot show widgets.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        // No windows in this process: say it where someone can read it.
        std::fprintf(stderr, "%s: %s\n", caption.toLocal8Bit().constData(), text.toLocal8Bit().constData());
        return CancelResult(flags);
    }
    // The pointer turns null if the parent is destroyed before the box is built; the box then has
    // no parent.
    QPointer<QWidget> owner(parent);
    int result = CancelResult(flags);
    // The lambda writes to this function's locals by reference, so the call must not return before
    // it has run.
    ui::call([&] { result = showBox(owner.data(), text, caption, flags); });
    return result;
}

bool MessageBeep(unsigned type) {
    dialogs::Request req;
    req.kind = dialogs::kBeep;
    req.flags = type;
    if (dialogs::ask(req, nullptr))
        return true;
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return false;
    // The lambda captures nothing, so it may run after this function has returned.
    ui::post([] { QApplication::beep(); });
    return true;
}

} // namespace vx
