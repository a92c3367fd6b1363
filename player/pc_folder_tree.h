#pragma once
// The player's source tree, CPcFolderTree (control 1004).
//
// LEAST BODY until the source tree is built: the multi-select tree with its
// image list; Init lists nothing yet.
#include "controls/multi_tree.h"

namespace player {

class CPcFolderTree : public CMultiTree {
public:
    explicit CPcFolderTree(QWidget* parent = nullptr) : CMultiTree(parent) { setObjectName(QStringLiteral("1004")); }
    void Init() {}
};

} // namespace player
