/*
 * Restricts typing in an editable list to short account names. Key presses arrive through the
 * list's own handler or through a filter on its edit field, and both drop what refuses() rejects
 * before the base class sees it.
 */
#include "setuptool/name_combo.h"

#include <QKeyEvent>
#include <QLineEdit>

#include "setuptool/input_filters.h"

namespace falbrek {

NameCombo::NameCombo(const QString& name, QWidget* parent) : FormCombo(name, parent) {
    // Has to come first: lineEdit() is null until the list is editable.
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    // A typed name never completes to a listed one.
    setCompleter(nullptr);
    // Pasting stops at the limit too.
    lineEdit()->setMaxLength(kMaxTyped);
    lineEdit()->installEventFilter(this);
}

bool NameCombo::refuses(const QKeyEvent* key) const {
    // 0 stands for keys that type nothing, such as arrows or Ctrl combinations; these pass.
    int code = 0;
    if (key->key() == Qt::Key_Backspace)
        code = 8;
    else if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
        code = 13;
    else if (!key->text().isEmpty() && key->text().at(0).isPrint() &&
             !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
        code = key->text().at(0).unicode();
    // Moves, selections and editing keys are no typed characters.
    if (code == 0 || code == 8)
        return false;
    return currentText().size() >= kMaxTyped || !ModPublicVariable::IsNameKey(code);
}

void NameCombo::keyPressEvent(QKeyEvent* e) {
    if (refuses(e)) {
        e->accept();
        return;
    }
    FormCombo::keyPressEvent(e);
}

bool NameCombo::eventFilter(QObject* watched, QEvent* e) {
    // Returning true ends the event here, so the field never receives the key.
    if (watched == lineEdit() && e->type() == QEvent::KeyPress && refuses(static_cast<QKeyEvent*>(e)))
        return true;
    return FormCombo::eventFilter(watched, e);
}

} // namespace falbrek
