#pragma once

#include <QFont>
#include <QStringList>

namespace ui {

// The windows' text font: 宋体 where the machine has it, else a CJK font of
// the machine, at the given pixel height.
QFont songFont(int pixelSize, bool bold = false);

} // namespace ui
