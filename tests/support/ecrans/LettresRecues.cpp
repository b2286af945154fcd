/*
 * Writes letters by serializing one envelope in the RELEVEE state and changing only its number, so
 * each file takes the name getNomFichier gives for that number.
 */
#include "LettresRecues.h"

#include "exchange/Session.h"
#include "model/Destinataire.h"
#include "model/Enveloppe.h"
#include "model/Etat.h"
#include "model/InfosCourrierHybride.h"
#include "model/MetaDonnees.h"
#include "model/Profil.h"

#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>

namespace LettresRecues
{
int ecrire(const QString& releve, const QString& pdf, int nombre, qint64 premier)
{
    Profil expediteur;
    Destinataire destinataire;
    destinataire.setNom(QStringLiteral("Martin"));
    Enveloppe enveloppe(10, 1, &expediteur, destinataire, pdf, {}, MetaDonnees(), 0, InfosCourrierHybride(), 2,
                        QDateTime(), -1);
    enveloppe.ajouterEtat(Etat::RELEVEE, true);
    // If the folder cannot be made, nothing is written and 0 is returned.
    if (!QDir().mkpath(releve))
        return 0;
    int ecrites = 0;
    for (int i = 0; i < nombre; ++i) {
        enveloppe.setNumero(premier + i);
        QFile fichier(releve + QLatin1Char('/') + enveloppe.getNomFichier());
        // A file that cannot be opened ends the loop. With nombre 5 and the third open failing, 2
        // is returned.
        if (!fichier.open(QIODevice::WriteOnly))
            break;
        QDataStream flux(&fichier);
        flux << enveloppe;
        // A stream error leaves that letter uncounted, but the loop goes on to the next number.
        ecrites += flux.status() == QDataStream::Ok ? 1 : 0;
    }
    return ecrites;
}

int compter(const QString& releve)
{
    int n = 0;
    // Hidden files are listed too; only names the session accepts as envelopes count.
    for (const QString& nom : QDir(releve).entryList(QDir::Files | QDir::Hidden))
        n += Session::estNomEnveloppe(nom) ? 1 : 0;
    return n;
}
} // namespace LettresRecues
