#pragma once

// What the durability tests' children share: how a child ends (its output
// flushed, no destructor run, as a cut would leave it), how it tells a coded
// error, the one letter of a store, and a received letter's file as a pickup
// leaves it.
#include "LettresSession.h"

#include "exchange/Session.h"
#include "model/Destinataire.h"
#include "model/Enveloppe.h"
#include "model/Etat.h"
#include "model/Fichier.h"
#include "model/InfosCourrierHybride.h"
#include "model/MetaDonnees.h"
#include "model/Profil.h"
#include "outils/ExceptionsQuorvane.h"

#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTest>

#include <cstdio>
#include <cstdlib>

namespace EnfantDurabilite
{
[[noreturn]] inline void finirEnfant(int code)
{
    std::fflush(nullptr);
    std::_Exit(code);
}

// A child's coded error, written for the test's message, and its end.
[[noreturn]] inline void finirSurErreur(ExceptionsQuorvane* e)
{
    std::fprintf(stderr, "%d %s\n", e->getCode(), qPrintable(e->getParametres()->join(QLatin1Char(' '))));
    delete e;
    finirEnfant(3);
}

// The one letter of a store the test saves, to a recipient with a name only.
inline void composerLettre(Session& session)
{
    Destinataire destinataire;
    destinataire.setNom(QStringLiteral("Martin"));
    LettresSession::composer(session, Fichier(QStringLiteral("lettre.pdf"), "%PDF-1.4 lettre"), destinataire);
}

// An envelope file as a pickup leaves it.
inline void ecrireReception(const QString& releve, qint64 numero, const QString& lettre)
{
    Profil expediteur;
    Destinataire destinataire;
    Enveloppe enveloppe(10, 1, &expediteur, destinataire, lettre, {}, MetaDonnees(), 0, InfosCourrierHybride(), 2,
                        QDateTime(), -1);
    enveloppe.setNumero(numero);
    enveloppe.ajouterEtat(Etat::RELEVEE, true);
    QDir().mkpath(releve);
    QFile fichier(releve + QLatin1Char('/') + enveloppe.getNomFichier());
    QVERIFY(fichier.open(QIODevice::WriteOnly));
    QDataStream flux(&fichier);
    flux << enveloppe;
}
} // namespace EnfantDurabilite
