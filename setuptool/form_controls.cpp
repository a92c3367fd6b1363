/*
 * Wraps Qt's controls so that each has plain handlers such as Click, Change and LostFocus, which a
 * form assigns and which may be empty. Lists and option rows run Click for a choice made by the
 * operator and for one made by code, so a form's loading code goes through the same handlers.
 * Values a control cannot show are refused with false and change nothing.
 */
#include "setuptool/form_controls.h"

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QSignalBlocker>

#include "setuptool/form_language.h"

namespace falbrek {

QString ArrayName(const char* name, int index) { return QStringLiteral("%1(%2)").arg(QString::fromLatin1(name)).arg(index); }

FormCombo::FormCombo(const QString& name, QWidget* parent) : QComboBox(parent) {
    setObjectName(name);
    setEditable(false);
    setInsertPolicy(QComboBox::NoInsert);
    setCurrentIndex(-1);
    // Qt sends activated for the operator's choices alone, which is why SetListIndex calls Click
    // itself.
    connect(this, &QComboBox::activated, this, [this](int) {
        if (Click)
            Click();
    });
}

void FormCombo::Clear() {
    const QSignalBlocker quiet(this);
    clear();
}

void FormCombo::AddItem(const QString& text) {
    const int before = currentIndex();
    const QSignalBlocker quiet(this);
    addItem(text);
    // An empty QComboBox selects the first item it is given.
    if (currentIndex() != before)
        setCurrentIndex(before);
}

void FormCombo::Fill(const std::vector<std::string>& items) {
    const QSignalBlocker quiet(this);
    clear();
    for (const std::string& item : items)
        addItem(QString::fromStdString(item));
    setCurrentIndex(-1);
}

// Click runs even when the index was already selected, so this also serves to reload dependent
// controls. An index of -1 removes the choice without a Click.
bool FormCombo::SetListIndex(int index) {
    if (index < -1 || index >= count())
        return false;
    {
        const QSignalBlocker quiet(this);
        setCurrentIndex(index);
    }
    if (index >= 0 && Click)
        Click();
    return true;
}

void FormCombo::focusOutEvent(QFocusEvent* e) {
    QComboBox::focusOutEvent(e);
    if (TextBox::IsControlFocusMove(e->reason()) && LostFocus)
        LostFocus();
}

OptionRow::OptionRow(const char* name, int count, QWidget* parent) : QObject(parent) {
    setObjectName(QString::fromLatin1(name));
    group_ = new QButtonGroup(this);
    group_->setExclusive(true);
    for (int i = 0; i < count; ++i) {
        auto* b = new QRadioButton(parent);
        b->setObjectName(ArrayName(name, i));
        group_->addButton(b, i);
        // Qt sends clicked for operator clicks but not for setChecked, so SetValue can call Click
        // itself without it running twice.
        connect(b, &QAbstractButton::clicked, this, [this, i] {
            if (Click)
                Click(i);
        });
        b->installEventFilter(this);
        buttons_.push_back(b);
    }
}

QRadioButton* OptionRow::Button(int index) const {
    return index >= 0 && index < Count() ? buttons_[static_cast<std::size_t>(index)] : nullptr;
}

bool OptionRow::eventFilter(QObject* watched, QEvent* e) {
    // Just watches: the event still goes on to the button. Moving between two buttons of the same
    // row also counts as losing focus.
    if (e->type() == QEvent::FocusOut && LostFocus &&
        TextBox::IsControlFocusMove(static_cast<QFocusEvent*>(e)->reason()))
        LostFocus();
    return QObject::eventFilter(watched, e);
}

void OptionRow::Clear() {
    // An exclusive group does not let its checked button be unchecked, so the rule is lifted for
    // the loop. No Click runs.
    group_->setExclusive(false);
    for (QRadioButton* b : buttons_)
        b->setChecked(false);
    group_->setExclusive(true);
}

int OptionRow::Value() const { return group_->checkedId(); }

bool OptionRow::SetValue(int index) {
    QRadioButton* b = Button(index);
    if (!b)
        return false;
    b->setChecked(true);
    if (Click)
        Click(index);
    return true;
}

TextBox::TextBox(const QString& name, QWidget* parent) : vx::KeyEdit(parent) { setObjectName(name); }

void TextBox::SetText(const QString& text) { setText(text); }

// A pop-up, a menu or a switch to another window takes the focus just for a while, so these do not
// count as leaving the control.
bool TextBox::IsControlFocusMove(Qt::FocusReason reason) {
    return reason != Qt::PopupFocusReason && reason != Qt::MenuBarFocusReason &&
           reason != Qt::ActiveWindowFocusReason;
}

void TextBox::focusInEvent(QFocusEvent* e) {
    vx::KeyEdit::focusInEvent(e);
    if (IsControlFocusMove(e->reason()) && GotFocus)
        GotFocus();
}

void TextBox::focusOutEvent(QFocusEvent* e) {
    vx::KeyEdit::focusOutEvent(e);
    if (IsControlFocusMove(e->reason()) && LostFocus)
        LostFocus();
}

FormSlider::FormSlider(const QString& name, int min, int max, QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    setObjectName(name);
    setRange(min, max);
    // Qt sends valueChanged just when the value differs, so setting the present value again does
    // not run Change.
    connect(this, &QSlider::valueChanged, this, [this](int) {
        if (Change)
            Change();
    });
}

bool FormSlider::SetValue(int v) {
    // QSlider would pull such a value to the nearest end, and Change would then store a number
    // nobody chose.
    if (v < minimum() || v > maximum())
        return false;
    setValue(v);
    return true;
}

void MoveTwips(QWidget* w, int left, int top) { w->move(Twips(left), Twips(top)); }

void MoveTwips(QWidget* w, int left, int top, int width, int height) {
    w->setGeometry(Twips(left), Twips(top), Twips(width), Twips(height));
}

void ResizeTwips(QWidget* w, int width, int height) { w->resize(Twips(width), Twips(height)); }

// A failed step ends where it threw; what it did before stays done. Other exceptions pass through
// to the caller.
bool RunStep(const std::function<void()>& step) {
    try {
        step();
        return true;
    } catch (const StepFailed&) {
        return false;
    } catch (const std::out_of_range&) {
        return false;
    }
}

} // namespace falbrek
