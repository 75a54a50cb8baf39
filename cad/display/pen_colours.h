// The colour table of the drawing pens: 64 colours, process-wide, starting as the 16 standard
// colours repeated four times, and replaceable from the colour-map file "redevar.ini" beside the
// executable. Reading and loading assume one drawing at a time (no lock).
#pragma once

#include "platform/win32/win32_types.h"

#include <string>

namespace Vexlo::cad::display {

inline constexpr int pen_table_size = 64;

// The table colour of a pen index: its low 16 bits taken unsigned; 64 or more gives entry 63.
COLORREF GetPenColour(int index);
// The standard 16-colour entry of index modulo 16; black for a negative index.
COLORREF DefaultColour(int index);
// Back to the initial contents (the 16 standard colours four times).
void ResetPenColours();

// The folder of the running executable; with cut the part before its last '/', ending in '/'
// when keep_slash. Without cut the executable's full path.
std::string GetModuleFolder(bool cut, bool keep_slash);

// Replaces pen colours from the colour-map file: nothing when it does not exist. The colour map
// named by [Colormaps] CurrentColormap lists "ColormapSize" palette indices (keys 0..m-1); the
// palette named by [Palettes] CurrentPalette lists "PaletteSize" colours (keys 0..k-1, "r g b";
// "0 0 0" is white; at most 64 used). Entry j (j < k) becomes palette colour map[j mod m].
// Returns false and leaves the table as it stands from the entry on where the file is faulty: a
// map entry outside 0..k-1 or that is not a number, or a colour that is not three numbers of
// 0..255. A missing file or an empty map or palette is no fault (true, nothing changed).
bool LoadColourMap(const std::string& ini_path);
// The same with "redevar.ini" in the executable's folder.
bool LoadColourMap();

} // namespace Vexlo::cad::display
