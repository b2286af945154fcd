#include "CiblesFuzzContacts.h"

#include "contacts/FichierContactCSV.h"
#include "contacts/FichierContactXLS.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace
{
// The readers take files: the input goes into a file of this process's own.
QString ecrireEntree(const uint8_t* octets, size_t taille, const char* suffixe)
{
    const QString chemin = QDir::tempPath() + QStringLiteral("/fuzz-contacts-%1.%2")
                                                  .arg(QCoreApplication::applicationPid())
                                                  .arg(QLatin1String(suffixe));
    QFile fichier(chemin);
    if (fichier.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fichier.write(reinterpret_cast<const char*>(octets), qint64(taille));
    return chemin;
}

// Past a few thousand rows every row goes through the same code: the bound
// keeps a forged sheet of 65536 rows by 256 columns from slowing the fuzzer.
constexpr int kLignesLues = 5000;

void lireTout(FichierContact& fichier)
{
    if (!fichier.ouvrir())
        return;
    fichier.lireEntete();
    for (int n = 0; n < kLignesLues && !fichier.estTermine(); ++n)
        fichier.lireLigne();
    fichier.lireLigne();
}
} // namespace

int fuzzerFichierXls(const uint8_t* octets, size_t taille)
{
    const QString chemin = ecrireEntree(octets, taille, "xls");
    {
        FichierContactXLS fichier(chemin);
        lireTout(fichier);
    }
    QFile::remove(chemin);
    return 0;
}

int fuzzerFichierCsv(const uint8_t* octets, size_t taille)
{
    const QString chemin = ecrireEntree(octets, taille, "csv");
    const QString cheminCopie = chemin + QStringLiteral(".copie");
    {
        FichierContactCSV fichier(chemin, QStringLiteral(";"));
        lireTout(fichier);
        // The rows read go through the writer too.
        FichierContactCSV copie(cheminCopie, QStringLiteral(";"));
        if (copie.ouvrirEnEcriture()) {
            copie.ecrireEntete(fichier.lireEntete());
            for (int n = 0; n < kLignesLues && !fichier.estTermine(); ++n)
                copie.ecrireLigne(fichier.lireLigne());
        }
    }
    QFile::remove(chemin);
    QFile::remove(cheminCopie);
    return 0;
}
