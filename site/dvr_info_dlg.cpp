/*
 * Shows one recorder's name, connection settings and channel counts in read-only boxes. The
 * constructor builds the rows from a table and stores the control ids as object names, which later
 * calls use to find the widgets. DoModal runs OnInitDialog first: it sets the texts looked up by
 * key, copies the selected recorder's values into the members and has showFields write them to the
 * boxes. The values are a snapshot taken at opening; nothing here refreshes them while the dialog
 * is up.
 */
#include "site/dvr_info_dlg.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cstring>

#include "link/vx_net_server.h"
#include "platform/fonts.h"
#include "platform/msgbox.h"
#include "platform/text.h"
#include "site/site_tree_ctrl.h"
#include "site/tree_item_dlgs.h"
#include "site/vx_item_dvr.h"

using sitedlg::Dlu;
using sitedlg::Text;

namespace {

// One line of the dialog, top to bottom in table order. Both ids become object names, and
// showFields addresses the boxes by the same numbers, so an id changed here must change there too.
struct Row {
    int label;
    const char* labelText;
    const char* key;
    int box;
};

constexpr Row kRows[] = {
    {1114, "DVR Name :", "DVR_NAME", 1013},   {1116, "IP Address :", "IP", 1016},
    {1117, "Port Number :", "PORT", 1015},    {1118, "User ID :", "ID", 1017},
    {1123, "Camera :", "CAMERA", 1084},       {1124, "Alarm In :", "ALARM_IN", 1085},
    {1125, "Alarm Out :", "ALARM_OUT", 1086}, {1126, "Audio In :", "AUDIO_IN", 1087},
    {1127, "Audio Out :", "AUDIO_OUT", 1088},
};

// strnlen stops at the field's size, so a text that fills the array with no terminating zero is
// not read past its end.
std::string FieldText(const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); }

} // namespace

CDVRInfoDlg::CDVRInfoDlg(CSiteTree& tree, QWidget* parent) : QDialog(parent), m_tree(tree) {
    setObjectName(QStringLiteral("153"));
    setWindowTitle(QStringLiteral("DVR Information"));
    setFont(vx::fonts::fromPoints(QStringLiteral("MS Shell Dlg"), 8));
    setFixedSize(Dlu(0, 0, 187, 184).size());
    auto* group = new QGroupBox(QStringLiteral("DVR Information"), this);
    group->setObjectName(QStringLiteral("1122"));
    group->setGeometry(Dlu(7, 7, 173, 148));
    // Nine rows 15 units apart: the last starts at 20 + 8 * 15 = 140 and ends at 152, inside the
    // group box that ends at 155.
    int y = 20;
    for (const Row& r : kRows) {
        auto* label = new QLabel(QString::fromLatin1(r.labelText), this);
        label->setObjectName(QString::number(r.label));
        label->setGeometry(Dlu(14, y + 2, 60, 10));
        auto* box = new QLineEdit(this);
        box->setObjectName(QString::number(r.box));
        box->setGeometry(Dlu(76, y, 96, 12));
        box->setReadOnly(true);
        box->setAlignment(Qt::AlignHCenter);
        y += 15;
    }
    m_close = new QPushButton(QStringLiteral("Close"), this);
    m_close->setObjectName(QStringLiteral("1"));
    m_close->setGeometry(Dlu(68, 163, 50, 14));
    m_close->setDefault(true);
    connect(m_close, &QPushButton::clicked, this, [this] { done(vx::IDOK); });
    showFields();
}

QLineEdit* CDVRInfoDlg::Box(int id) const { return findChild<QLineEdit*>(QString::number(id)); }

void CDVRInfoDlg::showFields() {
    const auto set = [this](int id, const QString& text) {
        if (QLineEdit* b = Box(id)) {
            b->setText(text);
            // setText leaves the cursor at the end, which would scroll a long text to its tail;
            // position 0 shows its beginning.
            b->setCursorPosition(0);
        }
    };
    set(1013, vx::text::toQt(m_name));
    set(1016, vx::text::toQt(m_address));
    set(1015, QString::number(m_port));
    set(1017, vx::text::toQt(m_userId));
    set(1084, QString::number(m_cameraCount));
    set(1085, QString::number(m_alarmInCount));
    set(1086, QString::number(m_alarmOutCount));
    set(1087, QString::number(m_audioInCount));
    set(1088, QString::number(m_audioOutCount));
}

bool CDVRInfoDlg::OnInitDialog() {
    sitedlg::CenterOverMainWindow(*this);
    setWindowTitle(Text("DVR_INFO"));
    findChild<QGroupBox*>(QStringLiteral("1122"))->setTitle(Text("DVR_INFO"));
    for (const Row& r : kRows)
        findChild<QLabel*>(QString::number(r.label))->setText(Text(r.key));
    m_close->setText(Text("CLOSE"));
    // Only a recorder has these values; any other row leaves them empty.
    VXItemCommon* selected = m_tree.GetSelectedTreeItem();
    // The item type is checked before the downcast, and m_item goes back to null when the dialog
    // is reopened on another kind of row.
    m_item = selected && selected->GetItemType() == kItemDvr ? static_cast<VXItemDVR*>(selected) : nullptr;
    if (!m_item)
        return false;
    const DvrConnectInfo& info = m_item->GetNetServer().GetDvrInfo();
    m_name = m_item->GetName();
    m_address = FieldText(info.address, sizeof info.address);
    m_port = info.port;
    m_userId = FieldText(info.id, sizeof info.id);
    m_cameraCount = m_item->GetCameraCount();
    m_alarmInCount = m_item->GetCameraCount();
    m_alarmOutCount = m_item->GetRelayOutputCount();
    m_audioInCount = m_item->GetAudioChannelCount();
    m_audioOutCount = m_item->GetAudioChannelCount();
    showFields();
    return true;
}

int CDVRInfoDlg::DoModal() {
    // The result is not used: the dialog also opens when no recorder is selected.
    OnInitDialog();
    return sitedlg::RunModal(*this);
}

void CDVRInfoDlg::reject() { done(vx::IDCANCEL); }
