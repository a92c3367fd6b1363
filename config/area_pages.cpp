/*
 * Gives each area page its size, title and CLOSE button, and runs pages modally. The base
 * constructor does the shared layout; the camera page also registers with the container and
 * withdraws when it finishes. RunPage takes ownership of the page it is given, so callers pass a
 * fresh object and keep no pointer to it.
 */
#include "config/area_pages.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include "config/config_st_dlg.h"
#include "platform/dialogs.h"

namespace {

// Dialog units of MS Shell Dlg 8.
QSize dluSize(int w, int h) { return QSize(w * 3 / 2, h * 13 / 8); }

} // namespace

AreaPageLeastBody::AreaPageLeastBody(CConfig_STDlg* container, int templateId, const char* title)
    : QDialog(container) {
    setObjectName(QString::number(templateId));
    setWindowTitle(QString::fromLatin1(title));
    setFixedSize(dluSize(452, 238));
    if (container)
        move(container->mapToGlobal(QPoint(10, 10)));
    auto* label = new QLabel(QString::fromLatin1(title), this);
    label->setGeometry(20, 20, width() - 40, 30);
    auto* close = new QPushButton(QStringLiteral("CLOSE"), this);
    close->setObjectName(QStringLiteral("2"));
    close->setGeometry(366 * 3 / 2, 211 * 13 / 8, 48 * 3 / 2, 20 * 13 / 8);
    QObject::connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

CConfig_Camera::CConfig_Camera(CConfig_STDlg* c) : AreaPageLeastBody(c, 202, "CAMERA SETUP") {
    if (!c)
        return;
    c->SetOpenPage(this);
    // The comparison spares a page registered later: only this page's own entry is cleared.
    QObject::connect(this, &QDialog::finished, c, [c, this] {
        if (c->OpenPage() == this)
            c->SetOpenPage(nullptr);
    });
}

CSystemLog::CSystemLog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("4042"));
    setWindowTitle(QStringLiteral("SYSTEM LOG"));
    setFixedSize(dluSize(316, 342));
    move(165, 56);
}

void RunPage(QDialog* page) {
    QPointer<QDialog> held(page);
    vx::dialogs::runModal(*page);
    // held is null if the page died during the modal run, and deleting null does nothing.
    delete held.data();
}
