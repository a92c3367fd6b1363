/*
 * Loads a panel's background picture with its key colour turned transparent and paints it over
 * whatever the parent shows, and fills a drop-down with the recorders currently connected.
 * SetSkinFolder calls the virtual LoadSkin, so a derived panel's own loading runs on the same
 * path, and paintEvent later draws the stored image. The list keeps connection pointers as plain
 * integers and checks them against the connection manager before handing one out.
 */
#include "shell/skin_panel.h"

#include <QPainter>

#include <algorithm>

#include "controls/bitmap_resource.h"
#include "controls/tool_tip_ctrl.h"
#include "link/net_manager.h"
#include "link/vx_net_server.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "site/vx_item_dvr.h"

namespace {
constexpr int kToolTipDelayMs = 200;
constexpr vx::COLORREF kToolTipBack = 0xC8C8C8;
constexpr vx::COLORREF kToolTipText = 0x000000;
constexpr int kRecorderListId = 1097;

// The comparison masks off the alpha byte, so an opaque pixel 0xFFFF00FF matches 0xFF00FF and
// becomes 0, which is fully transparent. The conversion to ARGB32 comes first because the loop
// needs 32-bit pixels with an alpha channel.
QImage keyedOut(const QImage& picture) {
    if (picture.isNull())
        return {};
    QImage out = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            if ((row[x] & 0xFFFFFF) == SkinPanel::kTransparent)
                row[x] = 0;
    }
    return out;
}

std::vector<VXNetServer*> connections() {
    NetManager* m = NetManager::Instance();
    return m ? m->GetServerList() : std::vector<VXNetServer*>{};
}
} // namespace

SkinPanel::SkinPanel(int templateId, QWidget* parent) : QWidget(parent) {
    setObjectName(QString::number(templateId));
    setGeometry(kLeft, kTop, kWidth, kHeight);
    hide();
    m_toolTip = new ToolTipCtrl(this);
    m_toolTip->SetDelayTime(ToolTipCtrl::kAutomatic, kToolTipDelayMs);
    m_toolTip->SetTipBkColor(kToolTipBack);
    m_toolTip->SetTipTextColor(kToolTipText);
}

bool SkinPanel::Create(QWidget* parent) {
    // Qt hides a widget when it gets a new parent, and its position is relative to the parent, so
    // geometry and hidden state are set again afterwards.
    if (parent && parentWidget() != parent)
        setParent(parent);
    setGeometry(kLeft, kTop, kWidth, kHeight);
    hide();
    return true;
}

void SkinPanel::SetSkinFolder(const std::string& folder) {
    m_folder = folder;
    LoadSkin(folder);
    update();
}

void SkinPanel::LoadSkin(const std::string& folder) {
    m_background = keyedOut(vx::readBmpFile(vx::paths::resolve(folder + "main.bmp")));
}

void SkinPanel::ShowPanel(bool show) {
    if (show) {
        setGeometry(kLeft, kTop, kWidth, kHeight);
        this->show();
        // The panels share one rectangle, so the one being shown has to come to the top of its
        // siblings.
        raise();
    } else {
        hide();
    }
}

void SkinPanel::paintEvent(QPaintEvent*) {
    // The main window has painted beneath; the picture goes over it 1:1.
    if (m_background.isNull())
        return;
    QPainter p(this);
    p.drawImage(0, 0, m_background);
}

// ---- recorder list ---------------------------------------------------------------------

RecorderList::RecorderList(QWidget* parent) : QComboBox(parent) {
    setObjectName(QString::number(kRecorderListId));
}

void RecorderList::Refill() {
    // Read before clear(), which drops the current item and with it the pointer.
    VXNetServer* kept = SelectedServer();
    // Clearing and refilling would otherwise emit index changes for a selection the user did not
    // touch.
    const QSignalBlocker quiet(this);
    clear();
    int again = -1;
    for (VXNetServer* s : connections()) {
        if (!s || s->GetDvrInfo().modelType != 0)
            continue;   // the HTTP link's recorders are not offered
        VXItemDVR* item = s->GetOwnerItem();
        const QString name = item ? vx::text::fromCodePage(item->GetName()) : QString();
        // count() before the insertion is the index the new item will get: with two items listed,
        // the kept recorder becomes index 2.
        if (s == kept)
            again = count();
        addItem(name, QVariant::fromValue(reinterpret_cast<quintptr>(s)));
    }
    // Qt selects the first item added to an empty combo box, so -1 must be set explicitly when the
    // kept recorder is gone.
    setCurrentIndex(again);
}

VXNetServer* RecorderList::SelectedServer() const {
    if (currentIndex() < 0)
        return nullptr;
    // The pointer may be stale here; it is only compared, not dereferenced, until the manager's
    // list confirms it.
    auto* s = reinterpret_cast<VXNetServer*>(currentData().value<quintptr>());
    // Only a connection the manager still holds is used.
    const std::vector<VXNetServer*> all = connections();
    return std::find(all.begin(), all.end(), s) != all.end() ? s : nullptr;
}

void RecorderList::showPopup() {
    Refill();
    QComboBox::showPopup();
}
