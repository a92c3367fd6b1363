/*
 * Shows a small modal about box of fixed size. The constructor creates the widgets at pixel
 * positions, and FormLoad then adds what depends on the program folder, the current language and
 * the parent's place. FormLoad finds the picture label by its object name, so the two must agree
 * on it.
 */
#include "setuptool/info_form.h"

#include <QFileInfo>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "platform/paths.h"

#include "setuptool/form_language.h"
#include "setuptool/setup_state.h"
#include "setuptool/window_frame.h"

namespace falbrek {

InfoForm::InfoForm(SetupState& s, QWidget* parent) : QDialog(parent), s_(s) {
    setObjectName(QStringLiteral("InfoForm"));
    setWindowTitle(QStringLiteral("Information"));
    SetFixedToolWindow(this);
    setFont(DesignFont());
    setModal(true);

    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("Picture1"));
    picture->setGeometry(16, 16, 32, 32);
    auto* name = new QLabel(QStringLiteral("Falbrek_H264"), this);
    name->setObjectName(QStringLiteral("Label_Name"));
    name->setGeometry(64, 14, 200, 18);
    QFont bold = DesignFont();
    bold.setBold(true);
    name->setFont(bold);
    auto* what = new QLabel(QStringLiteral("Setup tool for H.264 video recorders"), this);
    what->setObjectName(QStringLiteral("Label_About"));
    what->setGeometry(64, 34, 220, 18);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("cmdOK"));
    // Only the button has a tag; the labels keep their English text, and the name label its bold
    // font, when a language is applied.
    SetTag(ok, 233);
    ok->setGeometry(110, 66, 80, 26);
    // Enter is taken by keyPressEvent instead of an automatic default button.
    ok->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    setFixedSize(300, 104);
}

void InfoForm::FormLoad() {
    ModIcon::SetFormIcon(this, kIconFile);
    const QString icon = QString::fromStdString(vx::paths::programFile(kIconFile));
    if (QFileInfo(icon).isFile())
        findChild<QLabel*>(QStringLiteral("Picture1"))->setPixmap(QIcon(icon).pixmap(32, 32));
    if (s_.LanguageLoaded)
        ModPublicVariable::SetFormLanguage(s_.CurrentLanguage, this);
    ApplyTopmostRule(this, s_.NotifyFlag);
    // Centre minus half the box gives the top left corner: a parent centred at (500, 400) puts it
    // at (351, 349).
    if (parentWidget())
        move(parentWidget()->geometry().center() - rect().center());
    else
        CentreOnScreen(this);
}

void InfoForm::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    // Other keys keep QDialog's handling, such as Escape closing the box.
    QDialog::keyPressEvent(e);
}

} // namespace falbrek
