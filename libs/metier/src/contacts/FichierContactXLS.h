#pragma once

#include "contacts/FichierContact.h"

#include <memory>

namespace YExcel {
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
    QStringList lireLigneFeuille(quint64 ligne) const;

    std::unique_ptr<YExcel::XlsWorkbook> m_classeur;
    YExcel::XlsWorksheet* m_feuille = nullptr;
    qint64 m_ligne = -1;
};
