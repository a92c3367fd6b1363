#include "shell/msg_dlg.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include "controls/shell_utils.h"
#include "platform/text.h"
#include "platform/uithread.h"

CMsgDlg::CMsgDlg(QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint), m_label(new QLabel(this)), m_cancel(new QPushButton(this)) {
    setObjectName(QStringLiteral("179"));
    resize(273, 163);   // 182 x 100 dialog units
    m_label->setGeometry(0, 60, 273, 40);
    m_label->setAlignment(Qt::AlignCenter);
    m_cancel->setObjectName(QString::number(kCancelButton));
    m_cancel->setText(QStringLiteral("Cancel"));
    m_cancel->setGeometry(171, 130, 92, 23);
}

bool CMsgDlg::CreateBox(QWidget*) {
    m_expected = 0;
    m_finished = 0;
    hide();
    return true;
}

void CMsgDlg::StartProgress(int count, const std::string& text, int mode, int kind) {
    m_label->setText(vx::text::toQt(text));
    m_mode = mode;
    m_kind = kind;
    if (QWidget* main = parentWidget()) {
        vx::CenterWindowOn(main, this);
        main->setEnabled(false);
    }
    show();
    vx::CriticalSectionLock lk(m_lock);
    m_expected = count;
    m_finished = 0;
}

void CMsgDlg::StepProgress(const std::string& text) {
    bool done;
    {
        vx::CriticalSectionLock lk(m_lock);
        done = ++m_finished >= m_expected;
        if (done) {
            m_expected = 0;
            m_finished = 0;
        }
    }
    auto show = [box = QPointer<CMsgDlg>(this), text, done] {
        if (!box)
            return;
        if (!text.empty())
            box->m_label->setText(vx::text::toQt(text));
        if (done)
            box->closeBox();
    };
    if (vx::ui::isUiThread())
        show();
    else
        vx::ui::post(show);
}

void CMsgDlg::closeBox() {
    m_label->clear();
    setEnabled(true);
    if (QWidget* main = parentWidget())
        main->setEnabled(true);
    hide();
}

QString CMsgDlg::Text() const { return m_label->text(); }
