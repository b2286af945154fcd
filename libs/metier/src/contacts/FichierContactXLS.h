#pragma once

#include "contacts/FichierContact.h"

#include <memory>
#include <vector>

namespace YExcel {
class XlsCell;
class XlsWorkbook;
class XlsWorksheet;
}

// Contact file read from the first worksheet of an .xls workbook: sheet row 0
// is the header, every further row one contact, each as wide as the sheet.
class FichierContactXLS : public FichierContact
{
public:
    explicit FichierContactXLS(const QString& chemin);
    ~FichierContactXLS() override;

    // False when the file cannot be loaded or holds no worksheet.
    bool ouvrir() override;
    bool estTermine() override;
    QStringList lireEntete() override;
    QStringList lireLigne() override;

private:
    QStringList lireLigneFeuille(quint64 ligne);
    QString texteCellule(const YExcel::XlsCell& cellule);

    // The texts last decoded, by the place of the workbook's text they come
    // from: a text that many rows share (a civility, a town, a country) is
    // decoded once and its QString shared. A few thousand places, each
    // taken over by the last text that falls on it.
    struct TexteDecode
    {
        const void* source = nullptr;
        QString texte;
    };
    std::vector<TexteDecode> m_textesDecodes;

    std::unique_ptr<YExcel::XlsWorkbook> m_classeur;
    YExcel::XlsWorksheet* m_feuille = nullptr;
    qint64 m_ligne = -1;
};
