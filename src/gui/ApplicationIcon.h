// The program's icon, drawn from the same picture the desktop menu shows.

#pragma once

#include <QIcon>

namespace vetra
{

// The icon at the sizes a window manager asks for (16 to 256 pixels).
QIcon applicationIcon();

} // namespace vetra
