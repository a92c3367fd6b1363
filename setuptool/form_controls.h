#pragma once
// The controls the pages are built of. Qt's own widgets differ from what the
// page handlers rely on in a few measured ways, and these classes keep the
// handlers' view:
// - a list set by code runs its Click, also for the index it already has; a
//   set outside the list is skipped and the list stays as it was; a filled
//   list has no selection (a QComboBox selects its first item);
// - option buttons form a row by index whose Click runs for a set by code too;
// - a text box's maximum length holds for typing only (QLineEdit cuts a text
//   set by code); its KeyPress may drop a key; GotFocus and LostFocus leave
//   out the focus moves of a popup menu, the menu bar or another window such
//   as a message box;
// - a slider set outside its range is skipped, so the control never clamps a
//   stored value and writes the clamped one back.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>

#include "controls/key_edit.h"

#include <array>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

class QButtonGroup;

namespace falbrek {

// "Name(3)": the object name of item 3 of a control array.
QString ArrayName(const char* name, int index);

// A drop-down list that takes no typing.
class FormCombo : public QComboBox {
    Q_OBJECT
public:
    FormCombo(const QString& name, QWidget* parent);

    // Runs when the user picks an item and at every set by code.
    std::function<void()> Click;
    // Focus moves of popups, menus and other windows are left out.
    std::function<void()> LostFocus;

    void Clear();
    // Keeps the selection as it was (none stays none).
    void AddItem(const QString& text);
    // Clear, then the items in order; no selection afterwards.
    void Fill(const std::vector<std::string>& items);

    int ListIndex() const { return currentIndex(); }
    int ListCount() const { return count(); }
    QString List(int index) const { return itemText(index); }
    // -1 clears the selection without a Click. Outside -1..count-1: false,
    // nothing changes and nothing runs.
    bool SetListIndex(int index);

protected:
    void focusOutEvent(QFocusEvent* e) override;
};

// Option buttons "Name(0)".."Name(count-1)", one of them on.
class OptionRow : public QObject {
    Q_OBJECT
public:
    OptionRow(const char* name, int count, QWidget* parent);

    std::function<void(int index)> Click;
    // Either button losing the focus; focus moves of popups, menus and other
    // windows are left out.
    std::function<void()> LostFocus;

    int Count() const { return static_cast<int>(buttons_.size()); }
    // nullptr outside the row.
    QRadioButton* Button(int index) const;
    // The index of the button that is on, -1 when none.
    int Value() const;
    // Turns button index on and runs Click; false and nothing runs outside the row.
    bool SetValue(int index);
    // Turns every button off; Click does not run.
    void Clear();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    std::vector<QRadioButton*> buttons_;
    QButtonGroup* group_ = nullptr;
};

// The shared key edit with the pages' focus rules on top.
class TextBox : public vx::KeyEdit {
    Q_OBJECT
public:
    TextBox(const QString& name, QWidget* parent);

    std::function<void()> GotFocus;
    std::function<void()> LostFocus;

    void SetText(const QString& text);

    // Focus moves that are no GotFocus or LostFocus.
    static bool IsControlFocusMove(Qt::FocusReason reason);

protected:
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
};

class FormSlider : public QSlider {
    Q_OBJECT
public:
    FormSlider(const QString& name, int min, int max, QWidget* parent);

    // Runs whenever the value changes, by the user or by code.
    std::function<void()> Change;

    int Value() const { return value(); }
    // Outside the range: false, the slider stays and Change does not run.
    bool SetValue(int value);
};

// Frames and controls placed in twips.
void MoveTwips(QWidget* w, int left, int top);
void MoveTwips(QWidget* w, int left, int top, int width, int height);
void ResizeTwips(QWidget* w, int width, int height);

// A step that fails (an index outside its array, an item the control does not
// have) is skipped, and the steps after it run.
struct StepFailed : std::runtime_error {
    StepFailed() : std::runtime_error("step skipped") {}
};
// Runs one step; false when it was skipped.
bool RunStep(const std::function<void()>& step);

// Bounds-checked access for steps: throws StepFailed outside the array.
template <typename T>
T& At(std::vector<T>& items, int index) {
    if (index < 0 || index >= static_cast<int>(items.size()))
        throw StepFailed();
    return items[static_cast<std::size_t>(index)];
}
template <typename T, std::size_t N>
T& At(std::array<T, N>& items, int index) {
    if (index < 0 || index >= static_cast<int>(N))
        throw StepFailed();
    return items[static_cast<std::size_t>(index)];
}

} // namespace falbrek
