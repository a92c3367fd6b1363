#pragma once
// The library's English-only edit: digits, ASCII letters and backspace. An
// input method at work in it (pre-edit or commit text) is refused with a box
// and empties the edit.
#include "controls/key_edit.h"

class CEditExt : public vx::KeyEdit {
public:
    explicit CEditExt(QWidget* parent = nullptr);

protected:
    void inputMethodEvent(QInputMethodEvent* e) override;
};
