#pragma once
// A one-line edit whose typed keys pass a filter first and whose length
// limit holds for typing and pasting only (QLineEdit's own limit would also
// cut texts set by code).
#include <QLineEdit>
#include <functional>

namespace vx {

class KeyEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit KeyEdit(QWidget* parent = nullptr);

    // 0: no limit. Typing and pasting stop at it; setText does not.
    int MaxLength = 0;
    // Gets the key's character code (8 Backspace, 13 Return); setting it to 0
    // drops the key, another code replaces it.
    std::function<void(int& keyAscii)> KeyPress;

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void insertTyped(const QString& text);
    QString shown_;
};

} // namespace vx
