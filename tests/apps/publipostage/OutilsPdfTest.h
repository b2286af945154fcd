#pragma once

#include <QJsonObject>
#include <QMap>
#include <QSizeF>
#include <QString>
#include <QStringList>

// What the outside readers say of a written PDF: Poppler's Qt frontend for the
// pages, qpdf for the objects.
namespace OutilsPdfTest
{
struct PageLue
{
    QSizeF taille;
    int orientation = 0; // Poppler::Page::Orientation
    QString texte;       // the page's words, joined by blanks
};

// Empty when Poppler cannot open the file.
QList<PageLue> pages(const QString& chemin);

// The objects as "qpdf --json=2" gives them: keys "obj:N G R" and "trailer".
QJsonObject objets(const QString& chemin);

// The value of an object ("N G R"), resolved in `objets`; a stream gives its
// dictionary.
QJsonObject valeur(const QJsonObject& objets, const QString& reference);

// Every "N G R" met in the objects' values that names no object of the file.
QStringList referencesManquantes(const QJsonObject& objets);

// The highest object number of the file.
int plusGrandNumero(const QJsonObject& objets);

// The form's fields as "qpdf --json=2" lists them: the full name of each
// widget's field and its value as qpdf writes it ("u:text", "/Name").
QMap<QString, QString> champsQpdf(const QString& chemin);

// The form's fields as Poppler's Qt frontend shows them on every page: the
// full name, then the text, "coché" or "non coché", or the chosen items.
QMap<QString, QString> champsPoppler(const QString& chemin);

// "pdftotext" of the whole file, blanks simplified.
QString texte(const QString& chemin);

// "pdfimages -list": one line per image (header lines dropped).
QStringList listeImages(const QString& chemin);
} // namespace OutilsPdfTest
