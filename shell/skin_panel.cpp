#include "shell/skin_panel.h"

#include <QPainter>

#include "platform/paths.h"
#include "shell/bitmap_resource.h"

namespace {
// The panels share one place below the tabs of the main window.
constexpr int kPanelLeft = 837, kPanelTop = 462, kPanelWidth = 140, kPanelHeight = 103;
}

SkinPanel::SkinPanel(int templateId, QWidget* parent) : QWidget(parent) {
    setObjectName(QString::number(templateId));
    setGeometry(kPanelLeft, kPanelTop, kPanelWidth, kPanelHeight);
    hide();
}

bool SkinPanel::Create(QWidget* parent) {
    if (parent && parentWidget() != parent)
        setParent(parent);
    setGeometry(kPanelLeft, kPanelTop, kPanelWidth, kPanelHeight);
    hide();
    return true;
}

void SkinPanel::SetSkinFolder(const std::string& folder) {
    m_folder = folder;
    m_background = vx::readBmpFile(vx::paths::resolve(folder + "main.bmp"));
    update();
}

void SkinPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (m_background.isNull())
        p.fillRect(rect(), QColor(40, 42, 48));
    else
        p.drawImage(rect(), m_background);
}
