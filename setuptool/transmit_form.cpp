/*
 * Shows a modal progress window and tells its owner once when it is over. FormLoad sets the
 * language and the range of the bar, then Run blocks until the window closes. Close and done both
 * lead to ended, where closed_ lets only the first call through to onClose_.
 */
#include "setuptool/transmit_form.h"

#include <QKeyEvent>
#include <QProgressBar>

#include "setuptool/form_controls.h"
#include "setuptool/form_language.h"
#include "setuptool/setup_state.h"
#include "setuptool/window_frame.h"

namespace falbrek {

namespace {
constexpr int kWidthTwips = 4800;
constexpr int kHeightTwips = 600;
constexpr int kNetworkTicks = 60;
} // namespace

TransmitForm::TransmitForm(SetupState& s, std::function<void()> onClose, QWidget* parent)
    : QDialog(parent), s_(s), onClose_(std::move(onClose)) {
    setObjectName(QStringLiteral("TransmitForm"));
    setWindowTitle(QStringLiteral("Read from DVR"));
    SetTag(this, 245);
    // No close box: only the transfer closes it.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint);
    setFont(DesignFont());
    Progress = new QProgressBar(this);
    Progress->setObjectName(QStringLiteral("Progress"));
    Progress->setTextVisible(false);
    setFixedSize(Twips(kWidthTwips), Twips(kHeightTwips));
    Progress->setGeometry(rect());
}

void TransmitForm::FormLoad(bool network, int blockCount) {
    if (s_.LanguageLoaded)
        ModPublicVariable::SetFormLanguage(s_.CurrentLanguage, this);
    Progress->setRange(0, network ? kNetworkTicks : blockCount);
    Progress->setValue(0);
    ApplyTopmostRule(this, s_.NotifyFlag);
}

void TransmitForm::Run() {
    if (closed_)
        return;
    CentreOnScreen(this);
    exec();
}

void TransmitForm::Close() {
    if (closed_)
        return;
    // A window on screen must go through done() to leave exec(); one not yet shown has no loop to
    // leave, so only the end is recorded.
    if (isVisible())
        done(QDialog::Accepted);
    else
        ended();
}

void TransmitForm::done(int r) {
    // The dialog is closed first, so onClose_ runs with the window already hidden.
    QDialog::done(r);
    ended();
}

void TransmitForm::ended() {
    if (closed_)
        return;
    // Set before the call, so a Close() made from within onClose_ returns at once.
    closed_ = true;
    if (onClose_)
        onClose_();
}

void TransmitForm::keyPressEvent(QKeyEvent* e) {
    // Escape does not close it either.
    if (e->key() == Qt::Key_Escape) {
        // Taken here because QDialog would reject the dialog on Escape.
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

} // namespace falbrek
