#pragma once
// A list with an edit field for names: the field takes letters, digits and
// "_" up to nine characters, as the recorder's account names allow.
#include "setuptool/form_controls.h"

namespace falbrek {

class NameCombo : public FormCombo {
public:
    static constexpr int kMaxTyped = 9;

    NameCombo(const QString& name, QWidget* parent);

    // The edit field's text.
    QString Text() const { return currentText(); }

protected:
    // Keys reach the field through the list and, for events sent to the
    // field itself, through its filter.
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    bool refuses(const QKeyEvent* key) const;
};

} // namespace falbrek
