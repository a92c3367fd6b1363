/*
 * Edits a first preset, a last preset and an interval through three drop-down lists. DoModal fills
 * the lists from m_start, m_end and m_interval, centres the dialog and runs it. OnOK writes the
 * chosen rows back to these members, while reject leaves them alone. The lists know only row
 * numbers, so the conversions in OnInitDialog and OnOK must mirror each other.
 */
#include "site/ptz_setup_dlg.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include <cstdio>

#include "platform/fonts.h"
#include "platform/msgbox.h"
#include "site/tree_item_dlgs.h"

using sitedlg::Dlu;

namespace {

QComboBox* MakeList(QWidget* parent, const char* id, QRect where) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(id));
    box->setGeometry(where);
    box->setMaxVisibleItems(12);
    return box;
}

} // namespace

CPTZSetup::CPTZSetup(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("223"));
    setWindowTitle(QStringLiteral("PTZ Setup"));
    setFont(vx::fonts::fromPoints(QStringLiteral("MS Shell Dlg"), 8));
    setFixedSize(Dlu(0, 0, 186, 90).size());
    auto* group = new QGroupBox(QStringLiteral("Auto Preset"), this);
    group->setGeometry(Dlu(7, 7, 172, 56));
    auto label = [this](const char* text, QRect where) {
        auto* l = new QLabel(QString::fromLatin1(text), this);
        l->setGeometry(where);
    };
    label("Start", Dlu(15, 21, 60, 10));
    m_startBox = MakeList(this, "1200", Dlu(80, 19, 90, 14));
    label("End", Dlu(15, 34, 60, 10));
    m_endBox = MakeList(this, "1201", Dlu(80, 32, 90, 14));
    label("Interval (Second)", Dlu(15, 47, 64, 10));
    m_intervalBox = MakeList(this, "1202", Dlu(80, 45, 90, 14));
    // The resource's own captions: the dialog face falls back to one with Hangul.
    m_ok = new QPushButton(QString::fromUtf8("확인"), this);
    m_ok->setObjectName(QStringLiteral("1"));
    m_ok->setGeometry(Dlu(74, 69, 50, 14));
    m_ok->setDefault(true);
    m_cancel = new QPushButton(QString::fromUtf8("취소"), this);
    m_cancel->setObjectName(QStringLiteral("2"));
    m_cancel->setGeometry(Dlu(129, 69, 50, 14));
    connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { reject(); });
}

void CPTZSetup::OnInitDialog() {
    const QString preset = sitedlg::Text("PRESET");
    // Emptied first, because a second DoModal on the same object would otherwise append all rows
    // again.
    m_startBox->clear();
    m_endBox->clear();
    for (int i = 1; i <= kPresetCount; ++i) {
        char number[8];
        // Pads to two digits: 7 gives "07" and 255 stays "255".
        std::snprintf(number, sizeof number, "%02d", i);
        const QString entry = preset + QLatin1Char(' ') + QString::fromLatin1(number);
        m_startBox->addItem(entry);
        m_endBox->addItem(entry);
    }
    // A value outside the list selects nothing (index -1).
    m_startBox->setCurrentIndex(m_start >= 1 && m_start <= kPresetCount ? m_start - 1 : -1);
    m_endBox->setCurrentIndex(m_end >= 1 && m_end <= kPresetCount ? m_end - 1 : -1);
    m_intervalBox->clear();
    // Stays -1, so that nothing is selected, when m_interval is none of kIntervals. An interval of
    // 20 selects row 3.
    int chosen = -1;
    for (int i = 0; i < static_cast<int>(std::size(kIntervals)); ++i) {
        m_intervalBox->addItem(QString::number(kIntervals[i]));
        if (kIntervals[i] == m_interval)
            chosen = i;
    }
    m_intervalBox->setCurrentIndex(chosen);
}

void CPTZSetup::OnOK() {
    // Nothing selected keeps the caller's value.
    if (m_startBox->currentIndex() >= 0)
        m_start = m_startBox->currentIndex() + 1;
    // Row 0 is preset 1, so row 9 stores 10.
    if (m_endBox->currentIndex() >= 0)
        m_end = m_endBox->currentIndex() + 1;
    const int i = m_intervalBox->currentIndex();
    if (i >= 0 && i < static_cast<int>(std::size(kIntervals)))
        m_interval = kIntervals[i];
    done(vx::IDOK);
}

int CPTZSetup::DoModal() {
    // Filled here and not in the constructor, since the caller sets the members between the two.
    OnInitDialog();
    sitedlg::CenterOverMainWindow(*this);
    return sitedlg::RunModal(*this);
}

// Qt calls this for Escape and the close box as well, so they end with IDCANCEL instead of
// QDialog's own Rejected.
void CPTZSetup::reject() { done(vx::IDCANCEL); }
