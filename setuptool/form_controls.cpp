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
    if (e->type() == QEvent::FocusOut && LostFocus &&
        TextBox::IsControlFocusMove(static_cast<QFocusEvent*>(e)->reason()))
        LostFocus();
    return QObject::eventFilter(watched, e);
}

void OptionRow::Clear() {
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

TextBox::TextBox(const QString& name, QWidget* parent) : QLineEdit(parent) {
    setObjectName(name);
    // The limit is ours: QLineEdit's own would cut texts set by code.
    setMaxLength(32767);
    // Edits that do not come through a key (the context menu's paste, a drop)
    // may not grow the text past the limit either.
    // (textEdited comes before textChanged, so shown_ is still the old text.)
    connect(this, &QLineEdit::textEdited, this, [this](const QString& t) {
        if (MaxLength > 0 && t.size() > MaxLength && t.size() > shown_.size())
            setText(shown_);
    });
    connect(this, &QLineEdit::textChanged, this, [this](const QString& t) { shown_ = t; });
}

void TextBox::SetText(const QString& text) { setText(text); }

bool TextBox::IsControlFocusMove(Qt::FocusReason reason) {
    return reason != Qt::PopupFocusReason && reason != Qt::MenuBarFocusReason &&
           reason != Qt::ActiveWindowFocusReason;
}

void TextBox::insertTyped(const QString& text) {
    QString room = text;
    if (MaxLength > 0) {
        const int left = MaxLength - (static_cast<int>(this->text().size()) - static_cast<int>(selectedText().size()));
        if (left <= 0)
            return;
        room = room.left(left);
    }
    insert(room);
}

void TextBox::keyPressEvent(QKeyEvent* e) {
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

void TextBox::focusInEvent(QFocusEvent* e) {
    QLineEdit::focusInEvent(e);
    if (IsControlFocusMove(e->reason()) && GotFocus)
        GotFocus();
}

void TextBox::focusOutEvent(QFocusEvent* e) {
    QLineEdit::focusOutEvent(e);
    if (IsControlFocusMove(e->reason()) && LostFocus)
        LostFocus();
}

FormSlider::FormSlider(const QString& name, int min, int max, QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    setObjectName(name);
    setRange(min, max);
    connect(this, &QSlider::valueChanged, this, [this](int) {
        if (Change)
            Change();
    });
}

bool FormSlider::SetValue(int v) {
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
