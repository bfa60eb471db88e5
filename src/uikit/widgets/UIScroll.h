#pragma once

#include <QScrollArea>
#include <QString>

namespace UIScroll {

// A frameless scroll area that fits `content` to its width and scrolls it
// up and down.  It takes no focus, so a click inside never pulls the focus
// away from a field (its suffix buttons would vanish mid-click), and is no
// Tab stop: what it holds is.  Without content, the caller sets it later.
QScrollArea* vertical(QWidget* content, const QString& name = {});

// Lets the surface beneath show through `scroll`: neither its viewport nor its
// content (setWidget turns the content's fill on) paints a background, so a
// rounded frame keeps its corners.  Call it after setWidget.  No style sheet
// does this: under one, no widget inside inherits its parent's palette, and a
// button's text loses its colour.
void seeThrough(QScrollArea* scroll);

} // namespace UIScroll
