#pragma once

#include <QByteArray>
#include <QString>

// What the document preview (WidgetApercuDocument) makes of a MIME type, and
// how it turns bytes into text. Neither needs a widget.
enum TypeApercu {
    HTML = 0,
    TEXTE = 1,
    IMAGE = 2,
    PDF = 3,
    NON_SUPPORTE = 4
};

// The kind of a MIME type, parameters (";charset=...") dropped, without case:
// empty or text/html HTML; application/pdf PDF; image/* IMAGE; text/* and a
// few script and data types TEXTE; anything else NON_SUPPORTE.
TypeApercu getTypeApercu(const QString& typeMime);

// The text of `donnees` in its detected encoding, a byte-order mark dropped:
// for HTML a mark or the charset of its meta tag, for text a mark only; UTF-8
// when nothing (or nothing Qt knows) is named. Bytes that are not valid in that
// encoding are taken as Latin-1 instead, one character per byte, so that a
// Windows-1252 file still reads with its accents.
QString decoderTexte(const QByteArray& donnees, bool html);
