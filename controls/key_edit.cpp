/*
 * Runs typed characters past the KeyPress hook and keeps user input within MaxLength.
 * keyPressEvent turns a key into a character code, lets the hook change or drop it, and passes the
 * rest to insertTyped, which trims it to the room left. Edits that come another way are undone
 * afterwards from shown_, the last text seen by textChanged.
 */
#include "controls/key_edit.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <cstring>

#include "controls/key_sets.h"

namespace vx {

bool keys::IsTextKey(int c) {
    static constexpr char kMarks[] = "-+=()/.#$_@; ";
    // strchr would also find the terminating zero, so c must be above 0 before the search.
    return c == kBackspace || IsDigit(c) || IsLetter(c) || (c > 0 && c < 128 && std::strchr(kMarks, c) != nullptr);
}

KeyEdit::KeyEdit(QWidget* parent) : QLineEdit(parent) {
    setMaxLength(32767);
    // Edits that do not come through a key (the context menu's paste, a drop)
    // may not grow the text past the limit either.
    // (textEdited comes before textChanged, so shown_ is still the old text.)
    connect(this, &QLineEdit::textEdited, this, [this](const QString& t) {
        // The second size test lets the user shorten a text that code set past the limit: with a
        // limit of 5, cutting 8 characters to 7 passes.
        if (MaxLength > 0 && t.size() > MaxLength && t.size() > shown_.size())
            setText(shown_);
    });
    connect(this, &QLineEdit::textChanged, this, [this](const QString& t) { shown_ = t; });
}

void KeyEdit::insertTyped(const QString& text) {
    QString room = text;
    if (MaxLength > 0) {
        // The insertion replaces the selection, so selected characters count as room: limit 10, 10
        // characters, 3 selected leaves 3.
        const int left = MaxLength - (static_cast<int>(this->text().size()) - static_cast<int>(selectedText().size()));
        if (left <= 0)
            return;
        room = room.left(left);
    }
    insert(room);
}

void KeyEdit::keyPressEvent(QKeyEvent* e) {
    if (e->matches(QKeySequence::Paste)) {
        if (!isReadOnly())
            insertTyped(QApplication::clipboard()->text().remove(QLatin1Char('\n')).remove(QLatin1Char('\r')));
        e->accept();
        return;
    }
    int keyAscii = 0;
    if (e->key() == Qt::Key_Backspace)
        keyAscii = 8;
    else if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
        keyAscii = 13;
    else if (!e->text().isEmpty() && e->text().at(0).isPrint() &&
             !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
        keyAscii = e->text().at(0).unicode();
    if (keyAscii == 0) {
        QLineEdit::keyPressEvent(e);
        return;
    }
    const int typed = keyAscii;
    if (KeyPress)
        KeyPress(keyAscii);
    if (keyAscii == 0) {
        e->accept();
        return;
    }
    if (keyAscii == 8 || keyAscii == 13) {
        // A code the hook turned into 8 or 13 does nothing, since the event still carries the
        // original key.
        if (keyAscii == typed) {
            QLineEdit::keyPressEvent(e);
            return;
        }
        e->accept();
        return;
    }
    if (isReadOnly()) {
        e->accept();
        return;
    }
    insertTyped(QString(QChar(static_cast<char16_t>(keyAscii))));
    e->accept();
}

} // namespace vx
