/*
 * Turns printable ASCII into one-bit glyph images and compiles them into OpenGL display lists that
 * Draw calls character by character. Glyphs holds the images for the whole process, while Bases
 * maps a context to its first list number, because lists made in one context cannot be counted on
 * in another. Base joins the two: it looks up the current context and builds the lists on a miss,
 * so a context must be current before text is drawn.
 */
#include "BitmapFont.h"

#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QImage>
#include <QOpenGLContext>
#include <QPainter>
#include <QtOpenGL/qgl.h>

#include <vector>

namespace {

struct GlyphBits {
    int advance = 0;
    std::vector<unsigned char> bits; // rows bottom-up, one byte per row (8 pixels wide)
};

// The glyph images are the same for every context; render them once.
const std::vector<GlyphBits>& Glyphs()
{
    static const std::vector<GlyphBits> glyphs = [] {
        std::vector<GlyphBits> out(128);
        QFont font(QStringLiteral("DejaVu Sans Mono"));
        font.setStyleHint(QFont::TypeWriter);
        font.setPixelSize(11);
        font.setStyleStrategy(QFont::NoAntialias);
        const QFontMetrics metrics(font);
        const int descent = 3;
        // Control characters and 127 keep an empty entry, so they neither draw nor advance.
        for (int c = 32; c < 127; ++c) {
            QImage image(BitmapFont::GlyphWidth, BitmapFont::GlyphHeight, QImage::Format_ARGB32);
            image.fill(Qt::transparent);
            {
                QPainter painter(&image);
                painter.setFont(font);
                painter.setPen(Qt::white);
                // The baseline lies 3 rows above the bottom edge, leaving room for descenders. The
                // same 3 is passed to glBitmap as the origin, which puts the baseline on the
                // raster position.
                painter.drawText(0, BitmapFont::GlyphHeight - descent, QString(QChar(c)));
            }
            GlyphBits& g = out[c];
            g.advance = BitmapFont::GlyphWidth;
            g.bits.resize(BitmapFont::GlyphHeight);
            for (int row = 0; row < BitmapFont::GlyphHeight; ++row) {
                unsigned char byte = 0;
                const int y = BitmapFont::GlyphHeight - 1 - row; // glBitmap rows run upwards
                for (int x = 0; x < BitmapFont::GlyphWidth; ++x) {
                    // The leftmost pixel goes into the highest bit, the order glBitmap expects by
                    // default.
                    if (qAlpha(image.pixel(x, y)) >= 128) byte |= static_cast<unsigned char>(0x80 >> x);
                }
                g.bits[row] = byte;
            }
        }
        return out;
    }();
    return glyphs;
}

// Display lists belong to a context; tests and the program may create several.
QHash<QOpenGLContext*, unsigned int>& Bases()
{
    static QHash<QOpenGLContext*, unsigned int> bases;
    return bases;
}

} // namespace

unsigned int BitmapFont::Base()
{
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (!context) return 0;
    auto it = Bases().find(context);
    if (it != Bases().end()) return it.value();

    const std::vector<GlyphBits>& glyphs = Glyphs();
    const GLuint base = glGenLists(128);
    // Nothing is stored on failure, so the next call tries again.
    if (base == 0) return 0;
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    // Rows are one byte apart here; with the usual alignment of 4, glBitmap would step 4 bytes per
    // row and read past the 13 bytes of a glyph.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const int descent = 3;
    for (int c = 0; c < 128; ++c) {
        // Empty glyphs get a list too, so that a character's list is simply base plus its code.
        glNewList(base + c, GL_COMPILE);
        const GlyphBits& g = glyphs[c];
        if (!g.bits.empty())
            glBitmap(GlyphWidth, GlyphHeight, 0, descent, static_cast<GLfloat>(g.advance), 0, g.bits.data());
        glEndList();
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    Bases().insert(context, base);
    // A later context may be allocated at the same address and must not find the old list numbers.
    QObject::connect(context, &QOpenGLContext::aboutToBeDestroyed, [context] { Bases().remove(context); });
    return base;
}

void BitmapFont::Draw(const char* text)
{
    if (!text) return;
    const unsigned int base = Base();
    if (base == 0) return;
    for (const char* p = text; *p; ++p) {
        const unsigned char byte = static_cast<unsigned char>(*p);
        if (byte >= 128) continue;
        glCallList(base + byte);
    }
}
