#include "config/edit_ext.h"

#include <QInputMethodEvent>

#include "controls/key_sets.h"
#include "platform/msgbox.h"

CEditExt::CEditExt(QWidget* parent) : vx::KeyEdit(parent) {
    setInputMethodHints(Qt::ImhLatinOnly | Qt::ImhNoPredictiveText);
    KeyPress = [](int& key) {
        if (!vx::keys::IsAlphaNumKey(key))
            key = 0;
    };
}

void CEditExt::inputMethodEvent(QInputMethodEvent* e) {
    if (e->preeditString().isEmpty() && e->commitString().isEmpty()) {
        vx::KeyEdit::inputMethodEvent(e);
        return;
    }
    // Qt knows no open state of an input method: text coming from one is
    // taken for it.
    e->accept();
    setInputMethodHints(Qt::ImhLatinOnly | Qt::ImhNoPredictiveText);
    vx::MessageBox(this, QStringLiteral("Enter only english."), QStringLiteral("Dorvik"), vx::MB_OK);
    clear();
}
