// Bitmap glyphs for text drawn in the GL picture: one display list per character 0..127,
// rendered once per GL context from a Qt font and drawn with glBitmap at the raster position.
#pragma once

class BitmapFont {
public:
    // Draws ASCII text at the current raster position in the current raster colour; each
    // glyph advances the raster position. Bytes of 128 and above are skipped.
    static void Draw(const char* text);

    // Display-list base of the current context's glyphs, built on first use; 0 without a
    // current context.
    static unsigned int Base();

    static constexpr int GlyphWidth = 8;
    static constexpr int GlyphHeight = 13;
};
