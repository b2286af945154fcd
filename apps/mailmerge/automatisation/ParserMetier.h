#pragma once

#include "ClesAutomatisation.h"

#include <QString>
#include <QStringList>

class Destinataire;
class Document;
class Enveloppe;
class MetaDonnees;
class Profil;

// Reads the automation's parameter map into the business objects and typed
// parameters that its services need. Stateless; what a function returns by
// pointer is the caller's. A mandatory value that is absent or empty throws
// 802 naming the key and the function; nothing here catches anything, and
// the map is never changed.
class ParserMetier
{
public:
    ParserMetier() = delete;

    // --- Typed reads (absent key or null map: the default) -------------------

    // The first value without the white space at both ends.
    static QString valeurParametre(const CarteParametres* carte, const QString& cle,
                                   const QString& defaut = QString());
    // The first value simplified, when it reads as a telephone number; the
    // default otherwise.
    static QString valeurParametreNormalise(const CarteParametres* carte, const QString& cle,
                                            const QString& defaut = QString());
    // Base-10 digits within 64 bits, blanks anywhere ignored; anything else
    // (the empty text included) is the default, or 807 when strict.
    static quint64 valeurParametreQuint64(const CarteParametres* carte, const QString& cle, quint64 defaut,
                                          bool strict);

    // --- Business objects ----------------------------------------------------

    // The recipient of the recipient keys, checked for the service (805 when
    // incomplete and `lever`).
    static Destinataire* creerDestinataire(const CarteParametres& carte, bool envoiRecommande, bool papierForce,
                                           bool lever);
    static Document* creerDocument(const CarteParametres& carte);
    // The letter to send, from `expediteur` (referred to, not copied).
    static Enveloppe* creerEnveloppe(Profil* expediteur, const CarteParametres& carte, bool lever);
    static MetaDonnees* creerMetaDonnees(const CarteParametres& carte);

    // --- Parameters ----------------------------------------------------------

    // The service's number, 0 to 12 (804 for an unknown name).
    static int parserService(const CarteParametres& carte);
    // A service's name; "inconnu" outside 0 to 12.
    static QString nomService(int service);
    static QString parserFichierSortie(const CarteParametres& carte);
    // The input files, in the order they were given.
    static QStringList parserFichiersEntree(const CarteParametres& carte);
    // The attachments in the order they were written, without empty or
    // repeated paths.
    static QStringList parserPiecesJointes(const CarteParametres& carte);
    static quint64 parserNumeroEnveloppe(const CarteParametres& carte);
    static quint64 parserParametresTIdReleve(const CarteParametres& carte);
    static QString parserParametresCodeValidation(const CarteParametres& carte);
    static QString parserParametresIdentifiantSession(const CarteParametres& carte);
    // The account password as the operator takes it: the SHA-512 digest of
    // the password's UTF-8 bytes in lower-case hexadecimal (128 characters),
    // or the digest the caller gives.
    static QString parserParametresMotDePasseSession(const CarteParametres& carte);
    static QString parserParametresFichierCertificat(const CarteParametres& carte);
    static QString parserParametresMotDePasseCertificat(const CarteParametres& carte);
    // The password given to a recipient being registered, checked against
    // the password rule (1006).
    static QString parserParametresMotDePasseDestinataire(const CarteParametres& carte);
    static QString parserCodeSession(const CarteParametres& carte);
    static QString parserPreuveOrigine(const CarteParametres& carte);
    static QString parserPreuveReception(const CarteParametres& carte);
    static QString parserRepertoirePreparations(const CarteParametres& carte);
    static QString parserRepertoireReleve(const CarteParametres& carte);
    static QString parserTimeout(const CarteParametres& carte);
    // Whether tracing is wanted; by default the trace's current state.
    static bool parserTracesActiver(const CarteParametres& carte);
};
