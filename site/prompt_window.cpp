/*
 * Turns a Form into a modal prompt and returns the id of the button that closed it. Run brings the
 * call to the UI thread, where runOnUi offers the prompt to the dialog hook and loops over its
 * answers. A Window is built when the hook does not answer or stops answering. Both ways hand the
 * edit texts, in field order, to the same handler, and its false keeps the prompt open.
 */
#include "site/prompt_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include <stdexcept>

#include "platform/dialogs.h"
#include "platform/fonts.h"
#include "platform/msgbox.h"
#include "platform/uithread.h"

namespace prompt {

Window::Window(const Form& form, Handler handler, QWidget* parent)
    : QDialog(parent), m_handler(std::move(handler)) {
    setWindowTitle(form.caption);
    setFont(vx::fonts::fromPoints(QStringLiteral("MS Shell Dlg"), 8));
    auto* grid = new QGridLayout(this);
    int row = 0;
    for (const Field& f : form.fields) {
        auto* label = new QLabel(f.labelText, this);
        if (!f.labelName.isEmpty())
            label->setObjectName(f.labelName);
        auto* edit = new QLineEdit(f.value, this);
        edit->setObjectName(f.editName);
        if (f.masked) {
            edit->setEchoMode(QLineEdit::Password);
            edit->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData);
        }
        grid->addWidget(label, row, 0);
        grid->addWidget(edit, row, 1);
        // Kept in field order, because the handler finds each text by its index in values().
        m_edits.push_back(edit);
        ++row;
    }
    if (!form.hiddenCheckName.isEmpty()) {
        auto* check = new QCheckBox(this);
        check->setObjectName(form.hiddenCheckName);
        check->hide();
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (const Button& b : form.buttons) {
        auto* btn = new QPushButton(b.text, this);
        btn->setObjectName(QString::number(b.id));
        // Qt makes dialog buttons auto-default, so a focused one would take Enter. With that off,
        // Enter goes to the IDOK button.
        btn->setAutoDefault(false);
        if (b.id == vx::IDOK)
            btn->setDefault(true);
        const int id = b.id;
        connect(btn, &QPushButton::clicked, this, [this, id] { press(id); });
        buttons->addWidget(btn);
    }
    grid->addLayout(buttons, row, 0, 1, 2);
}

std::vector<QString> Window::values() const {
    std::vector<QString> v;
    for (const QLineEdit* e : m_edits)
        v.push_back(e->text());
    return v;
}

void Window::press(int id) {
    if (id == vx::IDCANCEL) {
        done(vx::IDCANCEL);
        return;
    }
    // Without a handler every button is accepted. After a refusal the edit boxes keep their texts
    // for the next try.
    if (!m_handler || m_handler(id, values(), this))
        done(id);
}

namespace {

int runOnUi(const Form& form, const Handler& handler, QWidget* parent) {
    vx::dialogs::Request req;
    req.kind = form.kind;
    req.caption = form.caption;
    for (std::size_t i = 0; i < form.fields.size(); ++i) {
        if (i)
            req.text += QLatin1Char('\n');
        req.text += form.fields[i].labelText;
        req.values.push_back(form.fields[i].value);
        // Masked fields 0 and 2, for example, set the bits 1 and 4.
        if (form.fields[i].masked)
            req.flags |= 1u << i;
    }
    int result = vx::IDCANCEL;
    if (vx::dialogs::ask(req, &result)) {
        // The script answers as the operator would: press a button, maybe
        // be refused and try again.
        for (;;) {
            if (result == vx::IDCANCEL)
                return vx::IDCANCEL;
            bool known = false;
            for (const Button& b : form.buttons)
                known = known || b.id == result;
            if (!known)
                return vx::IDCANCEL;
            // The handler indexes the texts by field, so a short answer is padded with empty
            // strings and a long one is cut.
            req.values.resize(form.fields.size());
            if (!handler || handler(result, req.values, nullptr))
                return result;
            if (!vx::dialogs::ask(req, &result))
                break;   // the script went away: let the operator answer
        }
    }
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return vx::IDCANCEL;   // no windows in this process
    Window w(form, handler, parent);
    int r = w.exec();
    // Escape and the close box end exec with Rejected, which is no button's id.
    return r == QDialog::Rejected ? vx::IDCANCEL : r;
}

} // namespace

int Run(const Form& form, const Handler& handler, QWidget* parent) {
    if (vx::ui::isUiThread())
        return runOnUi(form, handler, parent);
    // The parent may be destroyed before the UI thread takes the call; the pointer is then null
    // and the window opens without a parent.
    QPointer<QWidget> owner(parent);
    try {
        // The lambda refers to this frame's variables, so the call has to wait for its result.
        return vx::ui::callResult([&] { return runOnUi(form, handler, owner.data()); });
    } catch (const std::runtime_error&) {
        return vx::IDCANCEL;
    }
}

} // namespace prompt
