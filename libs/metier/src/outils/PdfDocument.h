#pragma once

#include "outils/PdfImage.h"

#include <QByteArray>
#include <QString>

#include <hpdf.h>

class PdfPage;

// A PDF document being written. The object only holds the library's handle:
// its owner frees it with liberer(), also when an operation has thrown.
//
// The library reports errors through a C callback. An exception must never
// unwind through the library's C frames, so the callback only records the error
// and every operation checks that record once the library call has returned.
class PdfDocument
{
public:
    PdfDocument();

    void liberer();
    PdfPage* ajouterPage();
    PdfImage chargerImage(const QString& chemin);
    void enregistrer(const QString& chemin);

    static void HPDF_STDCALL error_handler(HPDF_STATUS numero, HPDF_STATUS detail, void* donnees);

    // Throws the code-101 exception when the library reported an error on this
    // thread since the last check; the document (may be null) is made usable again.
    static void verifier(HPDF_Doc document);

    // The PDF fonts are used in the ISO8859-15 encoding (characters outside it become "?").
    static QByteArray encoder(const QString& texte);
    static QString decoder(const QByteArray& octets);

private:
    HPDF_Doc m_document;
};
