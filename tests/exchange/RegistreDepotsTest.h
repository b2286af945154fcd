#pragma once

// The deposit record tests' case: a data folder of their own for each test
// (none in the child a test runs as another program), the record's folder
// and database in it, and the letters and records the tests start from.
#include "DossierDonneesTest.h"
#include "ProcessusEnfant.h"

#include "exchange/RegistreDepots.h"
#include "model/IdentiteLettre.h"

#include <QFile>
#include <QObject>

#include <memory>

namespace
{
inline QString hex(const IdentiteLettre& identite)
{
    return QString::fromLatin1(identite.octets().toHex().toUpper());
}

constexpr qint64 JOUR_MS = qint64(24) * 3600 * 1000;
constexpr qint64 AN_MS = 366 * JOUR_MS;

// A letter made at `instantMs` by the builds that stamped new letters with
// their time (UUID version 7).
inline IdentiteLettre faiteA(qint64 instantMs, int n)
{
    QByteArray octets = QByteArray::number(n).rightJustified(16, '0');
    for (int i = 0; i < 6; ++i)
        octets[i] = char(quint64(instantMs) >> (8 * (5 - i)));
    octets[6] = char((octets[6] & 0x0F) | 0x70);
    octets[8] = char((octets[8] & 0x3F) | 0x80);
    return IdentiteLettre::depuisOctets(octets);
}

// A record made in `dossier` by a program now gone (its connections closed):
// one letter not deposited.
inline void registreFait(const QString& dossier, const IdentiteLettre& lettre)
{
    RegistreDepots registre(dossier);
    registre.noter(lettre, RegistreDepots::NON_DEPOSE);
}

inline QByteArray lire(const QString& chemin)
{
    QFile fichier(chemin);
    return fichier.open(QIODevice::ReadOnly) ? fichier.readAll() : QByteArray();
}
} // namespace

// The test programs derive from it: its slots give each test its folder.
class RegistreDepotsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        if (!ProcessusEnfant::estEnfant())
            m_dossier = std::make_unique<DossierDonneesTest>();
    }
    void cleanup() { m_dossier.reset(); }

protected:
    std::unique_ptr<DossierDonneesTest> m_dossier;

    QString dossierRegistre() const { return m_dossier->fichier(QStringLiteral("registre")); }
    QString base() const { return dossierRegistre() + QLatin1Char('/') + RegistreDepots::NOM; }
};
