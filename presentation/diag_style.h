// The style pane's share of new representations: the current style given
// to each representation as it is created.
#pragma once

#include "db/bd.h"

// Gives a new representation the current style: its drawing, background
// and text colours where they are still NULL (a colour already set is
// kept). Until the style pane keeps a current style, that style is black
// lines and text on white.
void diag_style_apply(const bd_value *rep);
