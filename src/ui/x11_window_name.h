#pragma once

class QWidget;

// On X11, an empty window title would be replaced by the application's name in the title bar.
// Writes WM_NAME and _NET_WM_NAME of `window` empty, so the bar shows nothing, as the caption
// says. Does nothing on other platforms or before the window has its native window.
void clearX11WindowName(QWidget& window);
