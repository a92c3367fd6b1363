#pragma once
// What the main window's three control panels share: a child window of the
// main window with a skin folder and its "main.bmp" background. The
// panels' own controls come with each panel.
#include <QImage>
#include <QWidget>
#include <string>

class SkinPanel : public QWidget {
public:
    SkinPanel(int templateId, QWidget* parent = nullptr);

    // Created hidden as a child of parent.
    bool Create(QWidget* parent);
    // folder ends with its separator; loads the background from it.
    void SetSkinFolder(const std::string& folder);
    std::string SkinFolder() const { return m_folder; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    std::string m_folder;
    QImage m_background;
};
